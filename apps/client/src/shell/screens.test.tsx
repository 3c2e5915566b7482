// The screens other than the start screen are modules of their own: none loads with the page, all
// of them load once it is idle, and moving to one after that loads nothing more.
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authValue, flush } from "../auth/testing";
import type { AuthValue } from "../auth/types";
import { AuthContext } from "../auth/context";
import { CloudClient } from "../cloud/CloudClient";
import { createFakeNative } from "../test/fakeNative";
import { AppShell } from "./AppShell";
import { whenIdle } from "./screens";

// Each screen's module notes when its load starts and ends; a module loads once.
const { started, loaded, load } = vi.hoisted(() => {
  const started: string[] = [];
  const loaded: string[] = [];
  return {
    started,
    loaded,
    load: async <T,>(name: string, original: () => Promise<T>): Promise<T> => {
      started.push(name);
      const module = await original();
      loaded.push(name);
      return module;
    },
  };
});
vi.mock("../tasks/TaskList", (original) => load("tasks", original));
vi.mock("../conversation/ConversationScreen", (original) => load("conversation", original));
vi.mock("../schedules/ScheduledScreen", (original) => load("scheduled", original));
vi.mock("../customize/CustomizePage", (original) => load("customize", original));
vi.mock("../settings/SettingsScreen", (original) => load("settings", original));
vi.mock("../profiles/ProfilePage", (original) => load("profile", original));
vi.mock("../billing/BillingRoute", (original) => load("billing", original));

const realTimeout = globalThis.setTimeout;
const SCREENS = ["billing", "conversation", "customize", "profile", "scheduled", "settings", "tasks"];
const ORIGIN = "http://127.0.0.1:8787";

function signedIn(): AuthValue {
  return authValue({
    session: { token: "t", account: { id: "a1", name: "ada" }, expires: Date.now() + 60_000 },
    client: new CloudClient(ORIGIN, "t", vi.fn()),
  });
}

async function go(hash: string) {
  window.location.hash = hash;
  await act(() => vi.advanceTimersByTimeAsync(1));
  await act(() => flush());
  await act(() => vi.advanceTimersByTimeAsync(1000));
  await act(() => flush());
}

beforeEach(() => {
  vi.spyOn(window, "scrollTo").mockImplementation(() => undefined);
  const http = createFakeNative().http;
  http.on("GET", "/api/coordinator/jobs", { status: 200, body: { jobs: [] } });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the screens' modules", () => {
  // The file's modules are its own, so no screen has been loaded before this test.
  it("load when the page is idle, and moving to a screen then loads nothing more", async () => {
    let idle: (() => void) | undefined;
    vi.useFakeTimers();
    vi.stubGlobal("requestIdleCallback", (callback: () => void) => ((idle = callback), 7));
    vi.stubGlobal("cancelIdleCallback", vi.fn());
    window.location.hash = "";
    await act(() => vi.advanceTimersByTimeAsync(1));
    render(
      <AuthContext.Provider value={signedIn()}>
        <AppShell />
      </AuthContext.Provider>,
    );
    await act(() => flush());
    expect(screen.getByRole("heading", { name: "What can I grow for you?" })).toBeInTheDocument();
    expect(started).toEqual([]);
    expect(idle).toBeTypeOf("function");

    await act(async () => {
      idle!();
      // The modules are compiled on first import here, which takes real time.
      for (let round = 0; round < 1_000 && loaded.length < SCREENS.length; round++) {
        await new Promise((resolve) => realTimeout(resolve, 10));
      }
      await flush();
    });
    expect([...loaded].sort()).toEqual(SCREENS);

    for (const [hash, heading] of [
      ["#/customize", "Customize"],
      ["#/settings", "Your workspace"],
      ["#/settings/business-profile", "Business Profile"],
    ]) {
      await go(hash);
      expect(screen.getByRole("heading", { level: 1, name: heading })).toBeInTheDocument();
    }
    expect(started).toHaveLength(SCREENS.length);
  });
});

describe("whenIdle", () => {
  it("waits for the engine's idle callback, and its cancellation cancels that", () => {
    const callback = vi.fn();
    const request = vi.fn((_run: () => void) => 7);
    const cancel = vi.fn();
    vi.stubGlobal("requestIdleCallback", request);
    vi.stubGlobal("cancelIdleCallback", cancel);
    const stop = whenIdle(callback);
    expect(request).toHaveBeenCalledTimes(1);
    expect(callback).not.toHaveBeenCalled();
    request.mock.calls[0][0]();
    expect(callback).toHaveBeenCalledTimes(1);
    stop();
    expect(cancel).toHaveBeenCalledWith(7);
  });

  it.each([
    ["runs a second after the start where the engine has no idle callback", false, 1],
    ["runs never once cancelled", true, 0],
  ])("%s", (_name, cancelled, calls) => {
    vi.useFakeTimers();
    vi.stubGlobal("requestIdleCallback", undefined);
    const callback = vi.fn();
    const stop = whenIdle(callback);
    vi.advanceTimersByTime(999);
    expect(callback).not.toHaveBeenCalled();
    if (cancelled) stop();
    vi.advanceTimersByTime(1);
    expect(callback).toHaveBeenCalledTimes(calls);
  });
});
