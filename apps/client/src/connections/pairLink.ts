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
