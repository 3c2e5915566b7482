// Upload grants: "/api/upload-token" answers where the file's bytes go on the upload host.
import { HttpError, asRecord, asText, sendJson } from "../http";
import type { Router } from "../router";
import { randomToken, type CloudState } from "../state";
import { UPLOAD_PART_SIZE, type UploadRecord } from "../uploadsState";
import { requireSession } from "./auth";

const MAX_UPLOAD_BYTES = 2_147_483_648;

export function registerUploads(router: Router, state: CloudState): void {
  router.post("/api/upload-token", async (req, res) => {
    const session = requireSession(state, req);
    if (state.uploads.origin === "") throw new HttpError(503, "The upload host is not running.", "uploads_unavailable");
    const body = asRecord(await req.json());
    const name = asText(body.name).trim();
    const sizeBytes = body.sizeBytes;
    if (name === "" || typeof sizeBytes !== "number" || !Number.isInteger(sizeBytes) || sizeBytes < 1 || sizeBytes > MAX_UPLOAD_BYTES) {
      throw new HttpError(400, "Choose non-empty files of up to 2 GB each.", "invalid_upload");
    }
    const record: UploadRecord = {
      uploadId: state.nextId("upl"),
      accountId: session.accountId,
      name,
      mediaType: asText(body.mediaType),
      sizeBytes,
      flow: sizeBytes > UPLOAD_PART_SIZE ? "multipart" : "single",
      signature: randomToken(18),
      parts: new Map(),
      aborted: false,
      requests: [],
    };
    state.uploads.records.set(record.uploadId, record);
    const base = `${state.uploads.origin}/uploads`;
    const query = `?uploadId=${encodeURIComponent(record.uploadId)}&signature=${record.signature}`;
    const multipart = {
      create: `${base}/multipart/create${query}`,
      part: `${base}/multipart/part${query}`,
      complete: `${base}/multipart/complete${query}`,
      abort: `${base}/multipart/abort${query}`,
    };
    sendJson(res, 200, {
      uploadId: record.uploadId,
      url: `${base}/content${query}`,
      flow: record.flow,
      ...(record.flow === "multipart" ? { multipart } : {}),
      name: record.name,
      mediaType: record.mediaType,
      sizeBytes: record.sizeBytes,
    });
  });
}
