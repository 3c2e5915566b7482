import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { AuthContext } from "../auth/context";
import { authValue } from "../auth/testing";
import { CloudClient } from "../cloud/CloudClient";
import { installBridge } from "../platform/core";
import { jsonReply, type FakeHttp } from "../test/fakeNative";
import { ComputerConnectionStore } from "./ComputerConnectionStore";
import { MyComputerCard } from "./MyComputerCard";
import { ORIGIN, createFakeNative, flush, grantReply, profileReply, statusObject, type FakeNative } from "./testing";

import "../platform/opener";

const NOW = Date.parse("2026-12-16T08:00:00.000Z");
const PROFILE = "/api/coordinator/computer/profile";
const CONNECTED = profileReply("connected", { connection: { id: "c1" } });

let native: FakeNative;
let http: FakeHttp;
let store: ComputerConnectionStore;

async function show() {
  const client = new CloudClient(ORIGIN, "tok", vi.fn());
  store = new ComputerConnectionStore(client);
  store.start();
  const value = authValue({
    session: { token: "tok", account: { id: "acct_1" }, expires: NOW + 3_600_000 },
    client,
    computer: store,
  });
  render(
    <AuthContext.Provider value={value}>
      <MyComputerCard />
    </AuthContext.Provider>,
  );
  await settle();
}

async function settle() {
  await act(() => vi.advanceTimersByTimeAsync(0));
  await act(() => flush());
}

const toggle = () => screen.getByRole("switch", { name: "My Computer" });

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  native = createFakeNative();
  http = native.http;
  http.on("GET", PROFILE, { status: 200, body: profileReply("disconnected") });
  http.on("POST", "/api/coordinator/computer/profile/pairings", { status: 200, body: grantReply("crvntc1.", NOW + 600_000) });
  native.on("computer_native_status", () => statusObject());
  native.on("computer_native_pair", () => null);
  native.on("computer_native_disconnect", () => null);
  native.on("plugin:opener|open_url", () => null);
});

afterEach(() => {
  store?.dispose();
  vi.useRealTimers();
  installBridge(undefined);
});

it("on macOS names only the permission that was refused, and opens its settings pane", async () => {
  native.on("computer_native_status", () =>
    statusObject({ platform: "macos", permissions: { screenRecording: false, accessibility: null } }),
  );
  await show();
  expect(
    screen.getByText(
      "macOS has not granted Corvanta Screen Recording. Tasks cannot see or control apps until you enable it under System Settings › Privacy & Security.",
    ),
  ).toBeInTheDocument();
  expect(screen.queryByRole("button", { name: "Open Accessibility settings" })).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Open Screen Recording settings" }));
  await settle();
  expect(native.callsOf("plugin:opener|open_url")).toEqual([
    { url: "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture" },
  ]);
  native.on("plugin:opener|open_url", () => {
    throw "No application handles this address.";
  });
  fireEvent.click(screen.getByRole("button", { name: "Open Screen Recording settings" }));
  await settle();
  expect(screen.getByRole("alert")).toHaveTextContent("Open System Settings › Privacy & Security › Screen Recording and enable Corvanta.");
});

const X11 = "Use an X11 session: Corvanta sees apps only on X11, or through XWayland under Wayland.";
const ATSPI = "Turn on accessibility: the AT-SPI bus must answer and toolkit accessibility be enabled.";

it.each([
  [{ screenRecording: false, accessibility: true }, [X11]],
  [{ screenRecording: null, accessibility: false }, [ATSPI]],
  [{ screenRecording: false, accessibility: false }, [X11, ATSPI]],
])("on Linux says what the session lacks, %o, and links nowhere", async (permissions, sentences) => {
  native.on("computer_native_status", () => statusObject({ platform: "linux", permissions }));
  await show();
  expect(screen.getByText("Tasks cannot see or control apps on this computer yet.")).toBeInTheDocument();
  for (const sentence of sentences) expect(screen.getByText(sentence)).toBeInTheDocument();
  expect(screen.queryByText(X11) !== null).toBe(sentences.includes(X11));
  expect(screen.queryByText(ATSPI) !== null).toBe(sentences.includes(ATSPI));
  expect(screen.queryByText(/System Settings|Screen Recording/)).toBeNull();
  expect(screen.queryByRole("button", { name: /settings/ })).toBeNull();
  expect(native.callsOf("plugin:opener|open_url")).toEqual([]);
});

it("on Linux with nothing refused shows no permission sentence", async () => {
  native.on("computer_native_status", () => statusObject({ platform: "linux", permissions: { screenRecording: null, accessibility: true } }));
  await show();
  expect(screen.queryByText("Tasks cannot see or control apps on this computer yet.")).toBeNull();
});

it.each([
  ["linux", 6, "This computer is connected", "Ready for computer tasks with Ternix. Keep Corvanta open and this computer awake. Helper 0.5.1 (protocol 6) on linux."],
  ["linux", null, "This computer is connected", "Ready for computer tasks with Ternix. Keep Corvanta open and this computer awake."],
  ["macos", 6, "This Mac is connected", "Ready for computer tasks with Ternix. Keep Corvanta open and this Mac awake. Helper 0.5.1 (protocol 6) on macos."],
])("connected on %s with helper protocol %s says so", async (platform, helperProtocolVersion, state, sentence) => {
  http.on("GET", PROFILE, { status: 200, body: CONNECTED });
  native.on("computer_native_status", () => statusObject({ state: "connected", paired: true, platform, helperProtocolVersion }));
  await show();
  expect(screen.getByRole("status")).toHaveTextContent(state);
  expect(screen.getByText(sentence)).toBeInTheDocument();
  expect(toggle()).toHaveAttribute("aria-checked", "true");
});

it.each([
  [
    "linux",
    "Let your Corvanta cloud tasks see and control apps on this computer. They move this computer's pointer and type where its keyboard focus is, so leave the apps they work in to them until they finish. Apps can be controlled without per-app prompts while this is on. Switch off to revoke access.",
    "Switch on to connect this computer. Corvanta needs accessibility turned on and an X11 or XWayland session; the card says what is missing until both are in place.",
  ],
  [
    "macos",
    "Let your Corvanta cloud tasks see and control apps on this Mac in the background. They use their own pointer, never take over your keyboard or the window you are working in. Apps can be controlled without per-app prompts while this is on. Switch off to revoke access.",
    "Switch on to connect this Mac. macOS asks for Screen Recording and Accessibility for Corvanta the first time; the card links to both panes until they are granted.",
  ],
])("not connected on %s says how tasks control its apps and what connecting needs", async (platform, description, hint) => {
  native.on("computer_native_status", () => statusObject({ platform }));
  await show();
  expect(screen.getByText(description)).toBeInTheDocument();
  expect(screen.getByText(hint)).toBeInTheDocument();
});

it("switched on, pairs; a native refusal shows unchanged with a way to try again", async () => {
  await show();
  expect(screen.getByText(/^Switch on to connect this computer\. Corvanta needs accessibility/)).toBeInTheDocument();
  native.on("computer_native_pair", () => {
    throw "Cannot reach the Corvanta relay.";
  });
  fireEvent.click(toggle());
  await settle();
  expect(native.callsOf("computer_native_pair")).toEqual([{ pairingCode: grantReply("crvntc1.", 0).pairingCode }]);
  expect(screen.getByRole("alert")).toHaveTextContent("Cannot reach the Corvanta relay.");
  expect(screen.getByRole("status")).toHaveTextContent("Connection needs attention");
  native.on("computer_native_pair", () => null);
  fireEvent.click(screen.getByRole("button", { name: "Try connecting again" }));
  await settle();
  expect(native.callsOf("computer_native_pair")).toHaveLength(2);
  expect(screen.getByRole("status")).toHaveTextContent("Connecting this computer…");
  expect(toggle()).toHaveAttribute("aria-checked", "true");
});

it("switched off while connected, disconnects natively and then revokes in the cloud", async () => {
  http.on("GET", PROFILE, { status: 200, body: CONNECTED });
  const order: string[] = [];
  native.on("computer_native_disconnect", () => {
    order.push("native");
    return null;
  });
  http.on("POST", "/api/coordinator/computer/revoke-all", () => {
    order.push("cloud");
    return jsonReply(200, { revoked: true });
  });
  await show();
  fireEvent.click(toggle());
  await settle();
  expect(order).toEqual(["native", "cloud"]);
  expect(toggle()).toHaveAttribute("aria-checked", "false");
  expect(screen.getByRole("status")).toHaveTextContent("Not connected");
});
