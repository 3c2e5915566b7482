// Shared set-up of the Customize tests: a signed-in session over the scripted HTTP service.
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { AuthContext } from "../auth/context";
import { flush } from "../auth/testing";
import { signedIn } from "../tasks/testing";

export const API = "/api/coordinator";

export async function renderSignedIn(ui: ReactNode) {
  const view = render(<AuthContext.Provider value={signedIn()}>{ui}</AuthContext.Provider>);
  await act(() => flush());
  return view;
}

export async function settle(): Promise<void> {
  await act(() => flush());
}
