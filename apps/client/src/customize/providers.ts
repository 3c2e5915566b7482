// The two outside agents that run on the user's own subscription.
import { asText, type JsonRecord } from "../cloud/readers";

export type Provider = "codex" | "claude";

export const PROVIDERS: Record<Provider, { label: string; subscription: string; signInKey: string; shownCode: boolean }> = {
  codex: { label: "Codex", subscription: "ChatGPT", signInKey: "verificationUrl", shownCode: true },
  claude: { label: "Claude Code", subscription: "Claude", signInKey: "authUrl", shownCode: false },
};

export interface SignInTarget {
  url: string;
  code?: string;
}

function signInDomains(provider: Provider): readonly string[] {
  return __BUILD_SETTINGS__.subscriptionProviderSignInDomains?.[provider] ?? [];
}

/** The provider's sign-in address of a pending login: https on one of its own domains, or nothing. */
export function signInTarget(provider: Provider, login: JsonRecord, domains = signInDomains(provider)): SignInTarget | undefined {
  const address = login[PROVIDERS[provider].signInKey];
  if (typeof address !== "string") return undefined;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return undefined;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "") return undefined;
  const host = url.hostname;
  if (!domains.some((domain) => host === domain || host.endsWith(`.${domain}`))) return undefined;
  return PROVIDERS[provider].shownCode ? { url: url.href, code: asText(login.userCode) } : { url: url.href };
}
