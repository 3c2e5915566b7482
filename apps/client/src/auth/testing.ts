// Shared set-up of the session tests: fake services, a fake clock and fake connection stores.
import { createHash } from "node:crypto";
import { vi } from "vitest";
import type { CloudClient } from "../cloud/CloudClient";
import { ComputerLinks } from "../connections/computerLinks";
import { DeepLinkRouter } from "../navigation/deepLinks";
import { createFakeNative, type FakeNative } from "../test/fakeNative";
import type { BrowserConnection, ComputerConnection, ConnectionFactory } from "./connections";
import { SessionController } from "./SessionController";
import type { AuthValue } from "./types";

export const ORIGIN = "http://127.0.0.1:8787";
export const ATTEMPT_KEY = `corvanta.login-attempt:${ORIGIN}`;
export const SESSION_KEY = `corvanta.web-session:${ORIGIN}`;
export const GOOD_CODE = "c".repeat(43);

const realImmediate = globalThis.setImmediate;

/** Lets pending promises and module loads settle without moving the fake clock. */
export async function flush(rounds = 40): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((resolve) => realImmediate(resolve));
}

/** What the auth context holds, signed out and idle unless `overrides` say otherwise. */
export function authValue(overrides: Partial<AuthValue> = {}): AuthValue {
  return {
    session: null,
    client: null,
    browser: null,
    computer: null,
    busy: false,
    waitingForBrowser: false,
    error: "",
    signIn: vi.fn(),
    signOut: vi.fn(),
    cancel: vi.fn(),
    ...overrides,
  };
}

export type FakeServices = FakeNative;

export function useDigestWithoutThreads(): void {
  vi.spyOn(crypto.subtle, "digest").mockImplementation(async (_algorithm, data) => {
    const bytes = new Uint8Array(data as ArrayBuffer);
    return new Uint8Array(createHash("sha256").update(bytes).digest()).buffer;
  });
}

export function createServices(): FakeServices {
  return createFakeNative();
}

export function createConnections() {
  let busy = false;
  const listeners = new Set<() => void>();
  const browsers: Array<BrowserConnection & { client: CloudClient }> = [];
  const computers: Array<ComputerConnection & { client: CloudClient; isDisposed: boolean }> = [];
  const links = new ComputerLinks();
  const revoke = vi.fn(async () => undefined);
  const pairWithCode = vi.fn(async (_code: string) => undefined);
  const factory: ConnectionFactory = {
    createBrowser: (client) => {
      const store = {
        client,
        start: vi.fn(),
        dispose: vi.fn(),
        getSnapshot: () => ({ busy }),
        subscribe: (listener: () => void) => {
          listeners.add(listener);
          return () => listeners.delete(listener);
        },
        revoke,
      };
      browsers.push(store);
      return store;
    },
    createComputer: (client, account) => {
      const store = {
        client,
        isDisposed: false,
        start: vi.fn(),
        dispose: vi.fn(() => {
          store.isDisposed = true;
        }),
        pairWithCode,
      };
      computers.push(store);
      links.attach(store, account);
      return store;
    },
  };
  return {
    factory,
    links,
    browsers,
    computers,
    revoke,
    pairWithCode,
    setBusy(next: boolean) {
      busy = next;
      for (const listener of listeners) listener();
    },
  };
}

export function startUrl(next = `${ORIGIN}/auth/native/authorize?request=r1`): string {
  return `${ORIGIN}/auth/native/start?next=${encodeURIComponent(next)}`;
}

export function callback(state: string, code = GOOD_CODE): string {
  return `corvanta://auth/callback?code=${encodeURIComponent(code)}&state=${encodeURIComponent(state)}`;
}

export function grant(overrides: Record<string, unknown> = {}) {
  return {
    token: "tok_live_1",
    account: { id: "acct_1", name: "Ada", email: "ada@example.test" },
    expires: Date.now() + 3_600_000,
    ...overrides,
  };
}

/** A session over the page's own deep-link router, the computer pairing link first as at start-up. */
export function createController(connections: ReturnType<typeof createConnections>, extra: { clearDraft?: () => void } = {}) {
  const links = new DeepLinkRouter();
  links.add(connections.links.take, { launch: true });
  return new SessionController({
    origin: ORIGIN,
    loginSite: ORIGIN,
    connections: connections.factory,
    links,
    clearDraft: extra.clearDraft ?? vi.fn(),
  });
}

export function storedAttempt(services: FakeServices): { state: string; verifier: string; challenge: string; created: number } {
  return JSON.parse(services.store.items.get(ATTEMPT_KEY) ?? "null");
}
