import { linkSignals, untilAborted } from "../cloud/signals";
import type { WebBody } from "../cloud/webFetch";
import { checkUploadDestination } from "./destination";

export const UPLOAD_REQUEST_TIMEOUT_MS = 300_000;

export interface UploadInit {
  method?: string;
  headers?: Record<string, string>;
  body?: WebBody;
  signal?: AbortSignal;
}

let httpService: Promise<typeof import("../platform/http")> | undefined;

/**
 * One request to the upload host. The destination is checked before anything is sent; no session
 * cookie and no origin header go with it, and redirects are never followed.
 */
export async function uploadFetch(
  address: string,
  init: UploadInit = {},
  timeoutMs = UPLOAD_REQUEST_TIMEOUT_MS,
): Promise<Response> {
  const url = checkUploadDestination(address);
  const linked = linkSignals([init.signal], timeoutMs);
  if (linked.signal.aborted) throw linked.signal.reason;
  try {
    httpService ??= import("../platform/http");
    const http = await httpService;
    const request = {
      method: init.method ?? "GET",
      headers: { ...init.headers },
      body: init.body,
      signal: linked.signal,
      maxRedirections: 0,
    };
    const response = await untilAborted(http.fetch(url.href, request), linked.signal);
    // The host's replies are small JSON; reading them here keeps them under the same limit.
    const text = await untilAborted(response.text(), linked.signal);
    return new Response(text, { status: response.status, statusText: response.statusText, headers: response.headers });
  } finally {
    linked.release();
  }
}
