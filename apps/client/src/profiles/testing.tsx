// Shared set-up of the profile tests: a signed-in client over a scripted HTTP service.
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { AuthContext } from "../auth/context";
import { flush } from "../auth/testing";
import type { AuthValue } from "../auth/types";
import { CloudClient } from "../cloud/CloudClient";

export function signedIn(): AuthValue {
  const session = { token: "t", account: { id: "a" }, expires: Date.now() + 60_000 };
  const client = new CloudClient("http://127.0.0.1:8787", "t", vi.fn());
  return { session, client, browser: null, computer: null, busy: false, waitingForBrowser: false, error: "", signIn: vi.fn(), signOut: vi.fn(), cancel: vi.fn() };
}

/** Renders what the session's client is handed to, inside that session. */
export async function renderSignedIn(ui: (client: CloudClient) => ReactNode) {
  const value = signedIn();
  const view = render(<AuthContext.Provider value={value}>{ui(value.client!)}</AuthContext.Provider>);
  await act(() => flush());
  return view;
}

export const business = (contentMd: string, id?: string) => ({
  businessContext: id === undefined ? { contentMd } : { contentMd, revision: { id } },
});
