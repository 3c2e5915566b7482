import { beforeEach, describe, expect, it, vi } from "vitest";
import { downloadWorkspaceFile } from "./download";
import { bytesReply, fakeFilesClient } from "./testing";

const PATH = "/api/sessions/s%201/files/content?path=out%2Fa%3Ab%5Cc.bin&download=1";

let written: number[];
let writeCount: (bytes: Uint8Array) => unknown;

/** The files client with its native side: the save dialog answers the chosen path, writes are counted. */
function setUp(routes: Record<string, unknown>, chosen: string | null = "/home/me/out.bin") {
  const fake = fakeFilesClient(routes);
  fake.native.dialog.save.mockResolvedValue(chosen);
  fake.native.onBytes("plugin:fs|write", (_query, bytes) => {
    const count = writeCount(bytes);
    written.push(count as number);
    return count;
  });
  const opened = () => fake.native.callsOf("plugin:fs|open");
  const closed = () => fake.native.callsOf("plugin:resources|close");
  return { ...fake, opened, closed };
}

beforeEach(() => {
  written = [];
  writeCount = (bytes) => bytes.byteLength;
});

describe("downloadWorkspaceFile", () => {
  it("streams every byte into the chosen file and reports progress", async () => {
    const { client, native, opened, closed } = setUp({ [PATH]: bytesReply(3 * 1024 * 1024 + 5, "application/octet-stream") });
    const progress = vi.fn();
    writeCount = (bytes) => Math.min(bytes.byteLength, 700_000);
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", new AbortController().signal, progress)).resolves.toBe(true);
    expect(native.dialog.save).toHaveBeenCalledWith({ title: "Save file", defaultPath: "a_b_c.bin" });
    expect(opened()).toEqual([{ path: "/home/me/out.bin", options: { write: true, create: true, truncate: true } }]);
    expect(written.reduce((a, b) => a + b, 0)).toBe(3 * 1024 * 1024 + 5);
    expect(progress).toHaveBeenLastCalledWith(3 * 1024 * 1024 + 5);
    expect(closed()).toHaveLength(1);
  });

  it("writes nothing when no destination is chosen", async () => {
    const { client, paths, opened } = setUp({}, null);
    await expect(downloadWorkspaceFile(client, "s 1", "x.bin", new AbortController().signal, vi.fn())).resolves.toBe(false);
    expect(paths).toEqual([]);
    expect(opened()).toEqual([]);
  });

  it.each([
    ["a write of nothing", () => 0],
    ["a write of more than was given", (bytes: Uint8Array) => bytes.byteLength + 1],
    ["a write that reports no number", () => null],
  ])("fails on %s and says a partial file may remain", async (_name, count) => {
    writeCount = count;
    const { client, closed } = setUp({ [PATH]: bytesReply(10, "application/octet-stream") });
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", new AbortController().signal, vi.fn())).rejects.toThrow(
      "Could not save the download. A partial file may remain at the selected destination.",
    );
    expect(closed()).toHaveLength(1);
  });

  // The native side rejects with its message as plain text; that text is what the person reads.
  it.each([
    ["a refused save dialog", "plugin:dialog|save", "The save dialog could not open.", /^The save dialog could not open\.$/],
    ["a refused open", "plugin:fs|open", "Permission denied.", /^Permission denied\. A partial file may remain at the selected destination\.$/],
  ])("keeps the native message of %s", async (_name, command, text, expected) => {
    const { client, native } = setUp({ [PATH]: bytesReply(10, "application/octet-stream") });
    native.on(command, () => Promise.reject(text));
    const failure = await downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", new AbortController().signal, vi.fn()).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toMatch(expected);
  });

  it("keeps the native message of a failed write", async () => {
    writeCount = () => {
      throw "No space left on device.";
    };
    const { client } = setUp({ [PATH]: bytesReply(10, "application/octet-stream") });
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", new AbortController().signal, vi.fn())).rejects.toThrow(
      /^No space left on device\. A partial file may remain at the selected destination\.$/,
    );
  });

  it("fails a reply without a body before opening the file", async () => {
    const { client, opened } = setUp({ [PATH]: () => new Response(null, { status: 204 }) });
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", new AbortController().signal, vi.fn())).rejects.toThrow(
      /^This file has no download content\.$/,
    );
    expect(opened()).toEqual([]);
  });

  it("stops when cancelled mid-stream", async () => {
    const controller = new AbortController();
    const { client } = setUp({ [PATH]: bytesReply(8 * 1024 * 1024, "application/octet-stream") });
    const progress = vi.fn(() => controller.abort(new Error("The download was cancelled.")));
    await expect(downloadWorkspaceFile(client, "s 1", "out/a:b\\c.bin", controller.signal, progress)).rejects.toThrow(
      "The download was cancelled. A partial file may remain at the selected destination.",
    );
    expect(progress).toHaveBeenCalledTimes(1);
  });
});
