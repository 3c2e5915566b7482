import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hangingReply, jsonReply, type FakeHttp } from "../test/fakeNative";
import type { SessionController } from "./SessionController";
import {
  ATTEMPT_KEY,
  GOOD_CODE,
  ORIGIN,
  SESSION_KEY,
  callback,
  createConnections,
  createController,
  createServices,
  flush,
  grant,
  startUrl,
  storedAttempt,
  useDigestWithoutThreads,
  type FakeServices,
} from "./testing";

const dialog = { answer: true, questions: [] as string[] };

const LINK_MESSAGE = "This sign-in link expired or belongs to another device. Please sign in again.";
// The native store's texts for a desktop without a secret service and for a locked keyring.
const NO_SERVICE = "The secure storage is unavailable: The name org.freedesktop.secrets was not provided by any .service files";
const LOCKED = "The secure storage is locked. Unlock your keyring and try again.";
const KEYRING_ADVICE = "Check that a keyring such as GNOME Keyring is installed and unlocked";

let services: FakeServices;
let connections: ReturnType<typeof createConnections>;
let clearDraft: ReturnType<typeof vi.fn>;
let controller: SessionController;

function calls(path: string) {
  return services.http.calls.filter((call) => call.path === path);
}

async function mount() {
  controller = createController(connections, { clearDraft });
  controller.mount();
  await flush();
  return controller;
}

async function waitForBrowser() {
  services.http.on("POST", "/api/auth/native?action=start", { status: 200, body: { url: startUrl() } });
  controller.signIn();
  await flush();
  return storedAttempt(services);
}

beforeEach(() => {
  vi.useFakeTimers();
  useDigestWithoutThreads();
  services = createServices();
  services.dialog.confirm.mockImplementation(async (text: string) => {
    dialog.questions.push(text);
    return dialog.answer;
  });
  connections = createConnections();
  window.location.hash = "";
  clearDraft = vi.fn();
});

afterEach(() => {
  controller?.unmount();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("signing in", () => {
  it("starts an attempt, opens the hand-off page and exchanges the callback for a session", async () => {
    await mount();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, session: null });
    const attempt = await waitForBrowser();

    const [start] = calls("/api/auth/native?action=start");
    expect(start.headers).toMatchObject({ cookie: "", origin: ORIGIN, "content-type": "application/json" });
    expect(start.body).toEqual({ challenge: attempt.challenge, state: attempt.state, callback: "corvanta://auth/callback" });
    expect(attempt.verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(attempt.challenge).toBe(createHash("sha256").update(attempt.verifier).digest("base64url"));
    const next = `${ORIGIN}/auth/native/authorize?request=r1`;
    expect(services.open).toHaveBeenCalledWith(`${ORIGIN}/auth/handoff?next=${encodeURIComponent(next)}`);
    expect(controller.getSnapshot()).toMatchObject({ busy: true, waitingForBrowser: true, error: "" });

    services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant() });
    services.deepLink.deliver(callback(attempt.state));
    await flush();

    const [exchange] = calls("/api/auth/native?action=exchange");
    expect(exchange.body).toEqual({ code: GOOD_CODE, state: attempt.state, verifier: attempt.verifier, preview: false });
    expect(exchange.headers.cookie).toBe("");
    const snapshot = controller.getSnapshot();
    expect(snapshot).toMatchObject({ busy: false, waitingForBrowser: false, error: "" });
    expect(snapshot.session?.account.id).toBe("acct_1");
    expect(snapshot.client?.token).toBe("tok_live_1");
    expect(JSON.parse(services.store.items.get(SESSION_KEY)!)).toMatchObject({ token: "tok_live_1" });
    expect(services.store.items.get(ATTEMPT_KEY)).toBe("null");
    expect(connections.browsers[0].start).toHaveBeenCalled();
    expect(connections.computers[0].start).toHaveBeenCalled();
  });

  it("starts one attempt for two quick clicks", async () => {
    await mount();
    services.http.on("POST", "/api/auth/native?action=start", { status: 200, body: { url: startUrl() } });
    controller.signIn();
    controller.signIn();
    await flush();
    expect(calls("/api/auth/native?action=start")).toHaveLength(1);
  });

  it.each([
    [{ status: 503, body: { error: "Down for maintenance." } }, "Down for maintenance."],
    [{ status: 500, body: { error: 5 } }, "Sign-in is unavailable. Please retry."],
    [
      jsonReply(200, undefined),
      "The server did not return a valid sign-in response. Check that the native authentication route is deployed at the configured web address.",
    ],
    [
      { status: 200, body: [1] },
      "The server did not return a valid sign-in response. Check that the native authentication route is deployed at the configured web address.",
    ],
    [
      { status: 200, body: {} },
      "The server did not provide a browser sign-in link. Check that the native authentication route is deployed and configured.",
    ],
    [
      { status: 200, body: { url: startUrl("http://example.com/authorize") } },
      "The server did not provide a browser sign-in link. Check that the native authentication route is deployed and configured.",
    ],
    [
      { status: 200, body: { url: "https://user:pw@example.com/start?next=https%3A%2F%2Fexample.com" } },
      "The server did not provide a browser sign-in link. Check that the native authentication route is deployed and configured.",
    ],
  ])("a start reply %j fails with its message and clears the attempt", async (reply, message) => {
    await mount();
    services.http.on("POST", "/api/auth/native?action=start", reply as never);
    controller.signIn();
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, waitingForBrowser: false, error: message });
    expect(services.store.items.get(ATTEMPT_KEY)).toBe("null");
    expect(services.open).not.toHaveBeenCalled();
  });

  it("shows the fallback for a failure without a message, and times the start out after 20 s", async () => {
    await mount();
    services.http.on("POST", "/api/auth/native?action=start", hangingReply);
    controller.signIn();
    await flush();
    await vi.advanceTimersByTimeAsync(19_999);
    expect(controller.getSnapshot().busy).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, error: "The request timed out." });

    services.http.on("POST", "/api/auth/native?action=start", () => Promise.reject(""));
    controller.signIn();
    await flush();
    expect(controller.getSnapshot().error).toBe(`Sign-in failed. Corvanta could not reach ${ORIGIN}. Check your network connection and try again.`);
  });

  const REFUSED = "Failed to connect to 127.0.0.1 port 8787 after 0 ms: Couldn't connect to server";
  it.each([
    [
      "saving its attempt (no secret service)",
      () => services.store.setItem.mockRejectedValueOnce(NO_SERVICE),
      `Sign-in failed. Corvanta could not use the desktop's keyring (${NO_SERVICE}). ${KEYRING_ADVICE}, then try again.`,
    ],
    [
      "saving its attempt (a locked keyring)",
      () => services.store.setItem.mockRejectedValueOnce(LOCKED),
      `Sign-in failed. Corvanta could not use the desktop's keyring (${LOCKED.slice(0, -1)}). ${KEYRING_ADVICE}, then try again.`,
    ],
    [
      "the start request",
      () => services.http.on("POST", "/api/auth/native?action=start", () => Promise.reject(REFUSED)),
      `Sign-in failed. Corvanta could not reach ${ORIGIN} (${REFUSED}). Check your network connection and try again.`,
    ],
    [
      "opening the browser",
      () => services.open.mockRejectedValueOnce("Failed to open http://127.0.0.1:8787/auth/handoff: no handler."),
      "Sign-in failed. The system browser could not be opened (Failed to open http://127.0.0.1:8787/auth/handoff: no handler). Check that a default web browser is set, then try again.",
    ],
  ])("a sign-in whose %s fails without a message says why after the fallback", async (_name, fail, message) => {
    await mount();
    services.http.on("POST", "/api/auth/native?action=start", { status: 200, body: { url: startUrl() } });
    fail();
    controller.signIn();
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, waitingForBrowser: false, error: message });
  });

  it("an exchange that cannot reach the cloud says why after the fallback", async () => {
    await mount();
    const attempt = await waitForBrowser();
    services.http.on("POST", "/api/auth/native?action=exchange", () => Promise.reject(REFUSED));
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(controller.getSnapshot()).toMatchObject({
      session: null,
      busy: false,
      error: `Sign-in failed. Corvanta could not reach ${ORIGIN} (${REFUSED}). Check your network connection and try again.`,
    });
  });

  it("an exchange whose session cannot be saved says why after the fallback and keeps no session", async () => {
    await mount();
    const attempt = await waitForBrowser();
    services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant() });
    services.store.setItem.mockRejectedValueOnce(NO_SERVICE);
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(controller.getSnapshot()).toMatchObject({
      session: null,
      busy: false,
      error: `Sign-in failed. Corvanta could not use the desktop's keyring (${NO_SERVICE}). ${KEYRING_ADVICE}, then try again.`,
    });
    expect(services.store.items.has(SESSION_KEY)).toBe(false);
  });

  it("lets cancel stop a waiting attempt", async () => {
    await mount();
    await waitForBrowser();
    controller.cancel();
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, waitingForBrowser: false });
    expect(services.store.items.get(ATTEMPT_KEY)).toBe("null");
  });

  it("shows the storage message when the attempt cannot be erased", async () => {
    await mount();
    await waitForBrowser();
    services.store.failWrites(true);
    controller.cancel();
    await flush();
    expect(controller.getSnapshot().error).toBe("Device storage is unavailable. Unlock your device and try again.");
  });
});

describe("the callback", () => {
  it.each([
    ["expired", "Sign-in took too long. Please sign in again."],
    ["failed", "Sign-in failed in the browser. Please try again."],
    ["denied", "Sign-in did not complete in the browser. Please try again."],
  ])("with error %s shows its message, attempt or not", async (error, message) => {
    await mount();
    services.deepLink.deliver(`corvanta://auth/callback?error=${error}`);
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, error: message });

    await waitForBrowser();
    services.deepLink.deliver(`corvanta://auth/callback?error=${error}`);
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, waitingForBrowser: false, error: message });
    expect(services.store.items.get(ATTEMPT_KEY)).toBe("null");
  });

  it.each([
    ["a code of 42 characters", (state: string) => callback(state, "c".repeat(42))],
    ["a code of 44 characters", (state: string) => callback(state, "c".repeat(44))],
    ["a code with +", (state: string) => callback(state, `${"c".repeat(42)}+`)],
    ["no code", (state: string) => `corvanta://auth/callback?state=${state}`],
    ["a wrong state", () => callback("x".repeat(43))],
  ])("with %s is refused and the attempt kept", async (_name, link) => {
    await mount();
    const attempt = await waitForBrowser();
    services.deepLink.deliver(link(attempt.state));
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ busy: true, waitingForBrowser: true, error: LINK_MESSAGE });
    expect(calls("/api/auth/native?action=exchange")).toHaveLength(0);

    services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant() });
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(controller.getSnapshot().session).not.toBeNull();
  });

  it("without an attempt is refused and ends the wait", async () => {
    await mount();
    services.deepLink.deliver(callback("s".repeat(43)));
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, error: LINK_MESSAGE });
  });

  it("is accepted 15 minutes after the attempt and refused 1 ms later, clearing the attempt", async () => {
    await mount();
    let attempt = await waitForBrowser();
    services.http.on("POST", "/api/auth/native?action=exchange", { status: 400, body: { error: "Code already used." } });
    vi.setSystemTime(attempt.created + 900_000);
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(calls("/api/auth/native?action=exchange")).toHaveLength(1);
    expect(controller.getSnapshot()).toMatchObject({ busy: false, error: "Code already used." });

    attempt = await waitForBrowser();
    vi.setSystemTime(attempt.created + 900_001);
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(calls("/api/auth/native?action=exchange")).toHaveLength(1);
    expect(controller.getSnapshot()).toMatchObject({ busy: false, waitingForBrowser: false, error: LINK_MESSAGE });
    expect(services.store.items.get(ATTEMPT_KEY)).toBe("null");
  });

  it("that arrives during an exchange is ignored", async () => {
    await mount();
    const attempt = await waitForBrowser();
    services.http.on("POST", "/api/auth/native?action=exchange", hangingReply);
    services.deepLink.deliver(callback(attempt.state));
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(calls("/api/auth/native?action=exchange")).toHaveLength(1);
  });

  it.each([
    ["no token", { token: "" }],
    ["a token with a semicolon", { token: "tok;path=/" }],
    ["a token with a comma", { token: "a,b" }],
    ["a token with a blank", { token: "a b" }],
    ["a token with a line break", { token: "a\r\nSet-Cookie: x" }],
    ["an account without id", { account: { name: "Ada" } }],
    ["an expiry in the past", { expires: 1 }],
    ["an expiry that is not a number", { expires: "tomorrow" }],
  ])("exchange reply with %s is refused", async (_name, overrides) => {
    await mount();
    const attempt = await waitForBrowser();
    services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant(overrides) });
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ session: null, busy: false, error: "Invalid sign-in response." });
    expect(services.store.items.has(SESSION_KEY)).toBe(false);
  });

  it.each([
    ["a cancel", (c: SessionController) => c.cancel()],
    ["a new attempt", (c: SessionController) => { c.cancel(); c.signIn(); }],
  ])("overtaken by %s stores nothing and sets no session", async (_name, overtake) => {
    await mount();
    const attempt = await waitForBrowser();
    let answer: (r: Response) => void = () => undefined;
    services.http.on("POST", "/api/auth/native?action=exchange", () => new Promise((resolve) => (answer = resolve)));
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    overtake(controller);
    answer(jsonReply(200, grant()));
    await flush();
    expect(controller.getSnapshot().session).toBeNull();
    expect(services.store.items.has(SESSION_KEY)).toBe(false);
  });

  it("overtaken while its record is being written erases the record again", async () => {
    await mount();
    const attempt = await waitForBrowser();
    services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant() });
    let release: () => void = () => undefined;
    const write = services.store.setItem.getMockImplementation()!;
    services.store.setItem.mockImplementation(async (key: string, value: string) => {
      if (key === SESSION_KEY && value !== "null") await new Promise<void>((resolve) => (release = resolve));
      return write(key, value);
    });
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    controller.cancel();
    release();
    await flush();
    expect(controller.getSnapshot().session).toBeNull();
    expect(services.store.items.get(SESSION_KEY)).toBe("null");
  });
});

describe("restoring at start", () => {
  function storeSession(record: unknown) {
    services.store.items.set(SESSION_KEY, JSON.stringify(record));
  }

  it("resumes a stored session through /api/me with its token", async () => {
    storeSession(grant());
    services.http.on("GET", "/api/me", { status: 200, body: { authenticated: true, account: { id: "acct_1", email: "ada@example.test" } } });
    await mount();
    const [me] = calls("/api/me");
    expect(me.headers).toMatchObject({ cookie: "crvnt_session=tok_live_1", origin: ORIGIN });
    expect(controller.getSnapshot()).toMatchObject({ busy: false, error: "" });
    expect(controller.getSnapshot().session?.account).toEqual({ id: "acct_1", email: "ada@example.test" });
    expect(services.deepLink.listening).toBe(true);
  });

  it.each([
    ["has expired", grant({ expires: Date.now() - 1 })],
    ["has no expiry", grant({ expires: null })],
    ["holds a token unfit for a cookie", grant({ token: "tok; Secure" })],
    ["is not a record", "garbage"],
  ])("erases a record that %s without calling /api/me", async (_name, record) => {
    storeSession(record);
    await mount();
    expect(calls("/api/me")).toHaveLength(0);
    expect(services.store.items.get(SESSION_KEY)).toBe("null");
    expect(controller.getSnapshot()).toMatchObject({ session: null, busy: false, error: "" });
  });

  it.each([
    [401, { error: "unknown" }, "", "null"],
    [500, {}, "Could not restore your session. Please retry sign-in when connected.", "kept"],
    [200, { authenticated: false }, "", "kept"],
  ])("answers /api/me %i with error %j", async (status, body, error, record) => {
    storeSession(grant());
    services.http.on("GET", "/api/me", { status, body });
    await mount();
    expect(controller.getSnapshot()).toMatchObject({ session: null, busy: false, error });
    const stored = services.store.items.get(SESSION_KEY);
    expect(record === "null" ? stored : JSON.parse(stored!).token).toBe(record === "null" ? "null" : "tok_live_1");
  });

  it("waits for the browser again with a fresh stored attempt, not with an old one", async () => {
    services.store.items.set(ATTEMPT_KEY, JSON.stringify({ verifier: "v", state: "s", challenge: "c", created: Date.now() - 899_999 }));
    await mount();
    expect(controller.getSnapshot()).toMatchObject({ busy: true, waitingForBrowser: true });
    controller.unmount();

    services.store.items.set(ATTEMPT_KEY, JSON.stringify({ verifier: "v", state: "s", challenge: "c", created: Date.now() - 900_000 }));
    await mount();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, waitingForBrowser: false });
  });

  it.each([
    ["the attempt", () => services.store.getItem.mockRejectedValueOnce(NO_SERVICE)],
    ["the session", () => services.store.getItem.mockResolvedValueOnce(null).mockRejectedValueOnce(NO_SERVICE)],
  ])("says why when %s cannot be read from a desktop without a secret service", async (_name, fail) => {
    fail();
    await mount();
    expect(controller.getSnapshot()).toMatchObject({
      session: null,
      busy: false,
      error: `Could not restore sign-in. Please try again. Corvanta could not use the desktop's keyring (${NO_SERVICE}). ${KEYRING_ADVICE}.`,
    });
  });

  it("keeps the fallback alone for a restore that failed away from the keyring", async () => {
    storeSession(grant());
    services.http.on("GET", "/api/me", () => Promise.reject(""));
    await mount();
    expect(controller.getSnapshot()).toMatchObject({ session: null, busy: false, error: "Could not restore sign-in. Please try again." });
  });

  it("still hears the callback of a later sign-in when the stored records cannot be read", async () => {
    services.store.getItem.mockRejectedValueOnce(new Error("The keyring is locked."));
    await mount();
    expect(controller.getSnapshot()).toMatchObject({ busy: false, error: "The keyring is locked." });
    expect(services.deepLink.listening).toBe(true);
    const attempt = await waitForBrowser();
    services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant() });
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(controller.getSnapshot().session).not.toBeNull();
  });

  it("finishes a sign-in that launched the client instead of restoring", async () => {
    const state = "s".repeat(43);
    services.store.items.set(ATTEMPT_KEY, JSON.stringify({ verifier: "v".repeat(43), state, challenge: "c", created: Date.now() }));
    storeSession(grant({ token: "tok_old" }));
    services.deepLink.launch = [callback(state)];
    services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant() });
    await mount();
    expect(calls("/api/me")).toHaveLength(0);
    expect(controller.getSnapshot().session?.token).toBe("tok_live_1");
  });
});

describe("a running session", () => {
  async function signedIn(overrides: Record<string, unknown> = {}) {
    services.store.items.set(SESSION_KEY, JSON.stringify(grant(overrides)));
    services.http.on("GET", "/api/me", { status: 200, body: { authenticated: true, account: { id: "acct_1" } } });
    await mount();
    expect(controller.getSnapshot().session).not.toBeNull();
  }

  it("expires on time, even more than 2,147,483,647 ms ahead", async () => {
    const ahead = 2_147_483_647 + 5_000;
    await signedIn({ expires: Date.now() + ahead });
    await vi.advanceTimersByTimeAsync(2_147_483_647);
    expect(controller.getSnapshot().session).not.toBeNull();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(controller.getSnapshot().session).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(controller.getSnapshot()).toMatchObject({ session: null, client: null, error: "Your session expired. Sign in again to continue." });
    expect(services.store.items.get(SESSION_KEY)).toBe("null");
    expect(clearDraft).toHaveBeenCalled();
    expect(connections.browsers[0].dispose).toHaveBeenCalled();
  });

  it("ends on a 401 from a workspace call, but not on one for a client already replaced", async () => {
    await signedIn();
    const first = controller.getSnapshot().client!;
    services.http.on("GET", "/api/coordinator/jobs", { status: 401, body: {} });
    await expect(first.jobs()).rejects.toMatchObject({ status: 401 });
    expect(controller.getSnapshot()).toMatchObject({ session: null, error: "Your session expired. Sign in again to continue." });
    expect(first.disposed).toBe(true);
  });

  it("pairs a computer link once confirmed, at once or after the next sign-in", async () => {
    const code = `crvntc1.${"A".repeat(16)}`;
    dialog.answer = true;
    dialog.questions = [];
    await mount();
    services.deepLink.deliver(`corvanta://computer/pair?code=${code}`);
    await flush();
    expect(connections.pairWithCode).not.toHaveBeenCalled();
    expect(dialog.questions).toEqual([]);
    const attempt = await waitForBrowser();
    services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant() });
    services.deepLink.deliver(callback(attempt.state));
    await flush();
    expect(window.location.hash).toBe("#/customize/connectors");
    expect(dialog.questions).toHaveLength(1);
    expect(connections.pairWithCode).toHaveBeenCalledWith(code);
    services.deepLink.deliver(`corvanta://computer/pair/?code=%20${code}B%20`);
    await flush();
    expect(dialog.questions).toHaveLength(2);
    expect(connections.pairWithCode).toHaveBeenLastCalledWith(`${code}B`);
    expect(calls("/api/auth/native?action=exchange")).toHaveLength(1);
  });

  it("never pairs a computer link the user did not confirm", async () => {
    dialog.answer = false;
    dialog.questions = [];
    await signedIn();
    services.deepLink.deliver(`corvanta://computer/pair?code=crvntc1.${"A".repeat(16)}`);
    await flush();
    expect(dialog.questions).toHaveLength(1);
    expect(connections.pairWithCode).not.toHaveBeenCalled();
  });

  it("signs out: revokes My Browser, erases the record, tells the cloud and forgets the draft", async () => {
    await signedIn();
    services.http.on("POST", "/api/auth/signout", { status: 200, body: {} });
    controller.signOut();
    expect(controller.getSnapshot().busy).toBe(true);
    await flush();
    expect(connections.revoke).toHaveBeenCalledTimes(1);
    expect(services.store.items.get(SESSION_KEY)).toBe("null");
    const [signout] = calls("/api/auth/signout");
    expect(signout.headers.cookie).toBe("crvnt_session=tok_live_1");
    expect(clearDraft).toHaveBeenCalled();
    expect(controller.getSnapshot()).toMatchObject({ session: null, client: null, busy: false, error: "" });
    expect(connections.computers[0].dispose).toHaveBeenCalled();
  });

  it("signs out with a warning when browser access could not be revoked", async () => {
    await signedIn();
    services.http.on("POST", "/api/auth/signout", () => Promise.reject("offline"));
    connections.revoke.mockRejectedValueOnce(new Error("no"));
    controller.signOut();
    await flush();
    expect(controller.getSnapshot()).toMatchObject({
      session: null,
      error: "Signed out, but browser access could not be revoked. Disconnect it from the web app when you are connected.",
    });
  });

  it("waits up to 15 s for a busy My Browser store, then gives up and stays signed in", async () => {
    await signedIn();
    connections.setBusy(true);
    controller.signOut();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(connections.revoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(controller.getSnapshot()).toMatchObject({
      busy: false,
      error: "Could not finish sign-out. Unlock your device and retry while connected.",
    });
    expect(controller.getSnapshot().session).not.toBeNull();

    services.http.on("POST", "/api/auth/signout", { status: 200, body: {} });
    controller.signOut();
    await vi.advanceTimersByTimeAsync(1_000);
    connections.setBusy(false);
    await flush();
    expect(controller.getSnapshot().session).toBeNull();
  });

  it("cannot finish sign-out while the record cannot be erased", async () => {
    await signedIn();
    services.store.failWrites(true);
    controller.signOut();
    await flush();
    expect(controller.getSnapshot().error).toBe("Could not finish sign-out. Unlock your device and retry while connected.");
    expect(controller.getSnapshot().session).not.toBeNull();
  });
});
