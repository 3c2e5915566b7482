// Streams one workspace file into the place the user picks, without holding it in memory.
import type { CloudClient } from "../cloud/CloudClient";
import { failureText } from "../cloud/readers";
import { untilAborted } from "../cloud/signals";
import { contentPath, lastSegment } from "./listing";

export const DOWNLOAD_TIMEOUT_MS = 1_800_000;

export function proposedName(path: string): string {
  return (lastSegment(path) || "download").replace(/[\\:\u0000-\u001f]/g, "_");
}

/** True when saved, false when no destination was chosen; otherwise throws the message to show. */
export async function downloadWorkspaceFile(
  client: CloudClient,
  sessionId: string,
  path: string,
  signal: AbortSignal,
  progress: (bytes: number) => void,
): Promise<boolean> {
  const dialog = await import("../platform/dialog");
  // The dialog rejects with its own text, which is what the person should read.
  const destination = await dialog
    .save({ title: "Save file", defaultPath: proposedName(path) })
    .catch((failure: unknown) => Promise.reject(new Error(failureText(failure, "Download failed."))));
  if (!destination || signal.aborted) return false;
  const response = await client.response(contentPath(sessionId, path, true), { signal }, DOWNLOAD_TIMEOUT_MS);
  const body = response.body;
  if (!body) throw new Error("This file has no download content.");
  const reader = body.getReader();
  let file: { write(bytes: Uint8Array): Promise<number>; close(): Promise<void> } | undefined;
  try {
    const fs = await import("../platform/fs");
    file = await fs.open(destination, { write: true, create: true, truncate: true });
    let total = 0;
    for (;;) {
      const { done, value } = await untilAborted(reader.read(), signal);
      if (done) return true;
      let offset = 0;
      while (offset < value.byteLength) {
        if (signal.aborted) throw signal.reason;
        const written = await file.write(value.subarray(offset));
        if (!(written > 0) || written > value.byteLength - offset) throw new Error("Could not save the download.");
        offset += written;
      }
      total += value.byteLength;
      progress(total);
    }
  } catch (error) {
    throw new Error(`${failureText(error, "Download failed.")} A partial file may remain at the selected destination.`);
  } finally {
    reader.cancel().catch(() => undefined);
    await file?.close().catch(() => undefined);
  }
}
