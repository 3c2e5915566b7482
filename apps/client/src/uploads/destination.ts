// Where attachment bytes may go: only the coordinator's upload host, over https, on its fixed paths.

const UPLOAD_PATHS = new Set([
  "/uploads/content",
  "/uploads/multipart/create",
  "/uploads/multipart/part",
  "/uploads/multipart/complete",
  "/uploads/multipart/abort",
]);

export interface UploadHost {
  name: string;
  domain: string;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export function buildUploadHost(): UploadHost {
  return { name: __BUILD_SETTINGS__.uploadHostName, domain: __BUILD_SETTINGS__.uploadHostDomain };
}

/** True when the parsed address is an approved upload destination. */
export function isUploadDestination(url: URL, host: UploadHost = buildUploadHost()): boolean {
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "") return false;
  const pattern = new RegExp(`^${escapeRegExp(host.name)}(-staging)?\\.[a-z0-9-]+\\.${escapeRegExp(host.domain)}$`);
  return pattern.test(url.hostname) && UPLOAD_PATHS.has(url.pathname);
}

/**
 * Parses the address and checks it; an unparsable address fails with the parser's own error.
 */
export function checkUploadDestination(address: string, host?: UploadHost): URL {
  const url = new URL(address);
  if (!isUploadDestination(url, host)) throw new Error("The upload destination is not approved.");
  return url;
}
