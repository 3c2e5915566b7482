// Fakes of the framework's page services for page tests: an HTTP service scripted per route,
// an in-memory secure store and a deep-link service that tests drive.
import { vi } from "vitest";

export interface HttpCall {
  url: string;
  path: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  signal?: AbortSignal;
  maxRedirections?: number;
}

type Reply = (call: HttpCall) => Response | Promise<Response>;

export function jsonReply(status: number, body: unknown): Response {
  return new Response(body === undefined ? null : JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json" },
  });
}

/** A reply that never comes, except as the rejection of an aborted request. */
export function hangingReply(call: HttpCall): Promise<Response> {
  return new Promise((_, reject) => call.signal?.addEventListener("abort", () => reject(call.signal?.reason)));
}

export function createFakeHttp() {
  const calls: HttpCall[] = [];
  const routes: Array<{ method: string; path: string; reply: Reply }> = [];
  const fetch = vi.fn(async (url: string, init: Record<string, unknown> = {}) => {
    const parsed = new URL(url);
    const headers = Object.fromEntries(Object.entries((init.headers ?? {}) as Record<string, string>));
    const raw = init.body;
    const call: HttpCall = {
      url,
      path: parsed.pathname + parsed.search,
      method: typeof init.method === "string" ? init.method : "GET",
      headers,
      body: typeof raw === "string" && raw !== "" ? JSON.parse(raw) : raw,
      signal: init.signal as AbortSignal | undefined,
      maxRedirections: init.maxRedirections as number | undefined,
    };
    calls.push(call);
    const route = [...routes].reverse().find((r) => r.method === call.method && r.path === call.path);
    if (!route) throw new Error(`no fake route for ${call.method} ${call.path}`);
    return route.reply(call);
  });
  return {
    calls,
    fetch,
    on(method: string, path: string, reply: Reply | Response | { status: number; body?: unknown }) {
      const handler: Reply =
        typeof reply === "function"
          ? reply
          : reply instanceof Response
            ? () => reply.clone()
            : () => jsonReply(reply.status, reply.body);
      routes.push({ method, path, reply: handler });
    },
    reset() {
      calls.length = 0;
      routes.length = 0;
      fetch.mockClear();
    },
  };
}

export function createFakeStore() {
  const items = new Map<string, string>();
  const writes: Array<[string, string]> = [];
  let failing = false;
  return {
    items,
    writes,
    failWrites(on: boolean) {
      failing = on;
    },
    getItem: vi.fn(async (key: string) => items.get(key) ?? null),
    setItem: vi.fn(async (key: string, value: string) => {
      if (failing) throw "Secure storage is locked.";
      writes.push([key, value]);
      items.set(key, value);
    }),
    platform: vi.fn(async () => "linux"),
  };
}

export function createFakeDeepLink() {
  let handler: ((urls: string[]) => void) | null = null;
  const fake = {
    launch: null as string[] | null,
    getCurrent: vi.fn(async () => fake.launch),
    onOpenUrl: vi.fn(async (next: (urls: string[]) => void) => {
      handler = next;
      return () => {
        handler = null;
      };
    }),
    deliver(...urls: string[]) {
      if (!handler) throw new Error("nobody listens to deep links");
      handler(urls);
    },
    get listening() {
      return handler !== null;
    },
  };
  return fake;
}
