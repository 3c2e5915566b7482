// My Computer through the page of the real client against the cloud stand-in's coordinator and
// relay: pairing from a code, the stored connection resumed at the next launch, and disconnect.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Cloud } from "../../../dev/cloud/src/server";
import { startCloud } from "./devices";
import { type Session } from "./driver";
import { TestHome, invoke, quit, startInHome, stopClient, until } from "./peers";

describe("My Computer against the coordinator and relay", () => {
  const home = new TestHome();
  const stored = join(home.dataDir, "computer.json");
  let cloud: Cloud;
  let client: Session;

  const status = async () => {
    const answer = await invoke(client, "computer_native_status");
    expect(answer.ok).toBe(true);
    return answer.value as { state: string; paired: boolean; error: string | null };
  };
  const relayOpen = (connectionId: string) => cloud.state.devices.relays.get(connectionId)?.ready === true;
  const connectionId = () => JSON.parse(readFileSync(stored, "utf8")).connectionId as string;

  beforeAll(async () => {
    cloud = await startCloud();
    client = await startInHome(home);
  });
  afterAll(async () => {
    await stopClient(client);
    await cloud?.close();
    home.remove();
  });

  it("pairs from a code, and the relay session opens", async () => {
    const session = cloud.state.openSession(cloud.state.defaultAccount.id);
    const reply = await fetch(`${cloud.origins.http}/api/coordinator/computer/profile/pairings`, {
      method: "POST",
      headers: { origin: cloud.origins.http, cookie: `crvnt_session=${session.token}` },
    });
    const { pairingCode } = (await reply.json()) as { pairingCode: string };
    expect(pairingCode).toMatch(/^crvntc1\./);

    expect(await invoke(client, "computer_native_pair", { pairingCode })).toEqual({ ok: true, value: null });
    await until(async () => ((await status()).state === "connected" ? true : undefined), "the relay's ready");
    expect(await status()).toMatchObject({ paired: true, error: null });
    expect(relayOpen(connectionId())).toBe(true);
    // The credential lives in the secure store, never in the file.
    expect(JSON.parse(readFileSync(stored, "utf8"))).not.toHaveProperty("credential");
  });

  it("resumes the stored connection at the next launch with no action in the page", async () => {
    const id = connectionId();
    await quit(client);
    await until(() => (relayOpen(id) ? undefined : true), "the relay session to end with the client");
    client = await startInHome(home);
    await until(() => (relayOpen(id) ? true : undefined), "the resumed relay session");
    await until(async () => ((await status()).state === "connected" ? true : undefined), "the status to read connected");
  });

  it("disconnects: the session ends, the connection is revoked and forgotten", async () => {
    const id = connectionId();
    expect(await invoke(client, "computer_native_disconnect")).toEqual({ ok: true, value: null });
    expect(await status()).toMatchObject({ state: "disconnected", paired: false, error: null });
    expect(existsSync(stored)).toBe(false);
    expect(cloud.state.devices.coordinatorRequests.at(-1)).toMatchObject({
      path: expect.stringMatching(/\/computer\/revoke$/),
      body: { connectionId: id },
    });
    await until(() => (relayOpen(id) ? undefined : true), "the relay session to end");
  });
});
