// What the end-to-end tests of the native side play or look at: a private HOME per client, the
// substitute Chrome launcher, a test extension behind the executable's own host mode, and the
// client's and helper's processes. Every wait ends at a deadline instead of sleeping.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { endianness, tmpdir } from "node:os";
import { join } from "node:path";
import { binDir, startClient, type Session } from "./driver";

export const EXTENSION_ORIGIN = "chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/";
export const BRIDGE_STARTUP_ERROR =
  "Could not register Chrome pairing. Reopen Corvanta from Applications and try again.";

// Polls until the probe gives a value other than undefined; fails at the deadline.
// A probe that throws (the page may be between loads) is asked again; its last error is reported.
export async function until<T>(probe: () => T | undefined | Promise<T | undefined>, what: string, ms = 20_000): Promise<T> {
  const end = Date.now() + ms;
  let last: unknown;
  for (;;) {
    let value: T | undefined;
    try {
      value = await probe();
    } catch (error) {
      last = error;
    }
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ` (${String(last)})` : ""}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export interface Answer {
  ok: boolean;
  value: unknown; // the result, or the rejection's text
}

const invokeScript = `
  const done = arguments[arguments.length - 1];
  const ipc = window[Symbol.for("framework.ipc")];
  const text = (e) => (typeof e === "string" ? e : e && e.message !== undefined ? e.message : String(e));
  Promise.all(arguments[0].map(([cmd, args]) => ipc.invoke(cmd, args).then(
    (value) => ({ ok: true, value: value === undefined ? null : value }),
    (error) => ({ ok: false, value: text(error) }),
  ))).then(done);`;

// Makes the calls together from the page and gives their answers in order.
export function invokeAll(client: Session, calls: [string, Record<string, unknown>?][]): Promise<Answer[]> {
  return client.executeAsync<Answer[]>(invokeScript, [calls.map(([cmd, args]) => [cmd, args ?? {}])]);
}

export async function invoke(client: Session, cmd: string, args: Record<string, unknown> = {}): Promise<Answer> {
  return (await invokeAll(client, [[cmd, args]]))[0];
}

// A private HOME with its XDG folders, for one client and the peers it meets.
export class TestHome {
  readonly root = mkdtempSync(join(tmpdir(), "corvanta-e2e-"));
  readonly dataDir = join(this.root, ".local/share/io.corvanta.client");
  readonly cacheDir = join(this.root, ".cache/io.corvanta.client");
  readonly bridgeSocket = join(this.dataDir, "chrome.sock");

  constructor() {
    for (const folder of [".local/share", ".cache", ".config"]) mkdirSync(join(this.root, folder), { recursive: true });
  }

  env(): Record<string, string> {
    return {
      HOME: this.root,
      XDG_DATA_HOME: join(this.root, ".local/share"),
      XDG_CACHE_HOME: join(this.root, ".cache"),
      XDG_CONFIG_HOME: join(this.root, ".config"),
    };
  }

  // The helper's sockets in the cache folder ("cu-<client pid>.sock").
  helperSockets(): string[] {
    if (!existsSync(this.cacheDir)) return [];
    return readdirSync(this.cacheDir)
      .filter((name) => /^cu-\d+\.sock$/.test(name))
      .map((name) => join(this.cacheDir, name));
  }

  remove(): void {
    rmSync(this.root, { recursive: true, force: true });
  }
}

// A program standing in for Google Chrome that only records that it ran.
export function chromeLauncher(home: TestHome): { env: Record<string, string>; runs(): number } {
  const script = join(home.root, "chrome-launcher");
  const log = join(home.root, "chrome-launches.log");
  writeFileSync(script, `#!/bin/sh\necho launched >> '${log}'\n`);
  chmodSync(script, 0o700);
  return {
    env: { CORVANTA_CHROME_LAUNCHER: script },
    runs: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean).length : 0),
  };
}

// The extension's side of Chrome's native messaging: the executable started in host mode as
// Chrome starts it, with frames on its standard streams.
export class TestExtension {
  private readonly child: ChildProcessWithoutNullStreams;
  private pending = Buffer.alloc(0);
  private readonly frames: any[] = [];
  readonly exited: Promise<number | null>;

  constructor(home: TestHome, origin = EXTENSION_ORIGIN) {
    this.child = spawn(`${binDir}/corvanta`, [origin], { env: { ...process.env, ...home.env() } });
    this.exited = new Promise((resolve) => this.child.on("exit", (code) => resolve(code)));
    this.child.stdout.on("data", (chunk: Buffer) => this.take(chunk));
    this.child.stdin.on("error", () => undefined);
  }

  send(message: unknown): void {
    const body = Buffer.from(JSON.stringify(message));
    const length = Buffer.alloc(4);
    if (endianness() === "LE") length.writeUInt32LE(body.length);
    else length.writeUInt32BE(body.length);
    this.child.stdin.write(Buffer.concat([length, body]));
  }

  hello(profileId: string): void {
    this.send({ type: "hello", version: 1, profileId });
  }

  // The first frame not yet taken that matches.
  receive(matches: (frame: any) => boolean = () => true, ms = 20_000): Promise<any> {
    return until(
      () => {
        const at = this.frames.findIndex(matches);
        return at < 0 ? undefined : this.frames.splice(at, 1)[0];
      },
      "a frame from the client",
      ms,
    );
  }

  async close(): Promise<void> {
    this.child.stdin.end();
    const ended = await Promise.race([this.exited.then(() => true), new Promise((r) => setTimeout(r, 5_000, false))]);
    if (!ended) this.child.kill("SIGKILL");
  }

  private take(chunk: Buffer): void {
    this.pending = Buffer.concat([this.pending, chunk]);
    for (;;) {
      if (this.pending.length < 4) return;
      const size = endianness() === "LE" ? this.pending.readUInt32LE(0) : this.pending.readUInt32BE(0);
      if (this.pending.length < 4 + size) return;
      this.frames.push(JSON.parse(this.pending.subarray(4, 4 + size).toString("utf8")));
      this.pending = this.pending.subarray(4 + size);
    }
  }
}

function commandLine(pid: string): string[] {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
  } catch {
    return [];
  }
}

function processes(matches: (args: string[]) => boolean): number[] {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name) && matches(commandLine(name)))
    .map(Number);
}

// A process that still runs; a zombie has ended.
export function alive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

// The GUI clients that the driver started.
export function clientPids(): number[] {
  return processes((args) => args[0] === `${binDir}/corvanta` && args.includes("--automation")).filter(alive);
}

// Helper processes serving the given socket.
export function helperPids(socket: string): number[] {
  return processes((args) => args.includes("serve") && args.includes(socket)).filter(alive);
}

// Starts a client in the home. One instance runs per session bus: an earlier client must be
// gone first, or the new one only hands over to it.
export async function startInHome(home: TestHome, env: Record<string, string> = {}): Promise<Session> {
  await until(() => (clientPids().length === 0 ? true : undefined), "the earlier client to end");
  return startClient({ env: { ...home.env(), ...env } });
}

// Closes the client's window, as a user quits, and waits for the process to end.
export async function quit(client: Session): Promise<void> {
  const pids = clientPids();
  await client.closeWindow();
  await until(() => (pids.some(alive) ? undefined : true), "the client to quit");
  await client.close();
}

export async function stopClient(client: Session | undefined): Promise<void> {
  await client?.close();
  await until(() => (clientPids().length === 0 ? true : undefined), "the client to end");
}
