// A small WebDriver client for WebKitWebDriver driving the real executable.
import { spawn, type ChildProcess } from "node:child_process";
import { closeSync, openSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

export const binDir = process.env.CORVANTA_BIN_DIR ?? "";

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

async function waitFor<T>(probe: () => Promise<T | undefined>, ms: number, what: string): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch {
      // not yet
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export interface Session {
  execute<T>(script: string, args?: unknown[]): Promise<T>;
  executeAsync<T>(script: string, args?: unknown[]): Promise<T>;
  title(): Promise<string>;
  url(): Promise<string>;
  screenshot(): Promise<Buffer>;
  /** Resizes the window; the page's narrow-window rules follow its width. */
  setWindowSize(width: number, height: number): Promise<void>;
  /**
   * Presses keys as a person does, each down and up in turn ("\uE004" is Tab, "\uE00C" Escape); a
   * list of keys is a chord, held down together ("\uE008" is Shift).
   */
  pressKeys(keys: Array<string | string[]>): Promise<void>;
  /** Clicks the middle of the first element the selector finds with a mouse button (0 left, 1 middle). */
  clickWith(selector: string, button: number): Promise<void>;
  // Closes the window as a user would; the client quits when its last window is gone.
  closeWindow(): Promise<void>;
  close(): Promise<void>;
}

export async function startClient(options: { args?: string[]; env?: Record<string, string> } = {}): Promise<Session> {
  const port = await freePort();
  // E2E_LOG_DIR keeps what the driver and the client it starts write, one file per client.
  const logDir = process.env.E2E_LOG_DIR;
  const log = logDir ? openSync(join(logDir, `client-${Date.now()}-${port}.log`), "a") : "ignore";
  const driver: ChildProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, CORVANTA_ALLOW_AUTOMATION: "1", ...options.env },
    stdio: ["ignore", log, log],
  });
  if (typeof log === "number") closeSync(log);
  const base = `http://127.0.0.1:${port}`;
  const call = async (method: string, path: string, body?: unknown) => {
    const response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await response.json()) as { value: any };
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  await waitFor(async () => ((await fetch(base + "/status")).ok ? true : undefined), 10_000, "the driver");
  const created = await call("POST", "/session", {
    capabilities: {
      alwaysMatch: {
        "webkitgtk:browserOptions": { binary: `${binDir}/corvanta`, args: ["--automation", ...(options.args ?? [])] },
      },
    },
  });
  const id: string = created.sessionId;
  const session: Session = {
    execute: (script, args = []) => call("POST", `/session/${id}/execute/sync`, { script, args }),
    executeAsync: (script, args = []) => call("POST", `/session/${id}/execute/async`, { script, args }),
    title: () => call("GET", `/session/${id}/title`),
    url: () => call("GET", `/session/${id}/url`),
    screenshot: async () => Buffer.from(await call("GET", `/session/${id}/screenshot`), "base64"),
    setWindowSize: async (width, height) => {
      await call("POST", `/session/${id}/window/rect`, { width, height });
    },
    pressKeys: async (keys) => {
      const actions = keys.flatMap((key) => {
        const chord = typeof key === "string" ? [key] : key;
        return [...chord.map((value) => ({ type: "keyDown", value })), ...[...chord].reverse().map((value) => ({ type: "keyUp", value }))];
      });
      await call("POST", `/session/${id}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    clickWith: async (selector, button) => {
      const [x, y] = await call("POST", `/session/${id}/execute/sync`, {
        script: `const box = document.querySelector(arguments[0]).getBoundingClientRect();
                 return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`,
        args: [selector],
      });
      const actions = [{ type: "pointerMove", origin: "viewport", x, y }, { type: "pointerDown", button }, { type: "pointerUp", button }];
      await call("POST", `/session/${id}/actions`, {
        actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
      });
    },
    closeWindow: async () => {
      await call("DELETE", `/session/${id}/window`);
    },
    close: async () => {
      await call("DELETE", `/session/${id}`).catch(() => undefined);
      driver.kill("SIGTERM");
      // The client is the driver's child; make sure no instance outlives the test. The sweep ends
      // before close does: one still running when the next test starts its client ends that one.
      await new Promise<void>((resolve) => {
        const sweep = spawn("pkill", ["-TERM", "-f", `${binDir}/corvanta --automation`], { stdio: "ignore" });
        sweep.on("exit", () => resolve());
        sweep.on("error", () => resolve());
      });
    },
  };
  await waitFor(
    async () => ((await session.execute<string>("return document.readyState")) === "complete" ? true : undefined),
    20_000,
    "the page",
  );
  return session;
}
