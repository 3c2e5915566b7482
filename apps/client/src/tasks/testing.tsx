// Shared set-up of the composer tests: a signed-in session over the fake HTTP service.
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { AuthContext } from "../auth/context";
import { authValue, flush } from "../auth/testing";
import type { BrowserConnection } from "../auth/connections";
import type { AuthValue } from "../auth/types";
import { CloudClient } from "../cloud/CloudClient";
import type { FakeHttp } from "../test/fakeNative";

export const ORIGIN = "http://127.0.0.1:8787";

export { authValue };

export function signedIn(overrides: Partial<AuthValue> = {}): AuthValue {
  const client = new CloudClient(ORIGIN, "tok", vi.fn());
  return authValue({ session: { token: "tok", account: { id: "acct_1" }, expires: Date.now() + 60_000 }, client, ...overrides });
}

/** A My Browser store that only reports a state. */
export function fakeBrowser(state: string): BrowserConnection {
  return {
    start: vi.fn(),
    dispose: vi.fn(),
    getSnapshot: () => ({ busy: false, state }) as { busy: boolean },
    subscribe: vi.fn(() => () => undefined),
    revoke: vi.fn(async () => undefined),
  };
}

export function agentRoutes(fake: FakeHttp, models: unknown[] = []): void {
  fake.on("GET", "/api/coordinator/connectors", { status: 200, body: { connectors: [] } });
  fake.on("GET", "/api/coordinator/harnesses/ternix/models", { status: 200, body: { models } });
}

export async function renderWith(value: AuthValue, node: ReactNode) {
  const view = render(<AuthContext.Provider value={value}>{node}</AuthContext.Provider>);
  await act(() => flush());
  return {
    ...view,
    rerenderWith(next: AuthValue, nextNode: ReactNode) {
      view.rerender(<AuthContext.Provider value={next}>{nextNode}</AuthContext.Provider>);
    },
  };
}
