// The upload host: https on a name under the development upload domain, taking single bodies and
// multipart uploads for the grants of "/api/upload-token" and keeping every byte it received.
import { createHash, randomUUID } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import { createServer, type Server } from "node:https";
import type { AddressInfo } from "node:net";
import { HttpError, asRecord, parseJson, sendJson } from "./http";
import type { CloudState } from "./state";
import { UPLOAD_PART_SIZE, type UploadRecord } from "./uploadsState";

async function readBytes(req: IncomingMessage, limit: number): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > limit) throw new HttpError(413, "The upload is larger than its grant.");
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks);
}

const etagOf = (bytes: Buffer) => createHash("md5").update(bytes).digest("hex");

function complete(record: UploadRecord, listed: unknown): Buffer {
  const parts = Array.isArray(listed) ? listed.map(asRecord) : [];
  const chunks = parts.map((part, index) => {
    const held = record.parts.get(index + 1);
    if (part.partNumber !== index + 1 || !held || part.etag !== held.etag) {
      throw new HttpError(400, "The part list does not match the parts received.");
    }
    return held.bytes;
  });
  return Buffer.concat(chunks);
}

async function answer(state: CloudState, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const url = new URL(req.url ?? "/", `https://${state.uploads.hostName}`);
  const record = state.uploads.records.get(url.searchParams.get("uploadId") ?? "");
  if (!record || url.searchParams.get("signature") !== record.signature) {
    throw new HttpError(403, "This upload address is not valid.");
  }
  record.requests.push({ path: url.pathname + url.search, headers: { ...req.headers } });
  if (req.method !== "POST") throw new HttpError(405, "Method not allowed.");
  const path = url.pathname;
  if (path.startsWith("/uploads/multipart/") && path !== "/uploads/multipart/create") {
    if (record.r2UploadId === undefined || url.searchParams.get("r2UploadId") !== record.r2UploadId) {
      throw new HttpError(404, "This upload was not started.");
    }
  }
  switch (path) {
    case "/uploads/content": {
      const bytes = await readBytes(req, record.sizeBytes);
      if (bytes.length !== record.sizeBytes) throw new HttpError(400, "The file size does not match its grant.");
      record.bytes = bytes;
      return sendJson(res, 200, {});
    }
    case "/uploads/multipart/create":
      if (record.flow !== "multipart") throw new HttpError(400, "This upload is not multipart.");
      record.r2UploadId = `r2_${randomUUID()}`;
      return sendJson(res, 200, { r2UploadId: record.r2UploadId });
    case "/uploads/multipart/part": {
      const partNumber = Number(url.searchParams.get("partNumber"));
      if (!Number.isInteger(partNumber) || partNumber < 1 || partNumber > 10_000 || record.aborted) {
        throw new HttpError(400, "This part cannot be accepted.");
      }
      const bytes = await readBytes(req, UPLOAD_PART_SIZE);
      if (state.uploads.failParts > 0) {
        state.uploads.failParts -= 1;
        throw new HttpError(500, "The storage did not take this part.");
      }
      const etag = etagOf(bytes);
      record.parts.set(partNumber, { etag, bytes });
      return sendJson(res, 200, { etag });
    }
    case "/uploads/multipart/complete": {
      const bytes = complete(record, asRecord(parseJson((await readBytes(req, 1024 * 1024)).toString("utf8"))).parts);
      if (bytes.length !== record.sizeBytes) throw new HttpError(400, "The file size does not match its grant.");
      record.bytes = bytes;
      return sendJson(res, 200, {});
    }
    case "/uploads/multipart/abort":
      record.aborted = true;
      record.parts.clear();
      return sendJson(res, 200, {});
    default:
      throw new HttpError(404, "Not found.");
  }
}

/** Listens on host:port; the grants then point at https://<upload host name>:<port>. */
export function startUploadHost(
  state: CloudState,
  options: { host: string; port: number; cert: Buffer; key: Buffer },
): Promise<Server> {
  const server = createServer({ cert: options.cert, key: options.key }, (req, res) => {
    answer(state, req, res).catch((error: unknown) => {
      if (res.headersSent) return void res.destroy();
      const status = error instanceof HttpError ? error.status : 500;
      sendJson(res, status, { error: error instanceof HttpError ? error.message : "The upload host failed." });
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port, options.host, () => {
      server.off("error", reject);
      state.uploads.origin = `https://${state.uploads.hostName}:${(server.address() as AddressInfo).port}`;
      resolve(server);
    });
  });
}
