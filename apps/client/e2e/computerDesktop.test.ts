// My Computer on a real desktop: the client paired through the cloud stand-in, the relay's
// commands carried out by the real computer-use helper on a display with a window manager, our
// GTK fixture, xterm and a terminal-like entry; the agent cursor seen where the click lands.
import type { ChildProcess } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Cloud } from "../../../dev/cloud/src/server";
import { startCloud } from "./devices";
import { Desktop, fixturesDir } from "./desktop";
import type { Session } from "./driver";
import { TestHome, clientPids, invoke, startInHome, stopClient, until } from "./peers";

const fixture = () => join(fixturesDir, "helper_widgets");

describe("My Computer on a real desktop", () => {
  const home = new TestHome();
  let desktop: Desktop;
  let cloud: Cloud;
  let client: Session;
  const apps: Record<string, ChildProcess> = {};

  const relay = async (action: string, params: Record<string, unknown> = {}) => {
    const sent = await fetch(`${cloud.origins.http}/relay/commands`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ action, params }),
    });
    expect(sent.status).toBe(200);
    return ((await sent.json()) as { result: { ok: boolean; result?: any; error?: string } }).result;
  };
  const helper = async (cmd: string, args: Record<string, unknown> = {}) => relay("computer.helper", { cmd, args });
  const ok = async (cmd: string, args: Record<string, unknown> = {}) => {
    const answer = await helper(cmd, args);
    expect(answer, `${cmd}: ${JSON.stringify(answer)}`).toMatchObject({ ok: true });
    return answer.result;
  };
  const appOf = async (pid: number) =>
    until(async () => ((await ok("listApps")).apps as any[]).find((app) => app.pid === pid), `the app of pid ${pid} in listApps`);
  const windowOf = async (pid: number) =>
    until(async () => ((await ok("listWindows")) as any[]).find((item) => item.pid === pid && item.windowRef), `the window of pid ${pid}`);

  beforeAll(async () => {
    desktop = await Desktop.start();
    const applications = join(home.root, ".local/share/applications");
    mkdirSync(applications, { recursive: true });
    writeFileSync(join(applications, "org.corvanta.tests.Widgets.desktop"), `[Desktop Entry]\nType=Application\nName=Helper Widgets\nExec=${fixture()}\n`);
    writeFileSync(
      join(applications, "org.corvanta.tests.Console.desktop"),
      `[Desktop Entry]\nType=Application\nName=Test Console\nExec=${fixture()} --app-id org.corvanta.tests.Console\nCategories=System;TerminalEmulator;\n`,
    );
    apps.widgets = desktop.run(fixture(), ["--position", "120,120", "--size", "480,360"]);
    apps.console = desktop.run(fixture(), ["--app-id", "org.corvanta.tests.Console", "--title", "Test console", "--position", "760,120"]);
    apps.terminal = desktop.run("xterm", ["-geometry", "40x10+760+700"]);
    cloud = await startCloud();
    // The real helper beside the executable, not the tests' stand-in.
    client = await startInHome(home, { DISPLAY: desktop.display, CORVANTA_TEST_HELPER_DIR: "" });

    const session = cloud.state.openSession(cloud.state.defaultAccount.id);
    const reply = await fetch(`${cloud.origins.http}/api/coordinator/computer/profile/pairings`, {
      method: "POST",
      headers: { origin: cloud.origins.http, cookie: `crvnt_session=${session.token}` },
    });
    const { pairingCode } = (await reply.json()) as { pairingCode: string };
    expect(await invoke(client, "computer_native_pair", { pairingCode })).toEqual({ ok: true, value: null });
    await until(async () => {
      const status = await invoke(client, "computer_native_status");
      return (status.value as { state: string }).state === "connected" ? true : undefined;
    }, "the relay's ready");
  });
  afterAll(async () => {
    await stopClient(client);
    await cloud?.close();
    desktop?.stop();
    home.remove();
  });

  it("reports the real helper on Linux with its permissions", async () => {
    const info = await relay("computer.info");
    expect(info).toMatchObject({ ok: true });
    expect(info.result).toMatchObject({
      platform: "linux",
      helperProtocolVersion: 6,
      permissions: { accessibility: true, screenRecording: true },
      helperInvariants: ["one-request-per-connection", "look-ids-name-one-observation", "targets-in-image-pixels"],
    });
    expect(info.result.blocked.slice(0, 2)).toEqual(["com.apple.terminal", "com.googlecode.iterm2"]);
    expect(info.result.blocked).toContain("org.gnome.terminal");
  });

  it("lists the desktop's applications by their desktop ids", async () => {
    expect(await appOf(apps.widgets.pid!)).toMatchObject({ bundleId: "org.corvanta.tests.Widgets", appName: "Helper Widgets" });
    expect(await appOf(apps.terminal.pid!)).toMatchObject({ bundleId: "debian-xterm", appName: "XTerm" });
  });

  it("clicks through the relay: the check box toggles and the agent cursor shows at the point", async () => {
    const window = await windowOf(apps.widgets.pid!);
    const look = await ok("look", { windowId: window.windowId });
    const find = (node: any): any =>
      node.role === "check box" && node.name === "Remember me" ? node : (node.children ?? []).map(find).find(Boolean);
    const box = find(look.outline);
    expect(box).toBeDefined();
    const target = { lookId: look.lookId, target: { ref: box.ref } };
    // The arrow itself shows on screen, in the product's green, just below and right of its tip.
    const arrowAt = (point: { x: number; y: number }) => desktop.colours(point.x, point.y, 12, 20).has("#397357");
    // The overlay's page loads when the cursor first shows, and the cursor hides 6 s after its
    // last move: moves to the target come until the arrow is drawn there.
    const moved = await until(async () => {
      const answer = await helper("act", { action: "move", ...target });
      return answer.ok && arrowAt(answer.result.point) ? answer.result.point : undefined;
    }, "the agent cursor's arrow drawn", 60_000);

    const before = (await ok("atspiWaitFor", { lookId: look.lookId, ref: box.ref, state: "checked", timeoutMs: 0 })).found;
    const clicked = await helper("act", { action: "click", ...target });
    expect(clicked, JSON.stringify(clicked)).toMatchObject({ ok: true, result: { performed: true, point: moved } });
    const point = clicked.result.point as { x: number; y: number };
    // The box turns over: checked when it was not, else the wait for checked runs out.
    const waited = await ok("atspiWaitFor", { lookId: look.lookId, ref: box.ref, state: "checked", timeoutMs: 3000 });
    expect(waited.found).toBe(!before);

    // The overlay's arrow tip, at (2, 2) of its window, lies on the clicked point.
    const cursor = await until(() => {
      const pid = clientPids()[0];
      for (const id of desktop.windowsOf(pid)) {
        const geometry = desktop.geometry(id);
        if (geometry && geometry.w === 96 && geometry.h === 72) return geometry;
      }
      return undefined;
    }, "the agent cursor on screen", 5_000);
    expect(Math.abs(cursor.x + 2 - point.x)).toBeLessThanOrEqual(1);
    expect(Math.abs(cursor.y + 2 - point.y)).toBeLessThanOrEqual(1);
    await until(() => (arrowAt(point) ? true : undefined), "the arrow at the clicked point", 5_000);
    desktop.screenshot(join(process.env.E2E_SCREENSHOT_DIR ?? home.root, "agent-cursor-click.png"));
  });

  it("ends a wait longer than the exchange's limit as not found, before the limit", async () => {
    const window = await windowOf(apps.widgets.pid!);
    const args = { windowId: window.windowId, role: "label", name: "Never shown", timeoutMs: 20_000 };
    const answer = await relay("computer.helper", { cmd: "atspiWaitFor", args, timeoutMs: 3_000 });
    expect(answer, JSON.stringify(answer)).toMatchObject({ ok: true, result: { found: false } });
    expect(answer.result.waitedMs).toBeGreaterThanOrEqual(2_000);
    expect(answer.result.waitedMs).toBeLessThan(3_000);
  });

  it("refuses terminals: xterm and an entry of the TerminalEmulator category", async () => {
    const terminal = await appOf(apps.terminal.pid!);
    expect(await helper("look", { pid: terminal.pid })).toMatchObject({
      ok: false,
      error: "computer_app_blocked: Corvanta never automates XTerm (debian-xterm). Ask the user to do this step themselves.",
    });
    const console = await appOf(apps.console.pid!);
    expect(console.bundleId).toBe("org.corvanta.tests.Console");
    expect(await helper("act", { pid: console.pid, action: "key", key: "Return" })).toMatchObject({
      ok: false,
      error: "computer_app_blocked: Corvanta never automates Test Console (org.corvanta.tests.console). Ask the user to do this step themselves.",
    });
    expect(await relay("computer.launchApp", { bundleId: "org.corvanta.tests.Console" })).toMatchObject({
      ok: false,
      error: "computer_app_blocked: Corvanta never automates org.corvanta.tests.Console.",
    });
  });
});
