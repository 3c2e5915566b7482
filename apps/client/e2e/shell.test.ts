// The five native commands through the page of the real client, with a test "Chrome" and the
// helper stand-in in the test helper folder; and what a quit leaves behind.
import { createServer, type Server } from "node:net";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type Session } from "./driver";
import {
  BRIDGE_STARTUP_ERROR,
  TestExtension,
  TestHome,
  alive,
  chromeLauncher,
  clientPids,
  helperPids,
  invoke,
  invokeAll,
  startInHome,
  stopClient,
  until,
} from "./peers";

const PROFILE = "Profile_7";

describe("native commands of a client without a stored connection", () => {
  const home = new TestHome();
  const launcher = chromeLauncher(home);
  let client: Session;
  let extension: TestExtension | undefined;
  const helperLog = join(home.root, "helper-requests.log");
  const helperRequests = () => (existsSync(helperLog) ? readFileSync(helperLog, "utf8").split("\n").filter(Boolean).length : 0);

  beforeAll(async () => {
    // The helper stand-in reports Accessibility missing, so its answer shows in the status.
    client = await startInHome(home, { ...launcher.env, CU_STANDIN_ACCESSIBILITY: "missing", CU_STANDIN_LOG: helperLog });
  });
  afterAll(async () => {
    await extension?.close();
    await stopClient(client);
    home.remove();
  });

  it("reads disconnected without an error at the first status, and starts no helper for it", async () => {
    const answer = await invoke(client, "computer_native_status");
    expect(answer.ok).toBe(true);
    expect(answer.value).toMatchObject({ state: "disconnected", error: null, paired: false, platform: "linux" });
    expect(answer.value).toMatchObject({ helperProtocolVersion: null, permissions: { accessibility: null, screenRecording: null } });
    expect(home.helperSockets()).toEqual([]);
    expect(helperRequests()).toBe(0);
  });

  it("checks permissions through the helper only when asked to", async () => {
    const refreshed = await invoke(client, "computer_native_status", { refreshPermissions: true });
    expect(refreshed).toMatchObject({
      ok: true,
      value: { helperProtocolVersion: 6, permissions: { accessibility: false, screenRecording: true } },
    });
    expect(home.helperSockets()).toHaveLength(1);
    const requests = helperRequests();
    expect(requests).toBeGreaterThan(0);
    // Without the flag, false or null alike, the last check is read back and the helper is left alone.
    const unrefreshed = await invokeAll(client, [
      ["computer_native_status", { refreshPermissions: false }],
      ["computer_native_status", { refreshPermissions: null }],
    ]);
    for (const answer of unrefreshed) expect(answer).toEqual(refreshed);
    expect(helperRequests()).toBe(requests);
  });

  it("answers two status calls made together", async () => {
    const answers = await invokeAll(client, [["computer_native_status"], ["computer_native_status", { refreshPermissions: true }]]);
    expect(answers.map((a) => a.ok)).toEqual([true, true]);
    expect(answers.map((a) => (a.value as { state: string }).state)).toEqual(["disconnected", "disconnected"]);
  });

  it("rejects a browser_native_profiles call without launch, naming the key", async () => {
    const answer = await invoke(client, "browser_native_profiles");
    expect(answer.ok).toBe(false);
    expect(answer.value).toContain("launch");
    expect(launcher.runs()).toBe(0);
  });

  it("starts Chrome once and answers [] at once when launch is true and no profile is connected", async () => {
    expect(await invoke(client, "browser_native_profiles", { launch: false })).toEqual({ ok: true, value: [] });
    expect(await invoke(client, "browser_native_profiles", { launch: true })).toEqual({ ok: true, value: [] });
    await until(() => (launcher.runs() > 0 ? true : undefined), "the Chrome launcher");
    // A later round trip gives a second start time to show up.
    await invoke(client, "computer_native_status");
    expect(launcher.runs()).toBe(1);
  });

  it("lists a connected profile and starts nothing", async () => {
    extension = new TestExtension(home);
    extension.hello(PROFILE);
    const listed = [{ id: PROFILE, label: "Chrome profile · file_7" }];
    await until(async () => {
      const answer = await invoke(client, "browser_native_profiles", { launch: false });
      return Array.isArray(answer.value) && answer.value.length > 0 ? answer : undefined;
    }, "the profile to be listed");
    expect(await invoke(client, "browser_native_profiles", { launch: true })).toEqual({ ok: true, value: listed });
    await invoke(client, "computer_native_status");
    expect(launcher.runs()).toBe(1);
  });

  it.each([
    { ok: true, answer: { ok: true, value: null } },
    { ok: false, answer: { ok: false, value: "Chrome could not finish pairing. Check the extension connection status and try again." } },
  ])("pairs through the connected extension when it answers ok $ok", async ({ ok, answer }) => {
    const call = invoke(client, "browser_native_pair", { profileId: PROFILE, pairingCode: "crvnt1.e2e-code" });
    const pair = await extension!.receive((frame) => frame.type === "pair");
    expect(pair).toEqual({ type: "pair", id: expect.stringMatching(/^[1-9]\d*$/), pairingCode: "crvnt1.e2e-code" });
    extension!.send({ type: "result", id: pair.id, ok });
    expect(await call).toEqual(answer);
  });

  it("rejects pairing a profile that is not connected", async () => {
    expect(await invoke(client, "browser_native_pair", { profileId: "Other", pairingCode: "crvnt1.e2e-code" })).toEqual({
      ok: false,
      value: "Chrome disconnected. Open Chrome and try again.",
    });
  });

  it.each(["Computer_native_status", "computer_native_status ", "BROWSER_NATIVE_PROFILES", "browser_native_pair\t"])(
    "rejects %j as not found",
    async (name) => {
      expect(await invoke(client, name, { launch: false })).toEqual({ ok: false, value: `Command ${name} not found` });
    },
  );

  it("stops the helper and removes its socket at quit, and leaves the bridge socket", async () => {
    const [socket] = home.helperSockets();
    const [helper] = helperPids(socket);
    const [pid] = clientPids();
    expect(helper).toBeGreaterThan(0);
    await client.closeWindow();
    await until(() => (alive(pid) ? undefined : true), "the client to quit");
    expect(alive(helper)).toBe(false);
    expect(existsSync(socket)).toBe(false);
    expect(existsSync(home.bridgeSocket)).toBe(true);
    // The host process of the extension ends in order with the client.
    expect(await extension!.exited).toBe(0);
  });
});

describe("a client whose bridge socket another live process holds", () => {
  const home = new TestHome();
  const launcher = chromeLauncher(home);
  let holder: Server;
  let client: Session;

  beforeAll(async () => {
    mkdirSync(home.dataDir, { recursive: true, mode: 0o700 });
    holder = createServer((connection) => connection.destroy());
    await new Promise<void>((resolve) => holder.listen(home.bridgeSocket, resolve));
    client = await startInHome(home, launcher.env);
  });
  afterAll(async () => {
    await stopClient(client);
    holder?.close();
    home.remove();
  });

  it("rejects both browser commands with the start-up text while My Computer works", async () => {
    const answers = await invokeAll(client, [
      ["browser_native_profiles", { launch: true }],
      ["browser_native_pair", { profileId: PROFILE, pairingCode: "crvnt1.e2e-code" }],
      ["computer_native_status", { refreshPermissions: true }],
    ]);
    expect(answers.slice(0, 2)).toEqual([
      { ok: false, value: BRIDGE_STARTUP_ERROR },
      { ok: false, value: BRIDGE_STARTUP_ERROR },
    ]);
    expect(answers[2]).toMatchObject({ ok: true, value: { state: "disconnected", error: null, helperProtocolVersion: 6 } });
    expect(launcher.runs()).toBe(0);
  });
});
