import { untilAborted } from "./signals";

export type WebBody = string | Uint8Array | ArrayBuffer | Blob | ReadableStream<Uint8Array> | null;

export interface WebInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: WebBody;
  signal?: AbortSignal;
  cache?: "no-store";
}

/** Throws the given message unless path is an absolute path on the origin. */
export function checkPath(origin: string, path: string, pathMessage: string, originMessage: string): URL {
  // Controls and backslashes are refused outright: URL parsing would drop or reinterpret them.
  if (!path.startsWith("/") || path.startsWith("//") || /[\\\u0000-\u001f]/.test(path)) {
    throw new Error(pathMessage);
  }
  const url = new URL(path, origin);
  if (url.origin !== origin) throw new Error(originMessage);
  return url;
}

export function headerEntries(headers: WebInit["headers"]): [string, string][] {
  if (!headers) return [];
  return Array.isArray(headers) ? headers.map(([name, value]) => [name, value]) : Object.entries(headers);
}

let httpService: Promise<typeof import("../platform/http")> | undefined;

/** The one low-level request to the cloud: origin and session cookie set, redirects never followed. */
export async function webFetch(origin: string, path: string, init: WebInit = {}, token = ""): Promise<Response> {
  const url = checkPath(origin, path, "Invalid web request.", "Invalid web origin.");
  const headers: Record<string, string> = {};
  for (const [name, value] of headerEntries(init.headers)) headers[name.toLowerCase()] = value;
  headers.origin = origin;
  headers.cookie = token === "" ? "" : `crvnt_session=${token}`;
  httpService ??= import("../platform/http");
  const http = await httpService;
  const request = { ...init, headers, maxRedirections: 0 };
  return untilAborted(http.fetch(url.href, request), init.signal);
}
