import { ApiError } from "./ApiError";
import { asRecord, asText } from "./readers";
import { abortError, linkSignals, untilAborted } from "./signals";
import { checkPath, headerEntries, webFetch, type WebInit } from "./webFetch";

const DEFAULT_TIMEOUT_MS = 30_000;

/** Page paths under "/api/" go to the coordinator, except the uploads token and billing. */
export function cloudPath(path: string): string {
  if (path === "/api/upload-token" || path.startsWith("/api/billing/")) return path;
  return path.startsWith("/api/") ? `/api/coordinator${path.slice("/api".length)}` : path;
}

/** Reads a reply body as JSON; an empty body reads as null. */
export async function readJson(response: Response): Promise<unknown> {
  const text = await response.text();
  return text.trim() === "" ? null : (JSON.parse(text) as unknown);
}

/** The workspace API of one signed-in session. */
export class CloudClient {
  readonly origin: string;
  readonly token: string;
  readonly expired: () => void;
  readonly controller = new AbortController();

  constructor(origin: string, token: string, expired: () => void) {
    this.origin = origin;
    this.token = token;
    this.expired = expired;
  }

  async response(path: string, init: WebInit = {}, timeoutMs = DEFAULT_TIMEOUT_MS): Promise<Response> {
    return (await this.send(path, init, timeoutMs)).response;
  }

  async json(path: string, body?: unknown, signal?: AbortSignal): Promise<unknown> {
    const init: WebInit = body === undefined ? { signal } : { method: "POST", body: JSON.stringify(body), signal };
    const { response, release } = await this.send(path, init, DEFAULT_TIMEOUT_MS);
    try {
      return await readJson(response);
    } finally {
      release();
    }
  }

  jobs(cursor?: string, signal?: AbortSignal): Promise<unknown> {
    const query = cursor ? `?cursor=${encodeURIComponent(cursor)}` : "";
    return this.json(`/api/jobs${query}`, undefined, signal);
  }

  timeline(sessionId: string, query = "", signal?: AbortSignal): Promise<unknown> {
    const path = `/api/sessions/${encodeURIComponent(sessionId)}/sync${query === "" ? "" : `?${query}`}`;
    return this.json(path, undefined, signal);
  }

  dispose(): void {
    this.controller.abort(abortError("The session ended."));
  }

  get disposed(): boolean {
    return this.controller.signal.aborted;
  }

  /** The reply with the release of its time-out, which otherwise runs out on its own. */
  async send(path: string, init: WebInit, timeoutMs: number): Promise<{ response: Response; release: () => void }> {
    checkPath(this.origin, path, "Invalid cloud request.", "Invalid cloud origin.");
    const headers: Record<string, string> = {};
    for (const [name, value] of headerEntries(init.headers)) headers[name.toLowerCase()] = value;
    if (init.body !== undefined && init.body !== null && !("content-type" in headers)) {
      headers["content-type"] = "application/json";
    }
    const linked = linkSignals([this.controller.signal, init.signal], timeoutMs);
    if (linked.signal.aborted) throw linked.signal.reason;
    let response: Response;
    try {
      response = await webFetch(
        this.origin,
        cloudPath(path),
        { ...init, headers, cache: "no-store", signal: linked.signal },
        this.token,
      );
    } catch (error) {
      linked.release();
      throw error;
    }
    if (response.ok) return { response, release: linked.release };
    // A client that was disposed belongs to a session that already ended; its late 401 must not
    // end the session that replaced it. The session ends before the body is read, which may stall.
    if (response.status === 401 && !this.disposed) this.expired();
    let reply: Record<string, unknown> = {};
    try {
      // Still under the time-out and dispose: an error body can stall like any other.
      reply = asRecord(await untilAborted(readJson(response), linked.signal));
    } catch {
      // An unreadable error body reads as an empty one.
      void response.body?.cancel().catch(() => undefined);
    } finally {
      linked.release();
    }
    const message = asText(reply.error) || "The request could not be completed.";
    const code = typeof reply.code === "string" ? reply.code : undefined;
    throw new ApiError(message, response.status, code);
  }
}
