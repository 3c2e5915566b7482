import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText, type JsonRecord } from "../cloud/readers";
import { checkUploadDestination } from "./destination";
import { uploadFetch } from "./uploadFetch";

export const PART_SIZE = 16_777_216;
export const PART_ATTEMPTS = 3;
export const ABORT_TIMEOUT_MS = 5_000;

/** What a task's metadata names for one uploaded file. */
export interface AttachmentDescriptor {
  uploadId: string;
  name: string;
  mediaType: string;
  sizeBytes: number;
}

export type Progress = (percent: number) => void;

const MULTIPART_KEYS = ["create", "part", "complete", "abort"] as const;

async function readReply(response: Response): Promise<JsonRecord> {
  try {
    return asRecord(JSON.parse(await response.text()));
  } catch {
    return {};
  }
}

/** The bytes of a blob of at most one part; FileReader, because not every engine has arrayBuffer(). */
function readBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read."));
    reader.readAsArrayBuffer(blob);
  });
}

/**
 * POSTs one body to the upload host; a failed status fails with the host's own message. Bodies of
 * up to one part go as bytes: the desktop fetch service loses the page on blob bodies.
 */
async function sendBody(address: string, body: Blob, mediaType: string, signal: AbortSignal): Promise<Response> {
  const response = await uploadFetch(address, {
    method: "POST",
    headers: { "content-type": mediaType === "" ? "application/octet-stream" : mediaType },
    body: body.size <= PART_SIZE ? await readBytes(body) : body,
    signal,
  });
  if (!response.ok) {
    const reply = await readReply(response);
    throw new Error(asText(reply.error) || "Upload failed. Remove the file and try again.");
  }
  return response;
}

async function sendPart(address: string, part: Blob, signal: AbortSignal): Promise<string> {
  let failure: unknown;
  for (let attempt = 1; attempt <= PART_ATTEMPTS; attempt++) {
    try {
      const reply = await readReply(await sendBody(address, part, "", signal));
      const etag = asText(reply.etag);
      if (etag === "") throw new Error("The upload part was not acknowledged.");
      return etag;
    } catch (error) {
      failure = error;
      if (signal.aborted) break;
    }
  }
  throw failure;
}

async function multipart(file: Blob, addresses: JsonRecord, signal: AbortSignal, progress: Progress): Promise<void> {
  const created = await uploadFetch(asText(addresses.create), { method: "POST", signal });
  const createReply = await readReply(created);
  const storageId = asText(createReply.r2UploadId);
  if (!created.ok) throw new Error(asText(createReply.error) || "Could not begin upload.");
  // Without a storage id no part could ever be completed.
  if (storageId === "") throw new Error("Could not begin upload.");
  const idQuery = `&r2UploadId=${encodeURIComponent(storageId)}`;
  try {
    const parts: Array<{ partNumber: number; etag: string }> = [];
    for (let offset = 0, partNumber = 1; offset < file.size; offset += PART_SIZE, partNumber++) {
      const end = Math.min(offset + PART_SIZE, file.size);
      const address = `${asText(addresses.part)}${idQuery}&partNumber=${partNumber}`;
      const etag = await sendPart(address, file.slice(offset, end), signal);
      parts.push({ partNumber, etag });
      progress(Math.round((end / file.size) * 100));
    }
    const completed = await uploadFetch(`${asText(addresses.complete)}${idQuery}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ parts }),
      signal,
    });
    if (!completed.ok) throw new Error("Could not finish the upload.");
  } catch (error) {
    // The storage keeps unfinished parts until told otherwise; this must go out even after the
    // user's abort, so it has its own short limit and nobody waits for it.
    uploadFetch(`${asText(addresses.abort)}${idQuery}`, { method: "POST" }, ABORT_TIMEOUT_MS).catch(() => undefined);
    throw error;
  }
}

/** Moves one file to the upload host and returns what the task should name. */
export async function uploadAttachment(
  client: CloudClient,
  file: File,
  signal: AbortSignal,
  progress: Progress,
): Promise<AttachmentDescriptor> {
  const request = { name: file.name, sizeBytes: file.size, mediaType: file.type };
  const grant = asRecord(await client.json("/api/upload-token", request, signal));
  checkUploadDestination(asText(grant.url));
  const addresses = grant.multipart === undefined || grant.multipart === null ? null : asRecord(grant.multipart);
  if (addresses) for (const key of MULTIPART_KEYS) checkUploadDestination(asText(addresses[key]));

  if (asText(grant.flow) === "multipart" && addresses) {
    await multipart(file, addresses, signal, progress);
  } else {
    await sendBody(asText(grant.url), file, file.type, signal);
    progress(100);
  }
  return {
    uploadId: asText(grant.uploadId),
    name: asText(grant.name) || file.name,
    mediaType: "mediaType" in grant ? asText(grant.mediaType) : file.type,
    sizeBytes: typeof grant.sizeBytes === "number" ? grant.sizeBytes : file.size,
  };
}
