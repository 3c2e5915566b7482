// Shared set-up of the Customize tests: a signed-in session over the scripted HTTP service.
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { AuthContext } from "../auth/context";
import type { CloudClient } from "../cloud/CloudClient";
import { flush } from "../auth/testing";
import { signedIn } from "../tasks/testing";

export const API = "/api/coordinator";

/** Renders what the session's client is handed to, inside that session. */
export async function renderSignedIn(ui: (client: CloudClient) => ReactNode) {
  const value = signedIn();
  const view = render(<AuthContext.Provider value={value}>{ui(value.client!)}</AuthContext.Provider>);
  await act(() => flush());
  return view;
}

export async function settle(): Promise<void> {
  await act(() => flush());
}
