// My Browser from its card in the real client: switched on, it finds the test extension's Chrome
// profile, pairs it through the bridge and shows it connected; switched off, it revokes.
import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Cloud } from "../../../dev/cloud/src/server";
import type { Session } from "./driver";
import { flipSwitch, openConnectors, signIn, startCloud, switchState, untilText, untilTrue } from "./devices";
import { TestExtension, TestHome, chromeLauncher, invoke, startInHome, stopClient } from "./peers";

const PROFILE = "Profile_4";

describe("My Browser", () => {
  const home = new TestHome();
  const launcher = chromeLauncher(home);
  let cloud: Cloud;
  let client: Session;
  let extension: TestExtension | undefined;

  beforeAll(async () => {
    cloud = await startCloud();
    client = await startInHome(home, launcher.env);
    await signIn(client, cloud);
    await openConnectors(client);
  });
  afterAll(async () => {
    await extension?.close();
    await stopClient(client);
    await cloud?.close();
    home.remove();
  });

  it("is switched on from its card and pairs through the extension", async () => {
    await untilText(client, "Not connected");
    extension = new TestExtension(home);
    extension.hello(PROFILE);
    await untilTrue("the extension's profile to be connected", async () => {
      const listed = await invoke(client, "browser_native_profiles", { launch: false });
      return Array.isArray(listed.value) && listed.value.length === 1;
    });
    await flipSwitch(client, "My Browser");

    // Play the extension: take the code to the cloud, then tell the client it worked.
    const pair = await extension.receive((frame) => frame.type === "pair");
    expect(pair.pairingCode.startsWith("crvnt1.")).toBe(true);
    const claim = await fetch(`${cloud.origins.http}/extension/browser/pairings/claim`, {
      method: "POST",
      body: JSON.stringify({ pairingCode: pair.pairingCode, profileId: PROFILE }),
    });
    expect(claim.status).toBe(200);
    extension.send({ type: "result", id: pair.id, ok: true });

    await untilText(client, "Chrome connected");
    await untilText(client, "Ready for browser tasks with Ternix. Keep Chrome and your computer awake.");
    expect(await switchState(client, "My Browser")).toEqual({ checked: "true", disabled: false });
    const remembered = await client.execute<string | null>("return localStorage.getItem(arguments[0])", [
      `corvanta.chrome-profile:http://127.0.0.1:8787:${cloud.state.defaultAccount.id}`,
    ]);
    expect(remembered).toBe(PROFILE);
    // The profile was already connected, so Chrome was never started.
    expect(launcher.runs()).toBe(0);
    if (process.env.E2E_SCREENSHOT_DIR) {
      spawnSync("import", ["-window", "root", `${process.env.E2E_SCREENSHOT_DIR}/my-browser.png`], { timeout: 20_000 });
    }
  });

  it("is switched off from its card and revokes the browser in the cloud", async () => {
    await flipSwitch(client, "My Browser");
    await untilTrue("the switch to turn off", async () => (await switchState(client, "My Browser"))?.checked === "false");
    await untilText(client, "Not connected");
    const browsers = cloud.state.devices.connections.filter((connection) => connection.kind === "browser");
    expect(browsers).toHaveLength(1);
    expect(browsers[0].revokedAt).not.toBeNull();
  });
});
