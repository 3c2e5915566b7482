export interface BillingHelp {
  message: string;
  /** "plans" stands for the plans page of the build; other links are workspace paths. */
  link: string | null;
  action: string | null;
}

const PLANS = "plans";

const HELP: Array<[string[], BillingHelp]> = [
  [
    ["entitlement_required", "billing_customer_not_found", "checkout_managed_by_website"],
    { message: "Choose or manage your plan on the website.", link: PLANS, action: "View plans" },
  ],
  [
    ["credits_exhausted"],
    {
      message: "Credits are exhausted. Wait for the next reset or review your plan.",
      link: "/settings/billing",
      action: "Usage & Billing",
    },
  ],
  [
    ["managed_ternix_cap_reached"],
    {
      message: "Managed Ternix usage is exhausted. Wait for the next reset or connect an agent subscription.",
      link: "/customize/agents",
      action: "Connect Codex or Claude",
    },
  ],
  [
    ["billing_period_missing"],
    {
      message: "Your billing period is unavailable. Check your plan and payment status.",
      link: "/settings/billing",
      action: "Usage & Billing",
    },
  ],
  [
    ["image_allowance_exhausted", "video_allowance_exhausted"],
    {
      message: "Your generation allowance is exhausted. Check your allowance and reset date.",
      link: "/settings/billing",
      action: "View allowances",
    },
  ],
  [
    ["billing_unavailable", "billing_not_configured", "billing_configuration_invalid", "portal_not_configured"],
    { message: "Billing is temporarily unavailable. Please retry.", link: null, action: null },
  ],
];

const BY_CODE = new Map(HELP.flatMap(([codes, help]) => codes.map((code) => [code, help] as const)));

/** What to tell the user about a cloud billing error code; the plans link resolves to plansUrl. */
export function billingCodeHelp(code: string | undefined, plansUrl = ""): BillingHelp | undefined {
  const help = code === undefined ? undefined : BY_CODE.get(code);
  if (!help) return undefined;
  return help.link === PLANS ? { ...help, link: plansUrl } : { ...help };
}
