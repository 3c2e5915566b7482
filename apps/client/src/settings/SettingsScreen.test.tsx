import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AuthContext } from "../auth/context";
import type { AuthValue } from "../auth/types";
import { CloudClient } from "../cloud/CloudClient";
import { SettingsScreen } from "./SettingsScreen";

function auth(signedIn: boolean, overrides: Partial<AuthValue> = {}): AuthValue {
  const session = signedIn ? { token: "t", account: { id: "a", name: "Ada", email: "ada@example.test" }, expires: Date.now() + 60_000 } : null;
  const client = signedIn ? new CloudClient("http://127.0.0.1:8787", "t", vi.fn()) : null;
  return { session, client, browser: null, computer: null, busy: false, waitingForBrowser: false, error: "", signIn: vi.fn(), signOut: vi.fn(), cancel: vi.fn(), ...overrides };
}

function show(value: AuthValue, change = vi.fn()) {
  render(
    <AuthContext.Provider value={value}>
      <SettingsScreen theme="dark" change={change} />
    </AuthContext.Provider>,
  );
  return change;
}

describe("SettingsScreen", () => {
  it("presses the current theme and changes it", () => {
    const change = show(auth(false));
    expect(screen.getByRole("button", { name: "Dark" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Light" })).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(screen.getByRole("button", { name: "Light" }));
    expect(change).toHaveBeenCalledWith("light");
  });

  it("links signed in to the profiles and billing, and signs out", () => {
    const value = auth(true);
    show(value);
    expect(screen.getByText("Ada")).toBeInTheDocument();
    expect(screen.getByText("ada@example.test")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: /^Business Profile/ })).toHaveAttribute("href", "#/settings/business-profile");
    expect(screen.getByRole("link", { name: /^About You/ })).toHaveAttribute("href", "#/settings/about-you");
    expect(screen.getByRole("link", { name: /^Usage & Billing/ })).toHaveAttribute("href", "#/settings/billing");
    fireEvent.click(screen.getByRole("button", { name: "Sign out of this device" }));
    expect(value.signOut).toHaveBeenCalled();
  });

  it("offers sign-in without the personalization links when signed out", () => {
    const value = auth(false, { busy: true });
    show(value);
    expect(screen.getByText("Your Corvanta account")).toBeInTheDocument();
    expect(screen.getByText("Sign in with the account you use on the web.")).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Personalization & usage" })).toBeNull();
    expect(screen.getByRole("button", { name: "Continue with Corvanta" })).toBeDisabled();
    expect(screen.getByText("Corvanta · Desktop & mobile preview · 0.1.0")).toBeInTheDocument();
  });
});
