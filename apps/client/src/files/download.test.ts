import { beforeEach, describe, expect, it, vi } from "vitest";
import { downloadWorkspaceFile } from "./download";
import { bytesReply, fakeFilesClient } from "./testing";

const save = vi.fn(async (_options: unknown): Promise<string | null> => "/home/me/out.bin");
const written: number[] = [];
let writeCount: (bytes: Uint8Array) => number = (bytes) => bytes.byteLength;
const close = vi.fn(async () => undefined);
const open = vi.fn(async (_path: string, _options: unknown) => ({
  write: async (bytes: Uint8Array) => {
    const count = writeCount(bytes);
    written.push(count);
    return count;
  },
  close,
}));
vi.mock("../platform/dialog", () => ({ save: (options: unknown) => save(options) }));
vi.mock("../platform/fs", () => ({ open: (path: string, options: unknown) => open(path, options) }));

const PATH = "/api/sessions/s%201/files/content?path=out%2Fa%3Ab%5Cc.bin&download=1";

beforeEach(() => {
  written.length = 0;
  writeCount = (bytes) => bytes.byteLength;
  save.mockClear();
  open.mockClear();
  close.mockClear();
});

describe("downloadWorkspaceFile", () => {
  it("streams every byte into the chosen file and reports progress", async () => {
    const { client } = fakeFilesClient({ [PATH]: bytesReply(3 * 1024 * 1024 + 5, "application/octet-stream") });
    const progress = vi.fn();
    writeCount = (bytes) => Math.min(bytes.byteLength, 700_000);
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", new AbortController().signal, progress)).resolves.toBe(true);
    expect(save).toHaveBeenCalledWith({ title: "Save file", defaultPath: "a_b_c.bin" });
    expect(open).toHaveBeenCalledWith("/home/me/out.bin", { write: true, create: true, truncate: true });
    expect(written.reduce((a, b) => a + b, 0)).toBe(3 * 1024 * 1024 + 5);
    expect(progress).toHaveBeenLastCalledWith(3 * 1024 * 1024 + 5);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("writes nothing when no destination is chosen", async () => {
    save.mockResolvedValueOnce(null);
    const { client, paths } = fakeFilesClient({});
    await expect(downloadWorkspaceFile(client, "s 1", "x.bin", new AbortController().signal, vi.fn())).resolves.toBe(false);
    expect(paths).toEqual([]);
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ["a write of nothing", () => 0],
    ["a write of more than was given", (bytes: Uint8Array) => bytes.byteLength + 1],
    ["a write that reports no number", () => undefined as unknown as number],
  ])("fails on %s and says a partial file may remain", async (_name, count) => {
    writeCount = count;
    const { client } = fakeFilesClient({ [PATH]: bytesReply(10, "application/octet-stream") });
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", new AbortController().signal, vi.fn())).rejects.toThrow(
      "Could not save the download. A partial file may remain at the selected destination.",
    );
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("fails a reply without a body before opening the file", async () => {
    const { client } = fakeFilesClient({ [PATH]: () => new Response(null) });
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", new AbortController().signal, vi.fn())).rejects.toThrow(
      /^This file has no download content\.$/,
    );
    expect(open).not.toHaveBeenCalled();
  });

  it("stops when cancelled mid-stream", async () => {
    const controller = new AbortController();
    const { client } = fakeFilesClient({ [PATH]: bytesReply(8 * 1024 * 1024, "application/octet-stream") });
    const progress = vi.fn(() => controller.abort(new Error("The download was cancelled.")));
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", controller.signal, progress)).rejects.toThrow(
      "The download was cancelled. A partial file may remain at the selected destination.",
    );
    expect(progress).toHaveBeenCalledTimes(1);
  });
});
