// Shared set-up of the connection tests: replies of the cloud and of the companion.
export { createFakeNative, type FakeNative } from "../test/fakeNative";

export const ORIGIN = "http://127.0.0.1:8787";

const realImmediate = globalThis.setImmediate;

/** Lets pending promises and module loads settle without moving the fake clock. */
export async function flush(rounds = 30): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((resolve) => realImmediate(resolve));
}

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
