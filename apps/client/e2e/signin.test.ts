import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { binDir, startClient, type Session } from "./driver";

// The development build talks to the cloud stand-in at this address.
const CLOUD_PORT = 8787;

async function until(what: string, probe: () => Promise<boolean>, ms = 20_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await probe().catch(() => false))) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const pageText = (client: Session) => client.execute<string>("return document.body.innerText");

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
    client = await startClient();
    await until("the end of the restore", () =>
      client!.execute<boolean>("const b = document.querySelector('.sign-in-button'); return !!b && !b.disabled"),
    );
    await client.execute("document.querySelector('.sign-in-button').click(); return null");
    await until("the wait for the browser", async () => (await pageText(client!)).includes("Open Corvanta"));

    // Play the browser: the stand-in's authorize page answers with the link the browser would open.
    const [request] = [...cloud.state.signIns.values()];
    const authorize = `${cloud.origins.http}/auth/native/authorize?request=${encodeURIComponent(request.id)}&format=json`;
    const { callback } = (await (await fetch(authorize)).json()) as { callback: string };
    const second = spawnSync(`${binDir}/corvanta`, [callback], { timeout: 20_000 });
    expect(second.status).toBe(0);

    await until("the signed-in workspace", async () => (await pageText(client!)).includes("Cloud workspace"));
    const text = await pageText(client);
    expect(text).toContain("dev@corvanta.test");
    expect(text).toContain("Sample task 3: research three growth ideas");
    expect(cloud.state.sessions.size).toBe(1);
  });

  it("restores the stored session at the next start", async () => {
    await client?.close();
    // A launch while the old instance still runs would only hand over to it.
    await until("the first instance to end", async () => spawnSync("pgrep", ["-f", `${binDir}/corvanta --automation`]).status !== 0);
    client = await startClient();
    await until("the restored workspace", async () => (await pageText(client!)).includes("Cloud workspace"));
    expect(await pageText(client)).toContain("Dev Tester");
  });
});
