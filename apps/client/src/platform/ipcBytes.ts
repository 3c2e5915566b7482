// Calls that carry bytes. The framework answers them on ipc://localhost, checked like every other
// call; bodies go in pieces so nothing large is ever held whole on either side.

const ORIGIN = "ipc://localhost/";

export type Query = Record<string, string | number>;

export function ipcUrl(command: string, query: Query): string {
  const search = new URLSearchParams(Object.entries(query).map(([key, value]) => [key, String(value)]));
  return `${ORIGIN}${encodeURIComponent(command)}?${search}`;
}

async function failure(response: Response): Promise<string> {
  const text = await response.text().catch(() => "");
  return text || `The native call failed with status ${response.status}.`;
}

/**
 * Gives back at once the memory of a buffer nobody else holds, instead of when the collector next
 * runs: a large upload reads its file one piece at a time, and pieces waiting for the collector
 * would otherwise pile up in the page by the dozen.
 */
function release(buffer: ArrayBuffer): void {
  const transfer = (buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer;
  if (typeof transfer === "function") transfer.call(buffer, 0);
}

/**
 * Sends bytes; resolves to the JSON answer, rejects with the native message text. A Blob is read
 * into bytes first: WebKit cannot hand a Blob request body to a custom scheme's handler (resolving
 * it there ends the whole program), so none may ever reach the scheme.
 */
export async function ipcSend(command: string, query: Query, body: Uint8Array | Blob, signal?: AbortSignal): Promise<unknown> {
  const read = body instanceof Blob ? await body.arrayBuffer() : null;
  try {
    if (signal?.aborted) throw signal.reason;
    const bytes = read ? new Uint8Array(read) : (body as Uint8Array);
    const response = await globalThis.fetch(ipcUrl(command, query), { method: "POST", body: bytes as BodyInit, signal, cache: "no-store" });
    if (!response.ok) throw await failure(response);
    const text = await response.text();
    return text ? JSON.parse(text) : null;
  } finally {
    // The request took its own copy of the bytes.
    if (read) release(read);
  }
}
