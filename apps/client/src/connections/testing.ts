// Shared set-up of the connection tests: a fake native bridge with scripted commands and events.
import { vi } from "vitest";
import { installBridge, type NativeBridge } from "../platform/core";

type Handler = (args: Record<string, unknown>) => unknown;

export const ORIGIN = "http://127.0.0.1:8787";

const realImmediate = globalThis.setImmediate;

/** Lets pending promises and module loads settle without moving the fake clock. */
export async function flush(rounds = 30): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((resolve) => realImmediate(resolve));
}

export function createFakeNative() {
  const handlers = new Map<string, Handler>();
  const callbacks = new Map<number, (payload: unknown) => void>();
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const listening = new Map<string, number>();
  let nextId = 1;
  const bridge: NativeBridge = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      if (cmd === "plugin:event|listen") {
        listening.set(args.event as string, args.handler as number);
        return nextId++;
      }
      if (cmd === "plugin:event|unlisten") return null;
      const handler = handlers.get(cmd);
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
  return {
    calls,
    on(cmd: string, handler: Handler) {
      handlers.set(cmd, handler);
    },
    callsOf(cmd: string) {
      return calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
    emit(event: string, payload: unknown = {}) {
      const id = listening.get(event);
      const callback = id === undefined ? undefined : callbacks.get(id);
      callback?.({ event, id: 1, payload });
    },
    get subscribed() {
      return [...listening.values()].some((id) => callbacks.has(id));
    },
  };
}

export type FakeNative = ReturnType<typeof createFakeNative>;

/** A status object as the companion sends it. */
export function statusObject(overrides: Record<string, unknown> = {}) {
  return {
    approvals: [],
    error: null,
    executorVersion: "0.5.1",
    helperProtocolVersion: 6,
    paired: false,
    permissions: { accessibility: true, screenRecording: true },
    platform: "linux",
    state: "disconnected",
    ...overrides,
  };
}

export function profileReply(state: string, extra: Record<string, unknown> = {}) {
  return { state, available: true, error: "", connection: null, ...extra };
}

export function grantReply(prefix: string, expiresAt: number, length = 40) {
  return { pairingCode: prefix + "A".repeat(length - prefix.length), expiresAt: new Date(expiresAt).toISOString() };
}
