// Files the simulated agent writes: a Markdown note, a small PNG chart and a large binary whose
// bytes follow a fixed pattern, so a test can check a download byte for byte.
import { deflateSync } from "node:zlib";
import type { WorkspaceFile } from "./conversationsState";

export const LARGE_FILE_BYTES = 40 * 1024 * 1024;
const CHUNK_BYTES = 64 * 1024;

async function* once(bytes: Uint8Array): AsyncIterable<Uint8Array> {
  yield bytes;
}

export function textFile(path: string, text: string, mediaType = "text/markdown; charset=utf-8"): WorkspaceFile {
  const bytes = Buffer.from(text, "utf8");
  return { path, mediaType, sizeBytes: bytes.length, read: () => once(bytes) };
}

const BLOCK_BYTES = 4096;

/** The byte at an offset of the large file. */
export function patternByte(offset: number): number {
  return (offset * 31 + Math.floor(offset / BLOCK_BYTES)) & 0xff;
}

// The pattern repeats every 256 blocks, so those are made once and copied.
let blocks: Uint8Array | undefined;
function patternBlocks(): Uint8Array {
  if (!blocks) {
    blocks = new Uint8Array(256 * BLOCK_BYTES);
    for (let i = 0; i < blocks.length; i++) blocks[i] = patternByte(i);
  }
  return blocks;
}

export function patternFile(path: string, sizeBytes = LARGE_FILE_BYTES): WorkspaceFile {
  async function* read(): AsyncIterable<Uint8Array> {
    const source = patternBlocks();
    for (let start = 0; start < sizeBytes; start += CHUNK_BYTES) {
      const length = Math.min(CHUNK_BYTES, sizeBytes - start);
      const from = start % source.length;
      yield from + length <= source.length
        ? source.slice(from, from + length)
        : Uint8Array.from({ length }, (_, i) => patternByte(start + i));
    }
  }
  return { path, mediaType: "application/octet-stream", sizeBytes, read };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A bar chart of the given heights (0 to 1) as an RGB PNG. */
export function barChartPng(bars: number[], width = 360, height = 200): Buffer {
  const rows: Buffer[] = [];
  const barWidth = Math.floor(width / (bars.length * 2 + 1));
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const slot = Math.floor(x / barWidth);
      const bar = slot % 2 === 1 ? bars[(slot - 1) / 2] : undefined;
      const filled = bar !== undefined && height - y <= bar * (height - 20);
      const [r, g, b] = filled ? [76, 117, 96] : y === height - 1 ? [160, 160, 150] : [252, 251, 248];
      row.set([r, g, b], 1 + x * 3);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", deflateSync(Buffer.concat(rows))),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

export function pngFile(path: string, bytes: Buffer): WorkspaceFile {
  return { path, mediaType: "image/png", sizeBytes: bytes.length, read: () => once(bytes) };
}
