// My Computer in the real client against the stand-in's coordinator and relay, with the helper
// stand-in in the test helper folder: paired from its card, driven through the relay, switched off,
// and paired from a link only after the user said OK.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Cloud } from "../../../dev/cloud/src/server";
import type { Session } from "./driver";
import { CLOUD_ORIGIN, flipSwitch, openConnectors, secondLaunch, signIn, startCloud, switchState, untilText, untilTrue } from "./devices";
import { TestHome, startInHome, stopClient, until } from "./peers";

function relayCommand(cloud: Cloud, action: string, params: Record<string, unknown> = {}) {
  return fetch(`${cloud.origins.http}/relay/commands`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ action, params }),
  });
}

const exchanges = (cloud: Cloud) =>
  cloud.state.devices.coordinatorRequests.filter((request) => request.path.endsWith("/computer/pairings/exchange")).length;

/** The visible X windows titled exactly "Corvanta" (the system dialogs the page opens carry that title). */
function titledWindows(): string[] {
  const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Corvanta$"], { encoding: "utf8" });
  return found.stdout.split("\n").filter((line) => line.trim() !== "");
}

describe("My Computer", () => {
  const home = new TestHome();
  let cloud: Cloud;
  let client: Session;
  let token: string;

  beforeAll(async () => {
    cloud = await startCloud();
    client = await startInHome(home);
    token = await signIn(client, cloud);
    await openConnectors(client);
  });
  afterAll(async () => {
    await stopClient(client);
    await cloud?.close();
    home.remove();
  });

  it("is switched on from its card, pairs and shows connected", async () => {
    await untilText(client, "Switch on to connect this computer.");
    await flipSwitch(client, "My Computer");
    await untilText(client, "This computer is connected");
    await untilText(client, "Ready for computer tasks with Ternix. Keep Corvanta open and this computer awake.");
    expect(await switchState(client, "My Computer")).toEqual({ checked: "true", disabled: false });
    expect(existsSync(join(home.dataDir, "computer.json"))).toBe(true);
    expect(cloud.state.devices.relays.size).toBe(1);
    if (process.env.E2E_SCREENSHOT_DIR) {
      spawnSync("import", ["-window", "root", `${process.env.E2E_SCREENSHOT_DIR}/my-computer.png`], { timeout: 20_000 });
    }
  });

  it("carries out a command sent through the relay and returns its result", async () => {
    const sent = await relayCommand(cloud, "computer.permissions");
    expect(sent.status).toBe(200);
    const { id, result } = (await sent.json()) as { id: string; result: Record<string, unknown> };
    expect(result).toMatchObject({ type: "result", id, ok: true });
    expect(Object.keys(result.result as object).sort()).toEqual(["accessibility", "platform", "screenRecording"]);

    const refused = (await (await relayCommand(cloud, "computer.helper", { cmd: "rm" })).json()) as { result: Record<string, unknown> };
    expect(refused.result).toMatchObject({
      ok: false,
      error: "computer_helper_command_refused: The Corvanta companion does not relay helper command 'rm'.",
    });
  });

  it("is switched off from its card: disconnected here and revoked in the cloud", async () => {
    await flipSwitch(client, "My Computer");
    await untilTrue("the switch to turn off", async () => (await switchState(client, "My Computer"))?.checked === "false");
    await untilText(client, "Not connected");
    await untilTrue("the relay session to end", () => cloud.state.devices.relays.size === 0);
    expect(cloud.state.devices.connections.every((connection) => connection.revokedAt !== null)).toBe(true);
    expect(existsSync(join(home.dataDir, "computer.json"))).toBe(false);
  });

  it("pairs from a link of a second launch only after the user said OK", async () => {
    const grant = await fetch(`${CLOUD_ORIGIN}/api/coordinator/computer/profile/pairings`, {
      method: "POST",
      headers: { origin: CLOUD_ORIGIN, cookie: `crvnt_session=${token}`, "content-type": "application/json" },
      body: "{}",
    });
    const { pairingCode } = (await grant.json()) as { pairingCode: string };
    const before = exchanges(cloud);
    const windows = titledWindows();
    const question = () => titledWindows().find((id) => !windows.includes(id));
    expect(secondLaunch(home, `corvanta://computer/pair?code=${encodeURIComponent(pairingCode)}`)).toBe(0);

    const dialog = await until(question, "the question before pairing");
    expect(exchanges(cloud)).toBe(before);
    expect(await switchState(client, "My Computer")).toMatchObject({ checked: "false" });
    // The dialog's OK button carries the mnemonic O.
    spawnSync("xdotool", ["windowfocus", "--sync", dialog]);
    spawnSync("xdotool", ["key", "--clearmodifiers", "alt+o"]);

    await untilText(client, "This computer is connected");
    expect(exchanges(cloud)).toBe(before + 1);
    expect(question()).toBeUndefined();
  });
});
