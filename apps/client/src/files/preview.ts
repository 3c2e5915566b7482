// A preview of one workspace file: text decoded as it streams in, media as an object URL.
import type { CloudClient } from "../cloud/CloudClient";
import { untilAborted } from "../cloud/signals";
import { contentPath } from "./listing";

export const TEXT_PREVIEW_LIMIT = 2 * 1024 * 1024;
export const MEDIA_PREVIEW_LIMIT = 32 * 1024 * 1024;
export const DOWNLOAD_NOTICE = "Download this file to open it on your device.";
const MEDIA_TYPES: ReadonlySet<string> = new Set(["image/png", "image/jpeg", "image/gif", "image/webp"]);

export type Preview =
  | { kind: "text"; text: string }
  | { kind: "media"; url: string; mediaType: string }
  | { kind: "notice"; notice: string };

export function isTextType(type: string): boolean {
  return type.startsWith("text/") || ["json", "javascript", "xml"].some((part) => type.includes(part));
}

export function isMediaType(type: string): boolean {
  return MEDIA_TYPES.has(type) || type.startsWith("video/") || type.startsWith("audio/");
}

async function readText(reader: ReadableStreamDefaultReader<Uint8Array>, signal: AbortSignal): Promise<string> {
  const decoder = new TextDecoder("utf-8");
  let total = 0;
  let text = "";
  for (;;) {
    const { done, value } = await untilAborted(reader.read(), signal);
    if (done) return text + decoder.decode();
    total += value.byteLength;
    if (total > TEXT_PREVIEW_LIMIT) throw new Error("This file is too large to preview. Use Download to save it.");
    text += decoder.decode(value, { stream: true });
  }
}

async function readMedia(reader: ReadableStreamDefaultReader<Uint8Array>, signal: AbortSignal, type: string): Promise<Preview> {
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await untilAborted(reader.read(), signal);
    if (done) break;
    total += value.byteLength;
    if (total > MEDIA_PREVIEW_LIMIT) return { kind: "notice", notice: DOWNLOAD_NOTICE };
    chunks.push(value);
  }
  return { kind: "media", url: URL.createObjectURL(new Blob(chunks as BlobPart[], { type })), mediaType: type };
}

export async function loadPreview(client: CloudClient, sessionId: string, path: string, signal: AbortSignal): Promise<Preview> {
  const response = await client.response(contentPath(sessionId, path), { signal });
  const body = response.body;
  if (!body) throw new Error("This file has no content.");
  const type = (response.headers.get("content-type") ?? "").trim().toLowerCase();
  const mediaType = type.split(";")[0].trim();
  const reader = body.getReader();
  try {
    if (isTextType(type)) return { kind: "text", text: await readText(reader, signal) };
    const length = Number(response.headers.get("content-length") ?? "");
    if (!isMediaType(mediaType) || length > MEDIA_PREVIEW_LIMIT) return { kind: "notice", notice: DOWNLOAD_NOTICE };
    return await readMedia(reader, signal, mediaType);
  } finally {
    reader.cancel().catch(() => undefined);
  }
}
