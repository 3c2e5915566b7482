// The framework's HTTP fetch: requests leave through native code under the allow-list of the
// page's grants, never through the web engine. The answer is a standard Response whose body
// streams piece by piece as the page reads it; request bodies go over the ipc scheme.

import { invoke } from "./core";
import { ipcSend } from "./ipcBytes";

export type HeadersInit = Record<string, string> | [string, string][];
export type BodyInput = string | Uint8Array | ArrayBuffer | Blob | ReadableStream<Uint8Array> | null;

export interface FetchInit {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInput;
  signal?: AbortSignal;
  maxRedirections?: number;
}

interface Head {
  rid: number;
  status: number;
  statusText: string;
  headers: [string, string][];
  url: string;
}

/** The size of one piece of a request body. */
export const PIECE = 1 << 20;

const NULL_BODY = new Set([101, 103, 204, 205, 304]);

/** What an aborted request rejects with: the signal's reason, as the engine's own fetch does. */
function abortError(signal?: AbortSignal): unknown {
  return signal?.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

function headerList(headers: HeadersInit | undefined): [string, string][] {
  if (!headers) return [];
  return Array.isArray(headers) ? headers.map(([name, value]) => [name, value]) : Object.entries(headers);
}

function byteView(body: string | Uint8Array | ArrayBuffer): Uint8Array {
  if (typeof body === "string") return new TextEncoder().encode(body);
  return body instanceof Uint8Array ? body : new Uint8Array(body);
}

/** Pieces of at most PIECE bytes; a Blob is sliced lazily, never read whole (ipcSend reads each slice). */
async function* pieces(body: Exclude<BodyInput, null>): AsyncGenerator<Blob | Uint8Array> {
  if (body instanceof Blob) {
    for (let offset = 0; offset < body.size; offset += PIECE) yield body.slice(offset, offset + PIECE, "");
    return;
  }
  if (body instanceof ReadableStream) {
    const reader = body.getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        for (let offset = 0; offset < value.byteLength; offset += PIECE) yield value.subarray(offset, offset + PIECE);
      }
    } finally {
      reader.releaseLock();
    }
  }
  const bytes = byteView(body as string | Uint8Array | ArrayBuffer);
  for (let offset = 0; offset < bytes.byteLength; offset += PIECE) yield bytes.subarray(offset, offset + PIECE);
}

function knownLength(body: Exclude<BodyInput, null>): number | undefined {
  if (body instanceof Blob) return body.size;
  if (body instanceof ReadableStream) return undefined;
  return byteView(body as string | Uint8Array | ArrayBuffer).byteLength;
}

async function upload(rid: number, body: Exclude<BodyInput, null>, signal?: AbortSignal): Promise<void> {
  for await (const piece of pieces(body)) await ipcSend("plugin:http|fetch", { rid }, piece, signal);
  await ipcSend("plugin:http|fetch", { rid, end: 1 }, new Uint8Array(0), signal);
}

function bodyStream(rid: number, signal?: AbortSignal): ReadableStream<Uint8Array> {
  let settled = false;
  const stop = () => {
    if (settled) return;
    settled = true;
    // Also ends a read that is waiting for its piece.
    void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
  };
  signal?.addEventListener("abort", stop, { once: true });
  return new ReadableStream<Uint8Array>(
    {
      async pull(controller) {
        if (signal?.aborted) throw abortError(signal);
        let piece: Uint8Array | null;
        try {
          // Each piece, up to 1 MiB, comes whole as bytes: in the application's own document the
          // framework's library in the web process carries it through shared memory, elsewhere the
          // command channel does.
          piece = await invoke<Uint8Array | null>("plugin:http|fetch_read_body", { rid });
        } catch (error) {
          throw signal?.aborted ? abortError(signal) : error;
        }
        if (signal?.aborted) throw abortError(signal);
        if (piece === null) {
          settled = true;
          signal?.removeEventListener("abort", stop);
          controller.close();
        } else if (ArrayBuffer.isView(piece)) {
          controller.enqueue(new Uint8Array(piece.buffer, piece.byteOffset, piece.byteLength));
        } else {
          throw new TypeError("The response body arrived in an unexpected form.");
        }
      },
      cancel: stop,
    },
    { highWaterMark: 0 },
  );
}

export async function fetch(url: string, init: FetchInit = {}): Promise<Response> {
  const { signal } = init;
  if (signal?.aborted) throw abortError(signal);
  const method = (init.method ?? "GET").toUpperCase();
  const body = init.body ?? null;
  const rid = await invoke<number>("plugin:http|fetch", {
    method,
    url,
    headers: headerList(init.headers),
    maxRedirections: init.maxRedirections ?? null,
    hasBody: body !== null,
    bodyLength: body === null ? null : (knownLength(body) ?? null),
  });
  const cancel = () => void invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
  signal?.addEventListener("abort", cancel, { once: true });
  if (signal?.aborted) cancel();
  const uploading = body === null ? Promise.resolve() : upload(rid, body, signal);
  // A server may answer before it has read the whole body; then the rest is not needed.
  uploading.catch(() => undefined);
  let head: Head;
  try {
    head = await invoke<Head>("plugin:http|fetch_send", { rid });
  } catch (error) {
    if (signal?.aborted) throw abortError(signal);
    throw error;
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
  const empty = NULL_BODY.has(head.status) || method === "HEAD";
  if (empty) void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
  const response = new Response(empty ? null : bodyStream(rid, signal), {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
export type HttpInit = FetchInit;
