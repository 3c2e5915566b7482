#!/usr/bin/env node
// Plays the system browser for the client's opener: records every address it is given and, for
// the cloud stand-in's sign-in hand-off, follows it to the callback link and launches the client
// with it, as the operating system would.
import { spawn } from "node:child_process";
import { appendFileSync } from "node:fs";

const url = process.argv[2] ?? "";
if (process.env.E2E_OPENED_LOG) appendFileSync(process.env.E2E_OPENED_LOG, `${url}\n`);

const handoff = /^http:\/\/127\.0\.0\.1:\d+\/auth\/handoff\?/.test(url) ? new URL(url) : null;
if (handoff && process.env.E2E_FOLLOW_SIGN_IN === "1") {
  const next = new URL(handoff.searchParams.get("next") ?? "");
  next.searchParams.set("format", "json");
  const { callback } = await (await fetch(next)).json();
  spawn(`${process.env.CORVANTA_BIN_DIR}/corvanta`, [callback], { stdio: "ignore", detached: true }).unref();
}
