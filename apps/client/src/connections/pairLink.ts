import { confirmDialog } from "../cloud/external";

const CODE_PATTERN = /^crvntc1\.[A-Za-z0-9_-]{16,8192}$/;

/** The computer pairing code that a "corvanta://computer/pair?code=…" link carries, or null. */
export function parseComputerPairLink(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "corvanta:") return null;
  if (`${url.host}${url.pathname}`.replace(/\/+$/, "") !== "computer/pair") return null;
  const code = (url.searchParams.get("code") ?? "").trim();
  return CODE_PATTERN.test(code) ? code : null;
}

export interface LinkPairing {
  pairWithCode(code: string): Promise<void>;
}

/** The question a pairing link asks before anything pairs: the link may come from anyone. */
export function pairLinkQuestion(account: string): string {
  const who = account === "" ? "the workspace you are signed in to" : `the workspace of ${account}`;
  return `A pairing link asks to let ${who} see and control apps on this computer through Corvanta. Choose OK only if you opened this link yourself.`;
}

/**
 * Pairs the computer with a link's code once the user agreed, and only when `current()` still
 * gives the store the question was asked for. A failure shows through the store's error.
 */
export async function pairFromLink(
  computer: LinkPairing,
  code: string,
  account: string,
  current: () => LinkPairing | null,
): Promise<void> {
  let agreed = false;
  try {
    agreed = await confirmDialog(pairLinkQuestion(account));
  } catch {
    agreed = false;
  }
  if (!agreed || current() !== computer) return;
  await computer.pairWithCode(code).catch(() => undefined);
}
