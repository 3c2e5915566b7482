// Writing a file that the user chose in the save dialog.

import { invoke } from "./core";
import { ipcSend } from "./ipcBytes";

export interface OpenOptions {
  write: true;
  create?: boolean;
  truncate?: boolean;
}

/** The most one write hands over; the caller writes the rest with further calls. */
const WRITE_LIMIT = 8 << 20;

export class FileHandle {
  constructor(readonly rid: number) {}

  /** Resolves to the number of bytes written. */
  async write(bytes: Uint8Array): Promise<number> {
    const piece = bytes.byteLength > WRITE_LIMIT ? bytes.subarray(0, WRITE_LIMIT) : bytes;
    return (await ipcSend("plugin:fs|write", { rid: this.rid }, piece)) as number;
  }

  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}

export async function open(path: string, options: OpenOptions): Promise<FileHandle> {
  const rid = await invoke<number>("plugin:fs|open", { path, options });
  return new FileHandle(rid);
}
