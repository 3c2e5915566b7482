// A desktop of its own for the tests that let the real computer-use helper see and act: a second
// virtual display with a window manager (openbox), applications started on it with their
// accessibility trees exposed, and screenshots of it.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { until } from "./peers";

export const fixturesDir = process.env.HELPER_FIXTURES_DIR ?? "";

export class Desktop {
  private readonly children: ChildProcess[] = [];

  private constructor(
    readonly display: string,
    private readonly server: ChildProcess,
  ) {}

  static async start(): Promise<Desktop> {
    // The server picks a free display and names it on its standard output once it serves. It must
    // not start over when its last client leaves: the probe for the window manager below would
    // be that client, and openbox, connecting meanwhile, would be refused and exit.
    const server = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let out = "";
    server.stdout!.on("data", (chunk: Buffer) => (out += chunk.toString()));
    const number = await until(() => (/^\d+\n/.test(out) ? out.trim() : undefined), "the desktop's X server");
    const desktop = new Desktop(`:${number}`, server);
    // Now and then openbox cannot open the display the server has just named and ends at once
    // (1 start in 30 on a busy machine); it is started again.
    const managed = () => desktop.rootProperty("_NET_SUPPORTING_WM_CHECK").includes("window id");
    for (let attempt = 0; attempt < 3 && !managed(); attempt++) {
      const manager = desktop.run("openbox", ["--sm-disable"]);
      await until(() => (managed() || manager.exitCode !== null ? true : undefined), "the window manager");
    }
    if (!managed()) throw new Error("the window manager did not start");
    // A compositing manager, as desktops have one: the agent cursor's clear parts show what is below.
    desktop.run("xcompmgr", []);
    return desktop;
  }

  /** The environment of a program on this desktop whose accessibility tree the helper can read. */
  env(extra: Record<string, string> = {}): Record<string, string> {
    const env: Record<string, string> = { ...(process.env as Record<string, string>), DISPLAY: this.display, ...extra };
    delete env.NO_AT_BRIDGE;
    return env;
  }

  run(program: string, args: string[] = [], extra: Record<string, string> = {}): ChildProcess {
    const child = spawn(program, args, { env: this.env(extra), stdio: "ignore" });
    this.children.push(child);
    return child;
  }

  rootProperty(name: string): string {
    return spawnSync("xprop", ["-display", this.display, "-root", name], { encoding: "utf8" }).stdout ?? "";
  }

  /** The colours on screen in a rectangle, as "#RRGGBB" texts. */
  colours(x: number, y: number, w: number, h: number): Set<string> {
    const out = spawnSync("import", ["-display", this.display, "-window", "root", "-crop", `${w}x${h}+${x}+${y}`, "-depth", "8", "txt:-"], {
      encoding: "utf8",
      timeout: 20_000,
    }).stdout ?? "";
    return new Set([...out.matchAll(/#([0-9A-F]{6})\b/g)].map((match) => `#${match[1]}`));
  }

  screenshot(file: string): void {
    spawnSync("import", ["-display", this.display, "-window", "root", file], { timeout: 20_000 });
  }

  /** The visible windows of a process, as X window ids. */
  windowsOf(pid: number): string[] {
    const found = spawnSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8", env: this.env() });
    return (found.stdout ?? "").split("\n").filter((line) => line.trim() !== "");
  }

  /** A window's place on the screen: its top-left corner and size. */
  geometry(window: string): { x: number; y: number; w: number; h: number } | undefined {
    const out = spawnSync("xdotool", ["getwindowgeometry", "--shell", window], { encoding: "utf8", env: this.env() }).stdout ?? "";
    const value = (key: string) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(out)?.[1]);
    const geometry = { x: value("X"), y: value("Y"), w: value("WIDTH"), h: value("HEIGHT") };
    return Object.values(geometry).every(Number.isFinite) ? geometry : undefined;
  }

  stop(): void {
    for (const child of this.children) child.kill("SIGKILL");
    this.server.kill("SIGKILL");
  }
}
