// dev/run.sh, which `make run` starts: however it ends, the stand-in ends with it, every process
// of it, and a port already taken is reported, never reused. A stand-in client takes the place of
// the real one; the stand-in serves on free ports so the test runs beside the end-to-end suite.
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

const root = resolve(__dirname, "../../..");
const LIMIT_MS = 30_000; // a bound for a hang on a loaded machine, not a measure

interface Run {
  script: ChildProcess;
  out: string[];
  err: string[];
  ended: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  started: string; // the file the client writes once it runs
}

const cleanups: Array<() => void> = [];
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
});

/** Starts dev/run.sh with a client that marks its start, then exits at once or waits to be ended. */
function startRun(client: "exits" | "waits", env: Record<string, string> = {}): Run {
  const build = mkdtempSync(join(tmpdir(), "run-test-"));
  cleanups.push(() => rmSync(build, { recursive: true, force: true }));
  mkdirSync(join(build, "bin"));
  const started = join(build, "client-started");
  const body = client === "exits" ? "exit 0" : "exec sleep 600";
  writeFileSync(join(build, "bin/corvanta"), `#!/bin/sh\ntouch '${started}'\n${body}\n`);
  chmodSync(join(build, "bin/corvanta"), 0o755);
  // A group of its own, as a terminal gives a foreground job, so Ctrl-C can be sent to it.
  const script = spawn("bash", [join(root, "dev/run.sh"), build], {
    cwd: root,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, CORVANTA_CLOUD_HTTP_PORT: "0", CORVANTA_CLOUD_HTTPS_PORT: "off", ...env },
  });
  cleanups.push(() => {
    for (const pid of [-script.pid!, ...standInProcesses(script)]) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
  });
  const out: string[] = [];
  const err: string[] = [];
  script.stdout!.on("data", (chunk: Buffer) => out.push(chunk.toString()));
  script.stderr!.on("data", (chunk: Buffer) => err.push(chunk.toString()));
  const ended = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((done) =>
    script.on("exit", (code, signal) => done({ code, signal })),
  );
  return { script, out, err, ended, started };
}

async function until<T>(probe: () => T | Promise<T>, what: string): Promise<T> {
  const deadline = Date.now() + LIMIT_MS;
  for (;;) {
    const answer = await probe();
    if (answer) return answer;
    if (Date.now() > deadline) throw new Error(`still waiting for ${what}`);
    await new Promise((wake) => setTimeout(wake, 100));
  }
}

/** The origin the stand-in serves, from the line the script prints once it is ready. */
function servedOrigin(run: Run): Promise<string> {
  return until(() => {
    const line = /^cloud stand-in: (.*)$/m.exec(run.out.join(""));
    return line ? (JSON.parse(line[1]) as { http: string }).http : "";
  }, `the stand-in's line (stderr: ${run.err.join("")})`);
}

/** Every process of the stand-in this script started: the only ones that carry its pid this way. */
function standInProcesses(script: ChildProcess): number[] {
  const mark = `CORVANTA_CLOUD_PARENT_PID=${script.pid}`;
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(mark);
      } catch {
        return false; // gone meanwhile, or not ours
      }
    })
    .map(Number);
}

async function answers(origin: string): Promise<boolean> {
  return fetch(`${origin}/api/me`).then(
    () => true,
    () => false,
  );
}

describe("make run's script", () => {
  const cases: Array<[string, "exits" | "waits", (run: Run) => void, { code: number | null; signal: string | null }]> = [
    ["the client ends by itself", "exits", () => undefined, { code: 0, signal: null }],
    ["Ctrl-C reaches its group", "waits", (run) => void process.kill(-run.script.pid!, "SIGINT"), { code: null, signal: "SIGINT" }],
    ["it is killed outright", "waits", (run) => void run.script.kill("SIGKILL"), { code: null, signal: "SIGKILL" }],
  ];
  it.each(cases)("ends the stand-in and frees its port when %s", async (_name, client, end, ending) => {
    const run = startRun(client);
    const origin = await servedOrigin(run);
    await until(() => existsSync(run.started), "the client to start");
    if (client === "waits") {
      expect(await answers(origin)).toBe(true);
      expect(standInProcesses(run.script)).not.toEqual([]);
    }
    end(run);
    expect(await run.ended).toEqual(ending);
    await until(() => standInProcesses(run.script).length === 0, "the stand-in's processes to end");
    expect(await answers(origin)).toBe(false);
    expect(run.err.join("")).not.toMatch(/Error|error/);
  }, 90_000);

  it("reports a port already taken, names its holder and starts no client", async () => {
    const taken: Server = createServer();
    await new Promise<void>((ready) => taken.listen(0, "127.0.0.1", ready));
    cleanups.push(() => taken.close());
    const port = String((taken.address() as { port: number }).port);
    const run = startRun("waits", { CORVANTA_CLOUD_HTTP_PORT: port });
    expect(await run.ended).toEqual({ code: 1, signal: null });
    const said = run.err.join("");
    expect(said).toContain(`cloud stand-in: 127.0.0.1:${port} is already in use, by another program or a stand-in that is still running; it was not reused`);
    expect(said).toContain("run: the cloud stand-in did not start; see its message above.");
    expect(said).toMatch(new RegExp(`run: port ${port} is held by users:\\(\\(".*",pid=${process.pid},`));
    expect(existsSync(run.started)).toBe(false);
    await until(() => standInProcesses(run.script).length === 0, "the stand-in's processes to end");
  }, 90_000);
});
