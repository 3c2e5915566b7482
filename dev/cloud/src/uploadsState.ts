// Uploads the stand-in granted and what its upload host received for each.

export const UPLOAD_PART_SIZE = 16_777_216;

export interface ReceivedRequest {
  path: string;
  headers: Record<string, string | string[] | undefined>;
}

export interface UploadRecord {
  uploadId: string;
  accountId: string;
  name: string;
  mediaType: string;
  sizeBytes: number;
  flow: "single" | "multipart";
  /** Signs the grant's addresses, as a storage presigned address would. */
  signature: string;
  r2UploadId?: string;
  parts: Map<number, { etag: string; bytes: Buffer }>;
  /** The whole file, once the single body arrived or the multipart upload completed. */
  bytes?: Buffer;
  aborted: boolean;
  requests: ReceivedRequest[];
}

export interface UploadsState {
  /** The upload host's name: the upload host name, one label, then the upload domain. */
  hostName: string;
  /** The upload host's origin, filled in once it listens; empty while it does not. */
  origin: string;
  records: Map<string, UploadRecord>;
  /** Test script: the next this many part requests fail with 500. */
  failParts: number;
}

export function createUploadsState(hostName = "uploads.u1.localhost"): UploadsState {
  return { hostName, origin: "", records: new Map(), failParts: 0 };
}
