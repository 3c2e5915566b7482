import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { binDir, startClient, type Session } from "./driver";
import { CLOUD_PORT, click, invoke, openerEnv, pageText, until, untilSignInOffered, untilText } from "./helpers";

const SESSION_KEY = `corvanta.web-session:http://127.0.0.1:${CLOUD_PORT}`;

describe("signing in through the system browser", () => {
  let cloud: Cloud;
  let client: Session | undefined;

  beforeAll(async () => {
    cloud = await serve({ httpPort: CLOUD_PORT, httpsPort: null, seedJobs: 3 });
  });
  afterAll(async () => {
    await client?.close();
    await cloud?.close();
  });

  it("finishes with the callback link of a second launch and shows the task history", async () => {
    // The substitute system browser follows the hand-off and launches the client with its link.
    client = await startClient({ env: openerEnv() });
    await untilSignInOffered(client);
    await client.execute("document.querySelector('.sign-in-button').click(); return null");

    await untilText(client, "Sample task 3: research three growth ideas");
    const text = await pageText(client);
    expect(text).toContain("Cloud workspace");
    expect(text).toContain("dev@corvanta.test");
    expect(cloud.state.sessions.size).toBe(1);
    const stored = await invoke<string | null>(client, "plugin:secure-storage|get_item", { key: SESSION_KEY });
    expect(JSON.parse(String(stored))).toMatchObject({ token: [...cloud.state.sessions.keys()][0] });
    // The browser's page says "signed in" only once the client uses the session it kept.
    const [request] = [...cloud.state.signInOutcomes.keys()];
    const next = `${cloud.origins.http}/auth/native/authorize?request=${request}`;
    const handoff = await fetch(`${cloud.origins.http}/auth/handoff?next=${encodeURIComponent(next)}&format=json`);
    expect(await handoff.json()).toEqual({ next, step: "signed-in" });
  });

  it("restores the stored session at the next start", async () => {
    await client?.close();
    // A launch while the old instance still runs would only hand over to it.
    await until("the first instance to end", () => spawnSync("pgrep", ["-f", `${binDir}/corvanta --automation`]).status !== 0);
    client = await startClient();
    await untilText(client, "Cloud workspace");
    expect(await pageText(client)).toContain("Dev Tester");
  });

  it("signs out from settings, ending the cloud session and erasing the stored one", async () => {
    await client!.execute(`location.hash = "#/settings"; return null`);
    await click(client!, '[data-testid="settings-screen"] button', "Sign out of this device");
    await untilSignInOffered(client!, "the signed-out shell");
    await until("the cloud session to end", () => cloud.state.sessions.size === 0);
    // The page erases a record by writing JSON null.
    expect(await invoke(client!, "plugin:secure-storage|get_item", { key: SESSION_KEY })).toBe("null");
    expect(await pageText(client!)).not.toContain("dev@corvanta.test");
  });
});
