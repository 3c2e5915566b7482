// Which web origins the page may talk to or open: https anywhere, plain http only on this machine.

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost"]);

export function isWebUrl(url: URL): boolean {
  if (url.username !== "" || url.password !== "") return false;
  if (url.protocol === "https:") return true;
  return url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname);
}

/** The serialised origin of a configured origin text, or null when it is not a bare web origin. */
export function parseOrigin(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (!isWebUrl(url) || url.pathname !== "/" || url.search !== "" || url.hash !== "") return null;
  return url.origin;
}

let cached: string | undefined;

/** The cloud origin of this build, validated on first use. */
export function cloudOrigin(): string {
  if (cached === undefined) {
    const origin = parseOrigin(__BUILD_SETTINGS__.cloudOrigin);
    if (origin === null) throw new Error("Invalid cloud connection configuration.");
    cached = origin;
  }
  return cached;
}

export function loginSite(): string {
  return __BUILD_SETTINGS__.loginSite;
}
