// Window "main" of the real client keeps the client's own document: a script that sends it to
// another origin leaves it where it is and that server is asked nothing, and a link there that
// the user clicks with the middle button or the left one opens in the system browser instead.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startClient, type Session } from "./driver";
import { openerEnv, until } from "./helpers";

// How long a refused navigation is given to show, were it let through: a page of this machine's
// own loopback loads in a few milliseconds.
const GRACE_MS = 1_000;

describe("window main of the real client", () => {
  const folder = mkdtempSync(join(tmpdir(), "corvanta-window-"));
  const openedLog = join(folder, "opened.log");
  const asked: string[] = [];
  let foreign: Server;
  let origin = "";
  let client: Session;

  beforeAll(async () => {
    foreign = createServer((request, response) => {
      asked.push(request.url ?? "");
      response.setHeader("content-type", "text/html");
      response.end("<!doctype html><title>elsewhere</title><p>elsewhere");
    });
    await new Promise<void>((resolve) => foreign.listen(0, "127.0.0.1", resolve));
    origin = `http://127.0.0.1:${(foreign.address() as AddressInfo).port}`;
    client = await startClient({ env: openerEnv(openedLog) });
  });
  afterAll(async () => {
    await client?.close();
    await new Promise((resolve) => foreign?.close(resolve));
    rmSync(folder, { recursive: true, force: true });
  });

  const opened = () => (existsSync(openedLog) ? readFileSync(openedLog, "utf8").split("\n").filter(Boolean) : []);
  const stillHome = () => client.execute<boolean>("return window.__home === true && location.origin === 'app://localhost'");

  // A link of the page's own to the foreign server, where the pointer can reach it.
  const showLink = (path: string) =>
    client.execute(
      `const link = document.createElement("a");
       link.id = "elsewhere";
       link.href = arguments[0];
       link.textContent = "elsewhere";
       link.style.cssText = "position:fixed;left:40px;top:40px;width:160px;height:40px;display:block;z-index:99999;background:#fff";
       document.body.appendChild(link);
       return null;`,
      [origin + path],
    );

  it("keeps its document when a script sends it to another origin", async () => {
    await client.execute("window.__home = true; setTimeout(() => { location.href = arguments[0]; }, 0); return null;", [
      `${origin}/moved`,
    ]);
    await new Promise((resolve) => setTimeout(resolve, GRACE_MS));
    expect(await stillHome()).toBe(true);
    expect(await client.url()).toMatch(/^app:\/\/localhost\//);
    expect(asked).toEqual([]);
  });

  it("opens a link clicked with the middle or the left button in the system browser", async () => {
    await client.execute("window.__home = true; return null;");
    await showLink("/linked");
    for (const [button, count] of [
      [1, 1],
      [0, 2],
    ]) {
      await client.clickWith("#elsewhere", button);
      await until(`the opener given the link (button ${button})`, () => opened().length === count);
    }
    expect(opened()).toEqual([`${origin}/linked`, `${origin}/linked`]);
    await new Promise((resolve) => setTimeout(resolve, GRACE_MS));
    expect(await stillHome()).toBe(true);
    expect(asked).toEqual([]);
  });
});
