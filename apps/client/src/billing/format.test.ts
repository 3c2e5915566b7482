import { describe, expect, it } from "vitest";
import { billingCodeHelp } from "./codes";
import { portalDestination } from "./usePortal";
import { formatBillingDate, formatCredits, planName, planState, validSummary } from "./format";

describe("formatCredits", () => {
  it.each([
    [12_345_678, "12.35"],
    [1_500_000, "1.5"],
    [1_000_000, "1"],
    [123_456_789_000, "123,456.79"],
    [0, "0"],
    [4_999, "0"],
    [5_000, "0.01"],
    [-4_999, "0"],
    [-5_000, "-0.01"],
    [-2_500_000, "-2.5"],
    [Number.MAX_SAFE_INTEGER, "9,007,199,254.74"],
    [-Number.MAX_SAFE_INTEGER, "-9,007,199,254.74"],
    [9_007_199_254_735_000, "9,007,199,254.74"],
    [2 ** 53, "Unavailable"],
    [1.5, "Unavailable"],
    [Number.NaN, "Unavailable"],
    ["1000000", "Unavailable"],
    [undefined, "Unavailable"],
  ])("%s micro-credits read %s", (micros, text) => {
    expect(formatCredits(micros)).toBe(text);
  });
});

describe("formatBillingDate", () => {
  it.each([
    ["2026-12-14T23:30:00Z", "Dec 14, 2026"],
    ["2026-12-14T23:30:00-05:00", "Dec 15, 2026"],
    ["", "Unavailable"],
    ["not a date", "Unavailable"],
    [undefined, "Unavailable"],
  ])("%s reads %s", (date, text) => {
    expect(formatBillingDate(date)).toBe(text);
  });
});

describe("planName", () => {
  it.each([
    ["pro_monthly", "Pro Monthly"],
    ["team-annual  plus", "Team Annual Plus"],
    ["__", "No active plan"],
    ["", "No active plan"],
    [undefined, "No active plan"],
  ])("%s reads %s", (key, text) => {
    expect(planName(key)).toBe(text);
  });
});

describe("planState", () => {
  const manual = [{ capability: "hosted_jobs", status: "active", sourceType: "manual" }];
  it.each([
    [{ subscription: { status: "active", paymentStatus: "failed" } }, "Payment issue"],
    [{ subscription: { status: "past_due" } }, "Past Due"],
    [{ subscription: { status: "active" }, entitlements: manual }, "Active"],
    [{ entitlements: manual, credits: {} }, "Complimentary access"],
    [{ entitlements: [{ ...manual[0], status: "revoked" }], credits: {} }, "Active"],
    [{ entitlements: [] }, "Not active"],
  ])("%j reads %s", (summary, text) => {
    expect(planState(summary)).toBe(text);
  });
});

describe("validSummary", () => {
  it.each([[null], [[]], [{ entitlements: [] }], [{ entitlements: {}, customerConfigured: true }], [{ entitlements: [], customerConfigured: "yes" }]])(
    "refuses %j",
    (reply) => {
      expect(() => validSummary(reply)).toThrow("Invalid billing response.");
    },
  );
});

describe("billingCodeHelp", () => {
  const PLANS = "https://corvanta.test/pricing";
  it.each([
    ["entitlement_required", "Choose or manage your plan on the website.", PLANS, "View plans"],
    ["billing_customer_not_found", "Choose or manage your plan on the website.", PLANS, "View plans"],
    ["checkout_managed_by_website", "Choose or manage your plan on the website.", PLANS, "View plans"],
    ["credits_exhausted", "Credits are exhausted. Wait for the next reset or review your plan.", "/settings/billing", "Usage & Billing"],
    [
      "managed_ternix_cap_reached",
      "Managed Ternix usage is exhausted. Wait for the next reset or connect an agent subscription.",
      "/customize/agents",
      "Connect Codex or Claude",
    ],
    ["billing_period_missing", "Your billing period is unavailable. Check your plan and payment status.", "/settings/billing", "Usage & Billing"],
    ["image_allowance_exhausted", "Your generation allowance is exhausted. Check your allowance and reset date.", "/settings/billing", "View allowances"],
    ["video_allowance_exhausted", "Your generation allowance is exhausted. Check your allowance and reset date.", "/settings/billing", "View allowances"],
    ["billing_unavailable", "Billing is temporarily unavailable. Please retry.", null, null],
    ["billing_not_configured", "Billing is temporarily unavailable. Please retry.", null, null],
    ["billing_configuration_invalid", "Billing is temporarily unavailable. Please retry.", null, null],
    ["portal_not_configured", "Billing is temporarily unavailable. Please retry.", null, null],
  ])("%s", (code, message, link, action) => {
    expect(billingCodeHelp(code, PLANS)).toEqual({ message, link, action });
  });

  it.each([[undefined], [""], ["toString"], ["CREDITS_EXHAUSTED"], ["payment_required"]])("has nothing for %j", (code) => {
    expect(billingCodeHelp(code, PLANS)).toBeUndefined();
  });
});

describe("portalDestination", () => {
  it("accepts only https addresses", () => {
    expect(portalDestination({ url: "https://billing.example.test/p?x=1" })).toBe("https://billing.example.test/p?x=1");
    for (const url of ["http://billing.example.test/", "file:///etc/passwd", "/relative", 7]) {
      expect(() => portalDestination({ url })).toThrow("Invalid payment settings destination.");
    }
  });
});
