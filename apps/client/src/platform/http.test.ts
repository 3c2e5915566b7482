import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge, type NativeBridge } from "./core";
import { fetch, PIECE } from "./http";

type Call = [string, Record<string, unknown>];

function bridgeAnswering(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Call[] = [];
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    },
    register: () => 1,
    unregister: () => undefined,
  };
  installBridge(bridge);
  return calls;
}

const head = { rid: 7, status: 201, statusText: "Created", headers: [["content-type", "application/json"]], url: "https://app.example.com/api/me" };

// The ipc scheme, which takes request bodies.
function ipcServer() {
  const requests: { url: string; method: string; body: unknown }[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    requests.push({ url, method: init.method ?? "GET", body: init.body });
    return new Response("null");
  });
  return requests;
}

// Answers body reads with the given pieces, then null.
function piecesOf(pieces: Uint8Array[]) {
  const queue = [...pieces];
  return () => queue.shift() ?? null;
}

// jsdom's Blob lacks arrayBuffer(), which WebKit's has.
if (!Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function (this: Blob) {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}

afterEach(() => {
  installBridge(undefined);
  vi.unstubAllGlobals();
});

describe("fetch", () => {
  it("creates, sends and streams the answer as a standard Response", async () => {
    const calls = bridgeAnswering({
      "plugin:http|fetch": () => 7,
      "plugin:http|fetch_send": () => head,
      "plugin:http|fetch_read_body": piecesOf([new TextEncoder().encode('{"a":'), new TextEncoder().encode("1}")]),
    });
    const requests = ipcServer();
    const response = await fetch("https://app.example.com/api/me", {
      headers: { origin: "https://app.example.com", cookie: "" },
      maxRedirections: 0,
    });
    expect(calls[0]).toEqual([
      "plugin:http|fetch",
      {
        method: "GET",
        url: "https://app.example.com/api/me",
        headers: [["origin", "https://app.example.com"], ["cookie", ""]],
        maxRedirections: 0,
        hasBody: false,
        bodyLength: null,
      },
    ]);
    expect(calls[1]).toEqual(["plugin:http|fetch_send", { rid: 7 }]);
    expect(response.status).toBe(201);
    expect(response.statusText).toBe("Created");
    expect(response.headers.get("content-type")).toBe("application/json");
    expect(response.url).toBe("https://app.example.com/api/me");
    expect(await response.json()).toEqual({ a: 1 });
    // Three reads: two pieces, then the end; the scheme carried nothing.
    expect(calls.slice(2)).toEqual(Array(3).fill(["plugin:http|fetch_read_body", { rid: 7 }]));
    expect(requests).toEqual([]);
  });

  it("sends a large body in pieces, never as numbers in a command", async () => {
    const calls = bridgeAnswering({ "plugin:http|fetch": () => 7, "plugin:http|fetch_send": () => head });
    const requests = ipcServer();
    const sent = new Uint8Array(2 * PIECE + 5);
    for (let i = 0; i < sent.length; i++) sent[i] = (i * 7 + (i >> 20)) & 0xff;
    const body = new Blob([sent]);
    await fetch("https://up.example/uploads/content", { method: "post", body });
    expect(calls[0][1]).toMatchObject({ method: "POST", hasBody: true, bodyLength: 2 * PIECE + 5 });
    expect(JSON.stringify(calls).length).toBeLessThan(1000);
    const uploads = () => requests.filter((r) => r.url.startsWith("ipc://localhost/plugin%3Ahttp%7Cfetch?"));
    await vi.waitFor(() => expect(uploads()).toHaveLength(4));
    expect(uploads().map((r) => r.url.split("?")[1])).toEqual(["rid=7", "rid=7", "rid=7", "rid=7&end=1"]);
    // A Blob handed to the scheme would end the program inside WebKit; only bytes may go.
    const pieces = uploads().map((r) => r.body);
    expect(pieces.every((piece) => piece instanceof Uint8Array)).toBe(true);
    expect((pieces as Uint8Array[]).map((piece) => piece.byteLength)).toEqual([PIECE, PIECE, 5, 0]);
    const joined = new Uint8Array(2 * PIECE + 5);
    (pieces as Uint8Array[]).reduce((offset, piece) => (joined.set(piece, offset), offset + piece.byteLength), 0);
    expect(joined.findIndex((byte, i) => byte !== sent[i])).toBe(-1);
  });

  it("rejects with the service's text and sends nothing more", async () => {
    const calls = bridgeAnswering({
      "plugin:http|fetch": () => {
        throw "url not allowed on the configured scope: https://other.example/";
      },
    });
    await expect(fetch("https://other.example/")).rejects.toBe("url not allowed on the configured scope: https://other.example/");
    expect(calls).toHaveLength(1);
  });

  it("cancels the request when the signal aborts before the answer", async () => {
    const controller = new AbortController();
    let release: (value: unknown) => void = () => undefined;
    const calls = bridgeAnswering({
      "plugin:http|fetch": () => 7,
      "plugin:http|fetch_send": () => new Promise((_, reject) => (release = reject)),
      "plugin:http|fetch_cancel": () => {
        release("The request was cancelled.");
        return null;
      },
    });
    const pending = fetch("https://app.example.com/api/slow", { signal: controller.signal });
    await vi.waitFor(() => expect(calls.map((c) => c[0])).toContain("plugin:http|fetch_send"));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(calls).toContainEqual(["plugin:http|fetch_cancel", { rid: 7 }]);
  });

  it("cancels the body when the reader stops", async () => {
    const calls = bridgeAnswering({
      "plugin:http|fetch": () => 7,
      "plugin:http|fetch_send": () => head,
      "plugin:http|fetch_cancel_body": () => null,
      "plugin:http|fetch_read_body": piecesOf([new Uint8Array([1, 2, 3]), new Uint8Array([4])]),
    });
    const response = await fetch("https://app.example.com/api/file");
    const reader = response.body!.getReader();
    expect((await reader.read()).value).toEqual(new Uint8Array([1, 2, 3]));
    await reader.cancel();
    expect(calls).toContainEqual(["plugin:http|fetch_cancel_body", { rid: 7 }]);
  });

  it("aborts a body read that waits for its piece and cancels the body", async () => {
    let release: (reason: unknown) => void = () => undefined;
    const controller = new AbortController();
    const calls = bridgeAnswering({
      "plugin:http|fetch": () => 7,
      "plugin:http|fetch_send": () => head,
      "plugin:http|fetch_read_body": () => new Promise((_, reject) => (release = reject)),
      "plugin:http|fetch_cancel_body": () => {
        release("The response body was cancelled.");
        return null;
      },
    });
    const response = await fetch("https://app.example.com/api/file", { signal: controller.signal });
    const reading = response.arrayBuffer();
    await vi.waitFor(() => expect(calls.map((c) => c[0])).toContain("plugin:http|fetch_read_body"));
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
    expect(calls).toContainEqual(["plugin:http|fetch_cancel_body", { rid: 7 }]);
  });

  it("rejects a read with the native message", async () => {
    bridgeAnswering({
      "plugin:http|fetch": () => 7,
      "plugin:http|fetch_send": () => head,
      "plugin:http|fetch_read_body": () => Promise.reject("The response body was cancelled."),
    });
    const response = await fetch("https://app.example.com/api/file");
    await expect(response.text()).rejects.toBe("The response body was cancelled.");
  });
});
