// Quitting ends the process within 2 s, whatever the client is waiting for: a pairing exchange,
// a revoke or a relay upgrade that the coordinator takes in and never answers, browser pairings
// that the extension never answers, or a relay command the helper is still working on. The user quits by closing the window; the session's end sends the
// termination signal, which the client takes the same way.
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Cloud } from "../../../dev/cloud/src/server";
import { CLOUD_ORIGIN, startCloud } from "./devices";
import type { Session } from "./driver";
import { TestExtension, TestHome, alive, clientPids, helperPids, invoke, startInHome, stopClient, until } from "./peers";

// The issue's own bound for a quit in every state.
const QUIT_BOUND_MS = 2_000;

describe("quitting", () => {
  const home = new TestHome();
  const control = join(home.root, "helper-control.json");
  const helperLog = join(home.root, "helper-requests.log");
  let cloud: Cloud;
  let client: Session | undefined;

  beforeAll(async () => {
    cloud = await startCloud();
  });
  afterEach(async () => {
    await stopClient(client);
    client = undefined;
    cloud.state.devices.silent = false;
  });
  afterAll(async () => {
    await cloud?.close();
    home.remove();
  });

  const start = async () => {
    writeFileSync(control, "{}");
    client = await startInHome(home, { CU_STANDIN_CONTROL: control, CU_STANDIN_LOG: helperLog });
    return client;
  };

  const pairingCode = async () => {
    const session = cloud.state.openSession(cloud.state.defaultAccount.id);
    const reply = await fetch(`${CLOUD_ORIGIN}/api/coordinator/computer/profile/pairings`, {
      method: "POST",
      headers: { origin: CLOUD_ORIGIN, cookie: `crvnt_session=${session.token}` },
    });
    return ((await reply.json()) as { pairingCode: string }).pairingCode;
  };

  const requests = (suffix: string) => cloud.state.devices.coordinatorRequests.filter((r) => r.path.endsWith(suffix)).length;

  // Calls a native command from the page without waiting for its answer.
  const startCall = (session: Session, cmd: string, args: Record<string, unknown> = {}) =>
    session.execute(`window[Symbol.for("framework.ipc")].invoke(arguments[0], arguments[1]).catch(() => undefined); return null;`, [
      cmd,
      args,
    ]);

  const paired = async (session: Session) => {
    expect(await invoke(session, "computer_native_pair", { pairingCode: await pairingCode() })).toEqual({ ok: true, value: null });
    await until(async () => {
      const status = await invoke(session, "computer_native_status");
      return (status.value as { state: string }).state === "connected" ? true : undefined;
    }, "the relay's ready");
  };

  // Asks the client to quit and gives how long its process took to end.
  const quitTime = async (session: Session, how: "close" | "signal" = "close") => {
    const [pid] = clientPids();
    expect(pid).toBeDefined();
    const asked = Date.now();
    if (how === "close") await session.closeWindow();
    else process.kill(pid, "SIGTERM");
    await until(() => (alive(pid) ? undefined : true), "the client to end", 30_000);
    return Date.now() - asked;
  };

  it("ends within 2 s while the coordinator holds the pairing exchange", async () => {
    const session = await start();
    cloud.state.devices.silent = true;
    const before = requests("/computer/pairings/exchange");
    await startCall(session, "computer_native_pair", { pairingCode: await pairingCode() });
    await until(() => (requests("/computer/pairings/exchange") > before ? true : undefined), "the exchange to arrive");
    expect(await quitTime(session)).toBeLessThan(QUIT_BOUND_MS);
  });

  it("ends within 2 s while the coordinator holds the revoke", async () => {
    const session = await start();
    await paired(session);
    cloud.state.devices.silent = true;
    const before = requests("/computer/revoke");
    await startCall(session, "computer_native_disconnect");
    await until(() => (requests("/computer/revoke") > before ? true : undefined), "the revoke to arrive");
    expect(await quitTime(session)).toBeLessThan(QUIT_BOUND_MS);
  });

  it("ends within 2 s while the relay connection it resumed waits for a silent coordinator", async () => {
    await paired(await start());
    await stopClient(client);
    cloud.state.devices.silent = true;
    const before = cloud.state.devices.heldUpgrades;
    const session = await start();
    await until(() => (cloud.state.devices.heldUpgrades > before ? true : undefined), "the resumed session's upgrade");
    expect(await quitTime(session)).toBeLessThan(QUIT_BOUND_MS);
  });

  it("ends within 2 s while browser pairings wait for a silent extension", async () => {
    const session = await start();
    const extension = new TestExtension(home);
    try {
      extension.hello("Default");
      await until(async () => {
        const listed = await invoke(session, "browser_native_profiles", { launch: false });
        return Array.isArray(listed.value) && listed.value.length === 1 ? true : undefined;
      }, "the extension to be connected");
      // More than the blocking pool has threads.
      for (let i = 0; i < 8; i++) await startCall(session, "browser_native_pair", { profileId: "Default", pairingCode: `crvnt1.${i}` });
      for (let i = 0; i < 8; i++) await extension.receive((frame) => frame.type === "pair");
      expect(await quitTime(session)).toBeLessThan(QUIT_BOUND_MS);
    } finally {
      await extension.close();
    }
  });

  for (const how of ["close", "signal"] as const) {
    it(`ends within 2 s while a relay command waits for the helper, and stops the helper (${how})`, async () => {
      const session = await start();
      await paired(session);
      writeFileSync(control, JSON.stringify({ mode: "silent", commands: ["listApps"] }));
      const sent = await fetch(`${cloud.origins.http}/relay/commands`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ action: "computer.helper", params: { cmd: "listApps", timeoutMs: 80_000 }, waitMs: 0 }),
      });
      expect(sent.status).toBe(202);
      const listed = () => (existsSync(helperLog) && readFileSync(helperLog, "utf8").includes('"cmd":"listApps"') ? true : undefined);
      await until(listed, "the helper to receive the command");
      const [socket] = home.helperSockets();
      expect(helperPids(socket)).toHaveLength(1);
      expect(await quitTime(session, how)).toBeLessThan(QUIT_BOUND_MS);
      expect(helperPids(socket)).toEqual([]);
      expect(existsSync(socket)).toBe(false);
      rmSync(helperLog, { force: true });
    });
  }
});
