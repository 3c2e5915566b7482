// What a signed-in client with My Computer paired and a browser extension connected leaves on
// disk, looked at from the outside while it runs and after it quit: no session token or relay
// credential in any file in the clear, private files owner-only, and an owner-only bridge socket.
import { lstatSync, readFileSync, readdirSync, type Stats } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Cloud } from "../../../dev/cloud/src/server";
import { startCloud } from "./devices";
import type { Session } from "./driver";
import { openerEnv, signIn } from "./helpers";
import { TestExtension, TestHome, invoke, quit, startInHome, stopClient, until } from "./peers";

/** Every regular file under the folder, symbolic links left unfollowed. */
function regularFiles(folder: string): string[] {
  const found: string[] = [];
  const walk = (at: string) => {
    let entries: string[];
    try {
      entries = readdirSync(at);
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code === "ENOENT") return; // removed while walking
      throw error;
    }
    for (const name of entries) {
      const path = join(at, name);
      let stat: Stats;
      try {
        stat = lstatSync(path);
      } catch {
        continue; // removed while walking
      }
      if (stat.isDirectory()) walk(path);
      else if (stat.isFile()) found.push(path);
    }
  };
  walk(folder);
  return found;
}

/** The files holding any of the secrets byte for byte, as "file: secret name". */
function filesHolding(folders: string[], secrets: Record<string, string>): string[] {
  const needles = Object.entries(secrets).map(([name, value]) => [name, Buffer.from(value)] as const);
  const hits: string[] = [];
  for (const file of folders.flatMap(regularFiles)) {
    let bytes: Buffer;
    try {
      bytes = readFileSync(file);
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code === "ENOENT") continue;
      throw error;
    }
    for (const [name, needle] of needles) if (bytes.includes(needle)) hits.push(`${file}: ${name}`);
  }
  return hits;
}

const mode = (path: string) => (lstatSync(path).mode & 0o777).toString(8);

describe("what the client leaves on disk", () => {
  const home = new TestHome();
  // The private session bus's keyring keeps its files in the HOME of the test run.
  const keyringHome = process.env.HOME ?? home.root;
  let cloud: Cloud;
  let client: Session;
  let extension: TestExtension | undefined;
  const secrets: Record<string, string> = {};

  const privateModes = () =>
    Object.fromEntries([[home.dataDir, mode(home.dataDir)], ...regularFiles(home.dataDir).map((file) => [file, mode(file)])]);
  const expectPrivate = () => {
    const modes = privateModes();
    expect(Object.keys(modes)).toEqual(
      expect.arrayContaining([join(home.dataDir, "computer.json"), join(home.dataDir, "computer-install.json")]),
    );
    expect(modes).toEqual(
      Object.fromEntries(Object.keys(modes).map((path) => [path, path === home.dataDir ? "700" : "600"])),
    );
  };

  beforeAll(async () => {
    cloud = await startCloud();
    client = await startInHome(home, openerEnv());
  });
  afterAll(async () => {
    await extension?.close();
    await stopClient(client);
    await cloud?.close();
    home.remove();
  });

  it("keeps secrets out of files and its private files owner-only while it runs", async () => {
    await signIn(client, cloud);
    expect(cloud.state.sessions.size).toBe(1);
    secrets["session token"] = [...cloud.state.sessions.keys()][0];

    const reply = await fetch(`${cloud.origins.http}/api/coordinator/computer/profile/pairings`, {
      method: "POST",
      headers: { origin: cloud.origins.http, cookie: `crvnt_session=${secrets["session token"]}` },
    });
    const { pairingCode } = (await reply.json()) as { pairingCode: string };
    expect(await invoke(client, "computer_native_pair", { pairingCode })).toEqual({ ok: true, value: null });
    await until(async () => {
      const status = await invoke(client, "computer_native_status");
      return (status.value as { state?: string } | null)?.state === "connected" ? true : undefined;
    }, "the relay's ready");
    const computer = cloud.state.devices.connections.find((c) => c.kind === "computer" && c.revokedAt === null);
    expect(computer?.credential).toBeTruthy();
    secrets["relay credential"] = computer!.credential;

    extension = new TestExtension(home);
    extension.hello("Profile_1");
    await until(async () => {
      const listed = await invoke(client, "browser_native_profiles", { launch: false });
      return Array.isArray(listed.value) && listed.value.length === 1 ? true : undefined;
    }, "the extension to be connected");

    expect(filesHolding([home.root, keyringHome], secrets)).toEqual([]);
    expectPrivate();
    expect(lstatSync(home.bridgeSocket).isSocket()).toBe(true);
    expect(mode(home.bridgeSocket)).toBe("600");
  });

  it("leaves no secret in a file and its private files owner-only after it quit", async () => {
    expect(Object.keys(secrets)).toHaveLength(2);
    await extension?.close();
    extension = undefined;
    await quit(client);
    expect(filesHolding([home.root, keyringHome], secrets)).toEqual([]);
    expectPrivate();
  });
});
