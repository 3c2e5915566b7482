import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { CloudClient } from "../cloud/CloudClient";
import { installBridge } from "../platform/core";
import { type FakeHttp } from "../test/fakeNative";
import { BrowserConnectFlow, rememberKey } from "./BrowserConnectFlow";
import { BrowserConnectionStore } from "./BrowserConnectionStore";
import { SEARCH_FAILED } from "./chromeProfiles";
import { ORIGIN, createFakeNative, flush, grantReply, profileReply, type FakeNative } from "./testing";


const NOW = Date.parse("2026-12-16T08:00:00.000Z");
const P1 = { id: "profile-one", label: "Chrome profile · le-one" };
const P2 = { id: "profile-two", label: "Chrome profile · le-two" };
const KEY = rememberKey(ORIGIN, "acct_1");

let native: FakeNative;
let http: FakeHttp;
let store: BrowserConnectionStore | null;
let flow: BrowserConnectFlow;
let answers: unknown[][];
let asked: Array<{ launch: unknown; at: number }>;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  native = createFakeNative();
  http = native.http;
  http.on("POST", "/api/coordinator/browser/profile/pairings", { status: 200, body: grantReply("crvnt1.", NOW + 600_000) });
  http.on("GET", "/api/coordinator/browser/profile", { status: 200, body: profileReply("connected") });
  answers = [];
  asked = [];
  native.on("browser_native_profiles", (args) => {
    asked.push({ launch: args.launch, at: Date.now() });
    return answers.length > 1 ? answers.shift() : (answers[0] ?? []);
  });
  native.on("browser_native_pair", () => null);
  store = new BrowserConnectionStore(new CloudClient(ORIGIN, "token", () => undefined));
  flow = new BrowserConnectFlow({ store: () => store, sessionBusy: () => false, accountId: () => "acct_1" });
});

afterEach(() => {
  vi.useRealTimers();
  installBridge(undefined);
});

async function run(profileId?: string) {
  const done = flow.connectBrowser(profileId);
  await vi.runAllTimersAsync();
  await done;
}

it("starts Chrome once and takes a list that is still there a second later", async () => {
  answers = [[], [], [P1], [], [], [P1], [P1]];
  await run();
  expect(asked.map((call) => call.launch)).toEqual([true, false, false, false, false, false, false]);
  // The first list vanished within its second, so the search went on.
  expect(asked[3].at - asked[2].at).toBe(1_000);
  expect(asked[6].at - asked[5].at).toBe(1_000);
  expect(asked[1].at - asked[0].at).toBe(500);
  expect(native.callsOf("browser_native_pair")).toEqual([{ profileId: P1.id, pairingCode: grantReply("crvnt1.", 0).pairingCode }]);
  expect(localStorage.getItem(KEY)).toBe(P1.id);
  expect(flow.getSnapshot()).toMatchObject({ connecting: false, error: "", choices: [] });
});

it("offers a choice of two with the first chosen, then remembers the one paired", async () => {
  answers = [[P1, P2]];
  await run();
  expect(native.callsOf("browser_native_pair")).toEqual([]);
  expect(flow.getSnapshot()).toMatchObject({ connecting: false, choices: [P1, P2], chosen: P1.id });
  await run(P2.id);
  expect(native.callsOf("browser_native_pair").map((call) => call.profileId)).toEqual([P2.id]);
  expect(flow.getSnapshot().choices).toEqual([]);
  await run();
  expect(native.callsOf("browser_native_pair").map((call) => call.profileId)).toEqual([P2.id, P2.id]);
});

it("pairs the remembered profile among two without asking", async () => {
  localStorage.setItem(KEY, P2.id);
  answers = [[P1, P2]];
  await run();
  expect(native.callsOf("browser_native_pair").map((call) => call.profileId)).toEqual([P2.id]);
  expect(flow.getSnapshot().choices).toEqual([]);
});

it("gives up after 70 rounds without a connected profile", async () => {
  await run();
  expect(asked).toHaveLength(70);
  expect(asked.filter((call) => call.launch === true)).toHaveLength(1);
  expect(flow.getSnapshot()).toMatchObject({ connecting: false, error: SEARCH_FAILED });
});

it.each([
  ["browser_native_profiles", "Open Google Chrome and try again."],
  ["browser_native_pair", "Chrome did not answer the pairing request."],
])("shows a rejection of %s unchanged", async (cmd, text) => {
  answers = [[P1]];
  native.on(cmd, () => {
    throw text;
  });
  await run();
  expect(flow.getSnapshot().error).toBe(text);
  if (cmd === "browser_native_pair") expect(store!.getSnapshot()).toMatchObject({ state: "error", error: text });
  expect(localStorage.getItem(KEY)).toBeNull();
});

it("drops a search cancelled by leaving the card", async () => {
  answers = [[], [P1]];
  const done = flow.connectBrowser();
  await vi.advanceTimersByTimeAsync(700);
  flow.abort();
  await vi.runAllTimersAsync();
  await done;
  expect(native.callsOf("browser_native_pair")).toEqual([]);
  expect(flow.getSnapshot()).toMatchObject({ connecting: false, error: "" });
});

it("needs a session to pair, and runs once at a time", async () => {
  store = null;
  await run(P1.id);
  expect(flow.getSnapshot().error).toBe("Sign in to connect Chrome.");
  flow.reset();
  expect(flow.getSnapshot().error).toBe("");

  store = new BrowserConnectionStore(new CloudClient(ORIGIN, "token", () => undefined));
  answers = [[]];
  const first = flow.connectBrowser();
  await flush();
  void flow.connectBrowser();
  await flush();
  expect(asked.filter((call) => call.launch === true)).toHaveLength(1);
  flow.abort();
  await vi.runAllTimersAsync();
  await first;
});
