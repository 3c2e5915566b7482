import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CloudClient } from "../cloud/CloudClient";
import { installBridge } from "../platform/core";
import { hangingReply, jsonReply, type HttpCall, type FakeHttp } from "../test/fakeNative";
import { BrowserConnectionStore } from "./BrowserConnectionStore";
import { ComputerConnectionStore } from "./ComputerConnectionStore";
import { INVALID_GRANT } from "./ConnectionStore";
import { ORIGIN, createFakeNative, flush, grantReply, profileReply, statusObject, type FakeNative } from "./testing";


const NOW = Date.parse("2026-12-16T08:00:00.000Z");
const PROFILE = { browser: "/api/coordinator/browser/profile", computer: "/api/coordinator/computer/profile" };
const PAIRINGS = { browser: "/api/coordinator/browser/profile/pairings", computer: "/api/coordinator/computer/profile/pairings" };

let native: FakeNative;
let http: FakeHttp;
let client: CloudClient;

function profileCalls(area: "browser" | "computer") {
  return http.calls.filter((call) => call.path === PROFILE[area]).length;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function computer() {
  const store = new ComputerConnectionStore(client);
  store.start();
  return store;
}

function browser() {
  const store = new BrowserConnectionStore(client);
  store.start();
  return store;
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  native = createFakeNative();
  http = native.http;
  native.on("computer_native_status", () => statusObject());
  native.on("computer_native_pair", () => null);
  native.on("computer_native_disconnect", () => null);
  client = new CloudClient(ORIGIN, "token", () => undefined);
  http.on("GET", PROFILE.browser, { status: 200, body: profileReply("disconnected") });
  http.on("GET", PROFILE.computer, { status: 200, body: profileReply("disconnected") });
});

afterEach(() => {
  vi.useRealTimers();
  installBridge(undefined);
});

describe("polling", () => {
  it("polls only while subscribed, and the first subscriber refreshes at once", async () => {
    const store = browser();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(profileCalls("browser")).toBe(0);
    const stop = store.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(profileCalls("browser")).toBe(1);
    expect(store.getSnapshot()).toMatchObject({ state: "disconnected", available: true });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(profileCalls("browser")).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(profileCalls("browser")).toBe(2);
    store.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(profileCalls("browser")).toBe(3);
  });

  it("keeps polling every 2 s while connecting, also with nobody subscribed", async () => {
    const store = browser();
    http.on("GET", PROFILE.browser, { status: 200, body: profileReply("connecting") });
    const stop = store.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(10_000);
    stop();
    const before = profileCalls("browser");
    await vi.advanceTimersByTimeAsync(6_000);
    expect(profileCalls("browser")).toBe(before + 3);
    http.on("GET", PROFILE.browser, { status: 200, body: profileReply("connected") });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.getSnapshot().state).toBe("connected");
    expect(profileCalls("browser")).toBe(before + 4);
  });

  it("stops polling and forgets everything when disposed", async () => {
    const store = computer();
    store.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getSnapshot().native).not.toBeNull();
    store.dispose();
    expect(store.getSnapshot()).toMatchObject({ state: "unknown", available: false, native: null });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(profileCalls("computer")).toBe(1);
    await expect(store.pair()).rejects.toThrow("Sign in again to manage your computer connection.");
  });
});

describe("refresh", () => {
  it.each([
    ["browser", { available: false }, "My Browser is unavailable on this workspace."],
    ["computer", { available: "true" }, "My Computer is unavailable on this workspace."],
    ["computer", { state: "paused" }, "My Computer is unavailable on this workspace."],
  ] as const)("%s with %j reads as unknown and unavailable", async (area, patch, message) => {
    http.on("GET", PROFILE[area], { status: 200, body: { ...profileReply("connected"), ...patch } });
    const store = area === "browser" ? browser() : computer();
    await store.refresh();
    expect(store.getSnapshot()).toMatchObject({ state: "unknown", error: message, available: false });
  });

  it.each([
    [{ id: "conn_1" }, true],
    [{ id: "conn_1", revokedAt: null }, true],
    [{ id: "conn_1", revokedAt: "2026-12-16T07:00:00.000Z" }, false],
    [{ revokedAt: null }, false],
    [null, false],
  ])("a connection %j makes authorized %s", async (connection, authorized) => {
    http.on("GET", PROFILE.browser, { status: 200, body: profileReply("disconnected", { connection }) });
    const store = browser();
    await store.refresh();
    expect(store.getSnapshot().authorized).toBe(authorized);
  });

  it("reads the native status with permissions refreshed beside the cloud, and on the event without", async () => {
    const store = computer();
    await flush();
    native.on("computer_native_status", () => statusObject({ state: "connected", paired: true, helperProtocolVersion: "6" }));
    await store.refresh();
    expect(native.callsOf("computer_native_status")).toEqual([{ refreshPermissions: true }]);
    expect(store.getSnapshot().native).toMatchObject({ state: "connected", paired: true, helperProtocolVersion: null, platform: "linux" });
    native.on("computer_native_status", () => {
      throw "The companion is not running.";
    });
    native.emit("computer.status.changed");
    await flush();
    expect(native.callsOf("computer_native_status").at(-1)).toEqual({ refreshPermissions: false });
    expect(store.getSnapshot().native).toBeNull();
    store.dispose();
    expect(native.subscribed).toBe(false);
  });

  it("shows a failed check as unknown with its message, keeping what it knew of availability", async () => {
    const store = browser();
    await store.refresh();
    http.on("GET", PROFILE.browser, { status: 500, body: { error: "The coordinator is down." } });
    await store.refresh();
    expect(store.getSnapshot()).toMatchObject({ state: "unknown", error: "The coordinator is down.", available: true });
  });
});

describe("pairing", () => {
  it.each([
    ["browser", grantReply("crvnt1.", NOW + 60_000, 16_001)],
    ["browser", grantReply("crvntc1.", NOW + 60_000)],
    ["computer", grantReply("crvnt1.", NOW + 60_000)],
    ["computer", grantReply("crvntc1.", NOW - 1)],
    ["computer", { pairingCode: "crvntc1.AAAA", expiresAt: "soon" }],
    ["computer", { expiresAt: new Date(NOW + 60_000).toISOString() }],
  ] as const)("%s refuses the grant %j", async (area, grant) => {
    http.on("POST", PAIRINGS[area], { status: 200, body: grant });
    const step = vi.fn(async () => undefined);
    const store = area === "browser" ? browser() : computer();
    const run = area === "browser" ? (store as BrowserConnectionStore).pair(step) : (store as ComputerConnectionStore).pair();
    await expect(run).rejects.toThrow(INVALID_GRANT);
    expect(store.getSnapshot()).toMatchObject({ error: INVALID_GRANT, busy: false, pairing: null });
    expect(step).not.toHaveBeenCalled();
    expect(native.callsOf("computer_native_pair")).toEqual([]);
  });

  it("takes a browser code of exactly 16,000 characters to the pairing step", async () => {
    const grant = grantReply("crvnt1.", NOW + 60_000, 16_000);
    http.on("POST", PAIRINGS.browser, { status: 200, body: grant });
    const step = vi.fn(async () => undefined);
    await browser().pair(step);
    expect(step).toHaveBeenCalledWith(grant.pairingCode);
  });

  it("is not overwritten by a refresh that was in flight when it began", async () => {
    const reply = deferred<Response>();
    http.on("GET", PROFILE.computer, () => reply.promise);
    http.on("POST", PAIRINGS.computer, { status: 200, body: grantReply("crvntc1.", NOW + 600_000) });
    const paired = deferred<null>();
    native.on("computer_native_pair", () => paired.promise);
    const store = computer();
    void store.refresh();
    const pairing = store.pair();
    await flush();
    reply.resolve(jsonReply(200, profileReply("disconnected")));
    await flush();
    expect(store.getSnapshot()).toMatchObject({ state: "connecting", busy: true });
    expect(store.getSnapshot().pairing?.expiresAt).toBe(NOW + 600_000);
    paired.resolve(null);
    await pairing;
    expect(store.getSnapshot()).toMatchObject({ state: "connecting", busy: false, pairing: null });
  });

  it("clears a pairing whose code expired at the next tick, while no refresh gets through", async () => {
    http.on("POST", PAIRINGS.computer, { status: 200, body: grantReply("crvntc1.", NOW + 5_000) });
    native.on("computer_native_pair", () => new Promise(() => undefined));
    const store = computer();
    void store.pair();
    await flush();
    expect(store.getSnapshot().pairing).not.toBeNull();
    await vi.advanceTimersByTimeAsync(4_000);
    expect(store.getSnapshot().pairing).not.toBeNull();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(store.getSnapshot().pairing).toBeNull();
    expect(profileCalls("computer")).toBe(0);
  });

  it("shows a native rejection's text unchanged and marks the pairing failed", async () => {
    http.on("POST", PAIRINGS.computer, { status: 200, body: grantReply("crvntc1.", NOW + 600_000) });
    native.on("computer_native_pair", () => {
      throw "Pairing coordinator origin is invalid.";
    });
    const store = computer();
    await expect(store.pair()).rejects.toThrow("Pairing coordinator origin is invalid.");
    expect(store.getSnapshot()).toMatchObject({ state: "error", error: "Pairing coordinator origin is invalid.", pairing: null, busy: false });
    await expect(store.pairWithCode("crvntc1.x")).rejects.toThrow("Pairing coordinator origin is invalid.");
    expect(store.getSnapshot().state).toBe("error");
  });

  it("pairs a link's code natively without asking the cloud, then reads the status", async () => {
    const store = computer();
    await store.pairWithCode("crvntc1.ABCDEFGHIJKLMNOP");
    expect(native.callsOf("computer_native_pair")).toEqual([{ pairingCode: "crvntc1.ABCDEFGHIJKLMNOP" }]);
    expect(http.calls.filter((call: HttpCall) => call.method === "POST")).toEqual([]);
    expect(native.callsOf("computer_native_status").at(-1)).toEqual({ refreshPermissions: false });
    expect(store.getSnapshot()).toMatchObject({ state: "connecting", busy: false });
  });

  it("refuses a second mutation while one runs", async () => {
    native.on("computer_native_pair", () => new Promise(() => undefined));
    const store = computer();
    void store.pairWithCode("crvntc1.ABCDEFGHIJKLMNOP");
    await expect(store.revoke()).rejects.toThrow("Wait for the computer connection update to finish, then try again.");
  });
});

describe("revoke", () => {
  it.each([[{ revoked: "true" }], [{}], [{ revoked: 1 }]])("is not confirmed by %j and keeps the state", async (reply) => {
    http.on("GET", PROFILE.browser, { status: 200, body: profileReply("connected", { connection: { id: "c1" } }) });
    http.on("POST", "/api/coordinator/browser/revoke-all", { status: 200, body: reply });
    const store = browser();
    await store.refresh();
    await expect(store.revoke()).rejects.toThrow("Browser disconnection was not confirmed. Please retry.");
    expect(store.getSnapshot()).toMatchObject({ state: "connected", authorized: true, busy: false });
  });

  it("disconnects the computer natively first, even when that fails, then revokes in the cloud", async () => {
    native.on("computer_native_disconnect", () => {
      throw "Could not make the HTTP client.";
    });
    http.on("POST", "/api/coordinator/computer/revoke-all", () => {
      expect(native.callsOf("computer_native_disconnect")).toHaveLength(1);
      return jsonReply(200, { revoked: true });
    });
    const store = computer();
    await store.revoke();
    expect(store.getSnapshot()).toMatchObject({ state: "disconnected", authorized: false, error: "" });
    expect(native.callsOf("computer_native_status").at(-1)).toEqual({ refreshPermissions: false });
  });
});

it("keeps waiting requests from hanging the store after it is disposed", async () => {
  http.on("GET", PROFILE.browser, hangingReply);
  const store = browser();
  const refresh = store.refresh();
  store.dispose();
  await refresh;
  expect(store.getSnapshot().state).toBe("unknown");
});
