import { afterEach, describe, expect, it, vi } from "vitest";
import { ipcSend } from "./ipcBytes";

// WebKit's ArrayBuffer can give its memory back (transfer); record which buffers are given back.
function watchReleases() {
  const released: ArrayBuffer[] = [];
  const prototype = ArrayBuffer.prototype as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };
  const before = Object.getOwnPropertyDescriptor(prototype, "transfer");
  Object.defineProperty(prototype, "transfer", {
    configurable: true,
    value(this: ArrayBuffer, length: number) {
      released.push(this);
      return new ArrayBuffer(length);
    },
  });
  return {
    released,
    restore: () => (before ? Object.defineProperty(prototype, "transfer", before) : delete prototype.transfer),
  };
}

// jsdom's Blob lacks arrayBuffer(), which WebKit's has; every read makes a fresh buffer.
function blobOf(bytes: Uint8Array<ArrayBuffer>): Blob {
  const blob = new Blob([bytes]);
  Object.defineProperty(blob, "arrayBuffer", { value: async () => bytes.slice().buffer });
  return blob;
}

let watch: ReturnType<typeof watchReleases> | undefined;
afterEach(() => {
  watch?.restore();
  watch = undefined;
  vi.unstubAllGlobals();
});

describe("ipcSend", () => {
  it.each([
    ["answered", new Response("7"), 7],
    ["refused", new Response("Not allowed.", { status: 403 }), "Not allowed."],
  ])("gives back the piece it read from a Blob once the request is %s", async (_name, answer, outcome) => {
    watch = watchReleases();
    const sent: Uint8Array[] = [];
    vi.stubGlobal("fetch", async (_url: string, init: RequestInit) => {
      // The engine copies the body when the request is made.
      sent.push(new Uint8Array(init.body as Uint8Array));
      expect(watch!.released).toEqual([]);
      return answer;
    });
    const sending = ipcSend("plugin:http|fetch", { rid: 3 }, blobOf(new Uint8Array([1, 2, 3])));
    if (typeof outcome === "string") await expect(sending).rejects.toBe(outcome);
    else await expect(sending).resolves.toBe(outcome);
    expect(sent).toEqual([new Uint8Array([1, 2, 3])]);
    expect(watch.released).toHaveLength(1);
  });

  it("leaves the caller's own bytes alone", async () => {
    watch = watchReleases();
    vi.stubGlobal("fetch", async () => new Response("null"));
    const bytes = new Uint8Array([4, 5]);
    await ipcSend("plugin:fs|write", { rid: 1 }, bytes);
    expect(watch.released).toEqual([]);
    expect(bytes).toEqual(new Uint8Array([4, 5]));
  });
});
