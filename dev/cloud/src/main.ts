// Runs the cloud stand-in for `make run` and the end-to-end tests. Settings come from the
// environment; the first line on standard output names the origins it serves.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { developmentSettings } from "./buildSettings";
import { serve } from "./server";

const root = fileURLToPath(new URL("../../..", import.meta.url));
const env = process.env;

function port(name: string, fallback: number): number {
  const text = env[name];
  if (text === undefined || text === "") return fallback;
  const value = Number(text);
  if (!Number.isInteger(value) || value < 0 || value > 65535) throw new Error(`${name} must be a port number`);
  return value;
}

function processId(name: string): number | null {
  const text = env[name];
  if (text === undefined || text === "") return null;
  const value = Number(text);
  if (!Number.isSafeInteger(value) || value <= 0) throw new Error(`${name} must be a process id`);
  return value;
}

async function main(): Promise<void> {
  const parent = processId("CORVANTA_CLOUD_PARENT_PID");
  const certFile = env.CORVANTA_CLOUD_CERT ?? resolve(root, "dev/certs/server.pem");
  const keyFile = env.CORVANTA_CLOUD_KEY ?? resolve(root, "dev/certs/server.key");
  const withTls = env.CORVANTA_CLOUD_HTTPS_PORT !== "off" && existsSync(certFile) && existsSync(keyFile);
  if (!withTls && env.CORVANTA_CLOUD_HTTPS_PORT !== "off") {
    process.stderr.write(`cloud stand-in: no certificate at ${certFile}, serving http only\n`);
  }
  const cloud = await serve({
    host: env.CORVANTA_CLOUD_HOST ?? "127.0.0.1",
    httpPort: port("CORVANTA_CLOUD_HTTP_PORT", 8787),
    httpsPort: withTls ? port("CORVANTA_CLOUD_HTTPS_PORT", 8788) : null,
    certFile,
    keyFile,
    uploadsPort: withTls ? port("CORVANTA_CLOUD_UPLOADS_PORT", developmentSettings.uploadHostPort) : null,
    seedJobs: port("CORVANTA_CLOUD_SEED_JOBS", 0),
  });
  process.stdout.write(`${JSON.stringify({ ...cloud.origins, uploads: cloud.state.uploads.origin || null })}\n`);
  const stop = () => void cloud.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
  if (parent !== null) watchParent(parent, stop);
}

// dev/run.sh starts the stand-in in a session of its own, out of Ctrl-C's reach, and names itself
// as its parent. A script that dies without ending the stand-in (killed outright) leaves it to
// another parent; it then ends as well, rather than hold the ports for the next run.
function watchParent(parent: number, stop: () => void): void {
  const watch = setInterval(() => {
    if (process.ppid === parent) return;
    clearInterval(watch);
    process.stderr.write(`cloud stand-in: process ${parent}, which started it, has ended; stopping\n`);
    stop();
  }, 200);
}

function describe(error: unknown): string {
  const failure = error as { code?: unknown; address?: unknown; port?: unknown };
  if (failure?.code === "EADDRINUSE") {
    return `${failure.address}:${failure.port} is already in use, by another program or a stand-in that is still running; it was not reused`;
  }
  return error instanceof Error ? error.message : String(error);
}

main().catch((error: unknown) => {
  process.stderr.write(`cloud stand-in: ${describe(error)}\n`);
  process.exit(1);
});
