// The one fake of the native side for page tests. It answers the framework's bridge the way the
// native program does: service commands by name, the ipc scheme for bodies, events by callback,
// and the client's own native commands through handlers that tests script. Page modules run
// unchanged above it, the platform modules included.
import { vi } from "vitest";
import { installBridge, type NativeBridge } from "../platform/core";
// The page loads these on first use; loaded here up front, a test's first request does not wait
// for a module load that its fake clock or its few settling rounds would not let finish.
import "../platform/deepLink";
import "../platform/dialog";
import "../platform/fs";
import "../platform/http";
import "../platform/opener";
import "../platform/store";

type Handler = (args: Record<string, unknown>) => unknown;

export interface HttpCall {
  url: string;
  path: string;
  method: string;
  headers: Record<string, string>;
  /** Parsed JSON for a JSON request body, the bytes for any other body, undefined without one. */
  body: unknown;
  signal: AbortSignal;
  maxRedirections?: number;
}

type Reply = (call: HttpCall) => Response | Promise<Response>;
type ReplyLike = Reply | Response | { status: number; body?: unknown; headers?: Record<string, string> };

export function jsonReply(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(body === undefined ? null : JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json", ...headers },
  });
}

/** A reply that never comes, except as the rejection of an aborted request. */
export function hangingReply(call: HttpCall): Promise<Response> {
  return new Promise((_, reject) => call.signal.addEventListener("abort", () => reject(call.signal.reason)));
}

/** A reply that comes only when the test sends it, as a slow cloud's does. */
export function heldReply(): { reply: Reply; send: (status: number, body: unknown) => void } {
  let send: (status: number, body: unknown) => void = () => undefined;
  const answer = new Promise<Response>((resolve) => (send = (status, body) => resolve(jsonReply(status, body))));
  return { reply: () => answer, send: (status, body) => send(status, body) };
}

/** A reply whose head arrives and whose body never ends unless the request is cancelled. */
export function stalledBody(status: number): Reply {
  return () => new Response(new ReadableStream<Uint8Array>({ start() {} }), { status });
}

interface Exchange {
  call: HttpCall | null;
  controller: AbortController;
  head: Record<string, unknown>;
  pieces: Uint8Array[];
  ended: Promise<void>;
  end: () => void;
  reader?: ReadableStreamDefaultReader<Uint8Array>;
}

function concat(pieces: Uint8Array[]): Uint8Array {
  const total = pieces.reduce((sum, piece) => sum + piece.byteLength, 0);
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const piece of pieces) {
    bytes.set(piece, offset);
    offset += piece.byteLength;
  }
  return bytes;
}

function createHttp() {
  const calls: HttpCall[] = [];
  const routes: Array<{ method: string; path: string; reply: Reply }> = [];
  const exchanges = new Map<number, Exchange>();
  let nextRid = 100;
  /** Called once per request, as it is sent. */
  const fetch = vi.fn((call: HttpCall) => call);

  let fallback: Reply | null = null;
  const route = (call: HttpCall): Promise<Response> => {
    const found = [...routes].reverse().find((r) => r.method === call.method && r.path === call.path)?.reply ?? fallback;
    if (!found) return Promise.reject(`no fake route for ${call.method} ${call.path}`);
    return Promise.resolve(found(call));
  };

  const commands: Record<string, Handler> = {
    "plugin:http|fetch": (args) => {
      const rid = nextRid++;
      let end = () => undefined as void;
      const ended = new Promise<void>((resolve) => (end = resolve));
      const exchange: Exchange = { call: null, controller: new AbortController(), head: args, pieces: [], ended, end };
      if (args.hasBody !== true) exchange.end();
      exchanges.set(rid, exchange);
      return rid;
    },
    "plugin:http|fetch_send": async (args) => {
      const exchange = exchanges.get(args.rid as number);
      if (!exchange) throw "The request is unknown.";
      await exchange.ended;
      const head = exchange.head;
      const headers = Object.fromEntries((head.headers as [string, string][]).map(([name, value]) => [name, value]));
      const bytes = head.hasBody === true ? concat(exchange.pieces) : undefined;
      const json = Object.entries(headers).some(([name, value]) => name.toLowerCase() === "content-type" && value.includes("json"));
      const parsed = new URL(head.url as string);
      const call: HttpCall = {
        url: head.url as string,
        path: parsed.pathname + parsed.search,
        method: head.method as string,
        headers,
        body: bytes === undefined ? undefined : json && bytes.byteLength > 0 ? JSON.parse(new TextDecoder().decode(bytes)) : bytes,
        signal: exchange.controller.signal,
        maxRedirections: head.maxRedirections === null ? undefined : (head.maxRedirections as number),
      };
      exchange.call = call;
      calls.push(call);
      fetch(call);
      // A cancelled request ends its wait for the answer, as the native side's does.
      const cancelled = new Promise<never>((_, reject) =>
        exchange.controller.signal.addEventListener("abort", () => reject("The request was cancelled."), { once: true }),
      );
      cancelled.catch(() => undefined);
      const response = await Promise.race([route(call), cancelled]);
      exchange.reader = response.body?.getReader();
      return {
        rid: args.rid,
        status: response.status,
        statusText: response.statusText,
        headers: [...response.headers.entries()],
        url: call.url,
      };
    },
    "plugin:http|fetch_read_body": async (args) => {
      const reader = exchanges.get(args.rid as number)?.reader;
      if (!reader) return null;
      const { done, value } = await reader.read();
      return done ? null : value;
    },
    "plugin:http|fetch_cancel": (args) => {
      exchanges.get(args.rid as number)?.controller.abort(new DOMException("The operation was aborted.", "AbortError"));
      return null;
    },
    "plugin:http|fetch_cancel_body": (args) => {
      void exchanges.get(args.rid as number)?.reader?.cancel().catch(() => undefined);
      return null;
    },
  };

  /** A request body piece over the ipc scheme. */
  const receive = (query: URLSearchParams, bytes: Uint8Array) => {
    const exchange = exchanges.get(Number(query.get("rid")));
    if (!exchange) throw "The request is unknown.";
    if (query.get("end") === "1") exchange.end();
    else exchange.pieces.push(bytes.slice());
    return null;
  };

  return {
    calls,
    fetch,
    commands,
    receive,
    on(method: string, path: string, reply: ReplyLike) {
      const handler: Reply =
        typeof reply === "function"
          ? reply
          : reply instanceof Response
            ? () => reply.clone()
            : () => jsonReply(reply.status, reply.body, reply.headers);
      routes.push({ method, path, reply: handler });
    },
    /** Answers every request that no route names. */
    otherwise(reply: Reply) {
      fallback = reply;
    },
    reset() {
      calls.length = 0;
      routes.length = 0;
      fetch.mockClear();
    },
  };
}

export type FakeHttp = ReturnType<typeof createHttp>;

// Typed arrays may come from another realm here (jsdom's or Node's), so instanceof cannot tell.
function toBytes(body: BodyInit | null | undefined): Promise<Uint8Array> {
  if (ArrayBuffer.isView(body)) return Promise.resolve(new Uint8Array(body.buffer, body.byteOffset, body.byteLength));
  if (Object.prototype.toString.call(body) === "[object ArrayBuffer]") return Promise.resolve(new Uint8Array(body as ArrayBuffer));
  if (typeof body === "string") return Promise.resolve(new TextEncoder().encode(body));
  return Promise.resolve(new Uint8Array(0));
}

export function createFakeNative() {
  const handlers = new Map<string, Handler>();
  const callbacks = new Map<number, (payload: unknown) => void>();
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const listening = new Map<string, number>();
  const http = createHttp();
  const items = new Map<string, string>();
  const writes: Array<[string, string]> = [];
  /** The system's opener: called with the URL (and the application, when one is named). */
  const open = vi.fn(async (_url: string, _with?: string): Promise<void> => undefined);
  const files = new Map<string, Uint8Array[]>();
  const handles = new Map<number, string>();
  let failingWrites = false;
  let nextId = 1;

  const store = {
    items,
    writes,
    failWrites(on: boolean) {
      failingWrites = on;
    },
    getItem: vi.fn(async (key: string): Promise<string | null> => items.get(key) ?? null),
    setItem: vi.fn(async (key: string, value: string): Promise<void> => {
      if (failingWrites) throw "Secure storage is locked.";
      writes.push([key, value]);
      items.set(key, value);
    }),
  };
  const dialog = {
    /** The answer of the message dialog; true is OK. */
    confirm: vi.fn(async (_message: string): Promise<boolean> => true),
    /** The path the save dialog answers; null is no choice. */
    save: vi.fn(async (_options: { title: string | null; defaultPath: string | null }): Promise<string | null> => null),
  };
  const deepLink = {
    launch: null as string[] | null,
    getCurrent: vi.fn(async (): Promise<string[] | null> => deepLink.launch),
    deliver(...urls: string[]) {
      const id = listening.get("deep-link://new-url");
      const callback = id === undefined ? undefined : callbacks.get(id);
      if (!callback) throw new Error("nobody listens to deep links");
      callback({ event: "deep-link://new-url", id: 1, payload: urls });
    },
    get listening() {
      const id = listening.get("deep-link://new-url");
      return id !== undefined && callbacks.has(id);
    },
  };

  const services: Record<string, Handler> = {
    ...http.commands,
    "plugin:event|listen": (args) => {
      listening.set(args.event as string, args.handler as number);
      return nextId++;
    },
    "plugin:event|unlisten": () => null,
    "plugin:secure-storage|get_item": (args) => store.getItem(args.key as string),
    "plugin:secure-storage|set_item": async (args) => {
      await store.setItem(args.key as string, args.value as string);
      return null;
    },
    "plugin:os|platform": () => "linux",
    "plugin:opener|open_url": async (args) => {
      await (args.with === undefined ? open(args.url as string) : open(args.url as string, args.with as string));
      return null;
    },
    "plugin:dialog|message": (args) => dialog.confirm(args.message as string),
    "plugin:dialog|save": (args) => dialog.save({ title: args.title as string | null, defaultPath: args.defaultPath as string | null }),
    "plugin:deep-link|get_current": () => deepLink.getCurrent(),
    "plugin:fs|open": (args) => {
      const rid = nextId++;
      handles.set(rid, args.path as string);
      files.set(args.path as string, []);
      return rid;
    },
    "plugin:resources|close": (args) => {
      handles.delete(args.rid as number);
      return null;
    },
  };

  const ipc: Record<string, (query: URLSearchParams, bytes: Uint8Array) => unknown> = {
    "plugin:http|fetch": http.receive,
    "plugin:fs|write": (query, bytes) => {
      const path = handles.get(Number(query.get("rid")));
      if (path === undefined) throw "The file is not open.";
      files.get(path)!.push(bytes.slice());
      return bytes.byteLength;
    },
  };
  const ipcOverrides = new Map<string, (query: URLSearchParams, bytes: Uint8Array) => unknown>();

  const bridge: NativeBridge = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      const handler = handlers.get(cmd) ?? services[cmd];
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args);
    }),
    register: (callback) => {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregister: (id) => {
      callbacks.delete(id);
    },
  };
  installBridge(bridge);
  // The ipc scheme, which WebKit reaches through the engine's own fetch.
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const parsed = new URL(url);
    if (parsed.protocol !== "ipc:") throw new TypeError(`the page fetched ${url} outside the platform`);
    const command = decodeURIComponent(parsed.pathname.slice(1));
    const handler = ipcOverrides.get(command) ?? ipc[command];
    if (!handler) return new Response(`Command ${command} not found`, { status: 404 });
    try {
      const answer = await handler(parsed.searchParams, await toBytes(init.body));
      return new Response(JSON.stringify(answer ?? null));
    } catch (error) {
      return new Response(typeof error === "string" ? error : String(error), { status: 400 });
    }
  });

  return {
    calls,
    http,
    store,
    dialog,
    deepLink,
    open,
    /** The bytes written to each file opened for writing, by path. */
    files,
    /** Answers a command (a native command of the client, or a service command replaced). */
    on(cmd: string, handler: Handler) {
      handlers.set(cmd, handler);
    },
    /** Answers bytes sent over the ipc scheme to a command in place of the fake's own answer. */
    onBytes(cmd: string, handler: (query: URLSearchParams, bytes: Uint8Array) => unknown) {
      ipcOverrides.set(cmd, handler);
    },
    callsOf(cmd: string) {
      return calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
    emit(event: string, payload: unknown = {}) {
      const id = listening.get(event);
      const callback = id === undefined ? undefined : callbacks.get(id);
      callback?.({ event, id: 1, payload });
    },
    /** True while someone listens to an event other than the deep links. */
    get subscribed() {
      return [...listening.entries()].some(([event, id]) => event !== "deep-link://new-url" && callbacks.has(id));
    },
  };
}

export type FakeNative = ReturnType<typeof createFakeNative>;
