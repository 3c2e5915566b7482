import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { AuthContext } from "../auth/context";
import { authValue } from "../auth/testing";
import type { AuthValue } from "../auth/types";
import { CloudClient } from "../cloud/CloudClient";
import { installBridge } from "../platform/core";
import { type FakeHttp } from "../test/fakeNative";
import { BrowserConnectionStore } from "./BrowserConnectionStore";
import { MyBrowserCard } from "./MyBrowserCard";
import { ORIGIN, createFakeNative, flush, grantReply, profileReply, type FakeNative } from "./testing";


const NOW = Date.parse("2026-12-16T08:00:00.000Z");
const PROFILE = "/api/coordinator/browser/profile";
const P1 = { id: "p-one", label: "Chrome profile · le-one" };
const P2 = { id: "p-two", label: "Chrome profile · le-two" };

let native: FakeNative;
let http: FakeHttp;
let store: BrowserConnectionStore;

function auth(overrides: Partial<AuthValue> = {}): AuthValue {
  const client = new CloudClient(ORIGIN, "tok", vi.fn());
  store = new BrowserConnectionStore(client);
  store.start();
  return authValue({
    session: { token: "tok", account: { id: "acct_1" }, expires: NOW + 3_600_000 },
    client,
    browser: store,
    ...overrides,
  });
}

async function show(value: AuthValue) {
  render(
    <AuthContext.Provider value={value}>
      <MyBrowserCard />
    </AuthContext.Provider>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
  await act(() => flush());
}

async function settle(ms = 0) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await act(() => flush());
}

const toggle = () => screen.getByRole("switch", { name: "My Browser" });

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  native = createFakeNative();
  http = native.http;
  http.on("GET", PROFILE, { status: 200, body: profileReply("disconnected") });
  http.on("POST", "/api/coordinator/browser/profile/pairings", { status: 200, body: grantReply("crvnt1.", NOW + 600_000) });
  http.on("POST", "/api/coordinator/browser/revoke-all", { status: 200, body: { revoked: true } });
  native.on("browser_native_profiles", () => [P1, P2]);
  native.on("browser_native_pair", () => null);
});

afterEach(() => {
  store?.dispose();
  vi.useRealTimers();
  installBridge(undefined);
});

it("is switched off and disabled while signed out", async () => {
  await show({ ...auth(), session: null, client: null, browser: null });
  expect(toggle()).toBeDisabled();
  expect(toggle()).toHaveAttribute("aria-checked", "false");
  expect(screen.getByRole("status")).toHaveTextContent("Status unavailable");
  expect(toggle()).toHaveAccessibleDescription(
    "Let your Corvanta cloud tasks read pages, click, type, and upload files in your signed-in Chrome. Switch off to revoke access.",
  );
});

it("cannot be switched on where the workspace does not offer it", async () => {
  http.on("GET", PROFILE, { status: 200, body: { ...profileReply("disconnected"), available: false } });
  await show(auth());
  expect(toggle()).toBeDisabled();
  expect(screen.getByRole("alert")).toHaveTextContent("My Browser is unavailable on this workspace.");
});

it("switched on, offers the two profiles found and pairs the one chosen", async () => {
  await show(auth());
  expect(screen.getByText("Switch on to connect automatically. Keep Chrome open with the Corvanta My Browser extension enabled.")).toBeInTheDocument();
  fireEvent.click(toggle());
  await settle();
  expect(screen.getByRole("status")).toHaveTextContent("Finding and connecting Chrome…");
  expect(toggle()).toBeDisabled();
  await settle(1_000);
  const chooser = screen.getByRole("combobox", { name: "Chrome profile" });
  expect(chooser).toHaveValue(P1.id);
  expect(screen.getByText("Choose your Chrome profile")).toBeInTheDocument();
  expect(screen.getByText("This choice will be remembered. The profile identifier is shown in the extension popup.")).toBeInTheDocument();
  fireEvent.change(chooser, { target: { value: P2.id } });
  http.on("GET", PROFILE, { status: 200, body: profileReply("connected", { connection: { id: "b1" } }) });
  fireEvent.click(screen.getByRole("button", { name: "Connect Chrome" }));
  await settle();
  expect(native.callsOf("browser_native_pair").map((call) => call.profileId)).toEqual([P2.id]);
  expect(screen.queryByRole("combobox")).toBeNull();
  expect(screen.getByRole("status")).toHaveTextContent("Chrome connected");
  expect(toggle()).toHaveAttribute("aria-checked", "true");
  expect(screen.getByText("Ready for browser tasks with Ternix. Keep Chrome and your computer awake.")).toBeInTheDocument();
});

it("switched off, revokes the browser in the cloud", async () => {
  http.on("GET", PROFILE, { status: 200, body: profileReply("connected", { connection: { id: "b1" } }) });
  await show(auth());
  expect(toggle()).toHaveAttribute("aria-checked", "true");
  fireEvent.click(toggle());
  await settle();
  expect(http.calls.filter((call) => call.path === "/api/coordinator/browser/revoke-all")).toHaveLength(1);
  expect(toggle()).toHaveAttribute("aria-checked", "false");
  expect(screen.getByRole("status")).toHaveTextContent("Not connected");
});

it("shows a failed connect with a way to try again", async () => {
  native.on("browser_native_profiles", () => [P1]);
  native.on("browser_native_pair", () => {
    throw "Chrome did not answer the pairing request.";
  });
  await show(auth());
  fireEvent.click(toggle());
  await settle(1_000);
  expect(screen.getByRole("alert")).toHaveTextContent("Chrome did not answer the pairing request.");
  expect(screen.getByRole("status")).toHaveTextContent("Connection needs attention");
  native.on("browser_native_pair", () => null);
  fireEvent.click(screen.getByRole("button", { name: "Try connecting again" }));
  await settle(1_000);
  expect(native.callsOf("browser_native_pair")).toHaveLength(2);
  expect(screen.queryByRole("alert")).toBeNull();
});
