// Placeholder of the file-writing module with its agreed signature; the service's own module
// replaces it.
import { invoke } from "./core";

export interface OpenOptions {
  write: true;
  create?: boolean;
  truncate?: boolean;
}

export interface FileHandle {
  /** Resolves to the number of bytes written, which may be fewer than given. */
  write(bytes: Uint8Array): Promise<number>;
  close(): Promise<void>;
}

export async function open(path: string, options: OpenOptions): Promise<FileHandle> {
  const rid = await invoke<number>("plugin:fs|open", { path, options });
  return {
    write: () => Promise.reject(new Error("File writing is not available.")),
    close: () => invoke<void>("plugin:resources|close", { rid }),
  };
}
