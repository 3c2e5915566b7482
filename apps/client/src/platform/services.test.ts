import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge, type NativeBridge } from "./core";
import { getCurrent, onOpenUrl } from "./deepLink";
import { message, save } from "./dialog";
import { open } from "./fs";
import { openUrl } from "./opener";
import { getItem, platform, setItem } from "./store";

function bridgeAnswering(answer: unknown) {
  const calls: [string, Record<string, unknown>][] = [];
  const callbacks = new Map<number, (payload: unknown) => void>();
  const bridge: NativeBridge & { fire(payload: unknown): void } = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      return answer;
    },
    register: (callback) => {
      callbacks.set(1, callback);
      return 1;
    },
    unregister: () => undefined,
    fire: (payload) => callbacks.get(1)?.(payload),
  };
  installBridge(bridge);
  return { calls, bridge };
}

afterEach(() => {
  installBridge(undefined);
  vi.unstubAllGlobals();
});

describe("service modules send exactly their command keys", () => {
  it.each([
    ["getItem", () => getItem("corvanta.web-session:x"), "plugin:secure-storage|get_item", { key: "corvanta.web-session:x" }],
    ["setItem", () => setItem("k", "null"), "plugin:secure-storage|set_item", { key: "k", value: "null" }],
    ["platform", () => platform(), "plugin:os|platform", {}],
    ["openUrl", () => openUrl("https://example.com/"), "plugin:opener|open_url", { url: "https://example.com/" }],
    ["openUrl with", () => openUrl("https://x/", "Google Chrome"), "plugin:opener|open_url", { url: "https://x/", with: "Google Chrome" }],
    [
      "message",
      () => message("Delete?", { title: "Corvanta", kind: "warning", buttons: "OkCancel" }),
      "plugin:dialog|message",
      { message: "Delete?", title: "Corvanta", kind: "warning", buttons: "OkCancel" },
    ],
    ["save", () => save({ title: "Save file", defaultPath: "a.txt" }), "plugin:dialog|save", { title: "Save file", defaultPath: "a.txt" }],
    ["open", () => open("/home/u/a.txt", { write: true, create: true, truncate: true }), "plugin:fs|open", { path: "/home/u/a.txt", options: { write: true, create: true, truncate: true } }],
    ["getCurrent", () => getCurrent(), "plugin:deep-link|get_current", {}],
  ])("%s", async (_name, call, command, args) => {
    const { calls } = bridgeAnswering(null);
    await call();
    expect(calls).toEqual([[command, args]]);
  });
});

describe("deep links", () => {
  it("hands each event's list of URLs to the handler", async () => {
    const { calls, bridge } = bridgeAnswering(3);
    const seen: string[][] = [];
    await onOpenUrl((urls) => seen.push(urls));
    expect(calls[0]).toEqual(["plugin:event|listen", { event: "deep-link://new-url", handler: 1 }]);
    bridge.fire({ event: "deep-link://new-url", id: 3, payload: ["corvanta://auth/callback?code=a"] });
    expect(seen).toEqual([["corvanta://auth/callback?code=a"]]);
  });
});

describe("file handles", () => {
  it("write bytes over the byte channel and close through resources", async () => {
    const { calls } = bridgeAnswering(4);
    const posts: { url: string; body: unknown }[] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      posts.push({ url, body: init.body });
      return new Response("3");
    });
    const file = await open("/tmp/a", { write: true, create: true, truncate: true });
    expect(await file.write(new Uint8Array([1, 2, 3]))).toBe(3);
    await file.close();
    expect(posts).toEqual([{ url: "ipc://localhost/plugin%3Afs%7Cwrite?rid=4", body: new Uint8Array([1, 2, 3]) }]);
    expect(calls[1]).toEqual(["plugin:resources|close", { rid: 4 }]);
  });

  it("reject a write with the native message", async () => {
    bridgeAnswering(4);
    vi.stubGlobal("fetch", async () => new Response("resource id 4 is invalid", { status: 404 }));
    const file = await open("/tmp/a", { write: true });
    await expect(file.write(new Uint8Array([1]))).rejects.toBe("resource id 4 is invalid");
  });
});
