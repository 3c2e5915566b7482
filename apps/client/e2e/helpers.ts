// Shared steps of the end-to-end tests: deadline-bound waits, page probes and the sign-in that a
// substitute system browser completes.
import { fileURLToPath } from "node:url";
import type { Cloud } from "../../../dev/cloud/src/server";
import type { Session } from "./driver";

/** The development build talks to the cloud stand-in at this port. */
export const CLOUD_PORT = 8787;
export const certs = fileURLToPath(new URL("../../../dev/certs/", import.meta.url));
export const opener = fileURLToPath(new URL("./opener.mjs", import.meta.url));

/** Asks until the probe gives a value other than undefined, null or false; fails at the deadline. */
export async function until<T>(
  what: string,
  probe: () => Promise<T | undefined | null | false> | T | undefined | null | false,
  ms = 20_000,
): Promise<T> {
  const end = Date.now() + ms;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== null && value !== false) return value as T;
    } catch (error) {
      // The page may be between loads; ask again.
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ` (${String(last)})` : ""}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export const pageText = (client: Session) => client.execute<string>("return document.body.innerText");

export const untilText = (client: Session, text: string, ms?: number) =>
  until(`"${text}"`, async () => (await pageText(client)).includes(text), ms);

/** Waits until the page offers sign-in: its restore has ended without a session. */
export function untilSignInOffered(client: Session, what = "the end of the restore", ms?: number): Promise<boolean> {
  return until(what, () => client.execute<boolean>("const b = document.querySelector('.sign-in-button'); return !!b && !b.disabled"), ms);
}

/** Clicks the first element matching the selector whose text contains `text` (any when empty). */
export function click(client: Session, selector: string, text = ""): Promise<void> {
  return until(`${selector} "${text}" to click`, () =>
    client.execute<boolean>(
      `const found = [...document.querySelectorAll(arguments[0])].find((node) => node.textContent.includes(arguments[1]) && !node.disabled);
       if (!found) return false;
       found.click();
       return true;`,
      [selector, text],
    ),
  ).then(() => undefined);
}

/** Types into a text field the way React sees input. */
export function fill(client: Session, selector: string, value: string): Promise<void> {
  return until(`${selector} to fill`, () =>
    client.execute<boolean>(
      `const field = document.querySelector(arguments[0]);
       if (!field) return false;
       const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, "value").set.call(field, arguments[1]);
       field.dispatchEvent(new Event("input", { bubbles: true }));
       return true;`,
      [selector, value],
    ),
  ).then(() => undefined);
}

/** Runs a command through the page's bridge and answers its value, or "rejected: <text>". */
export function invoke<T>(client: Session, cmd: string, args: Record<string, unknown>): Promise<T | string> {
  return client.executeAsync(
    `const done = arguments[arguments.length - 1];
     window[Symbol.for("framework.ipc")].invoke(arguments[0], arguments[1]).then(done, (e) => done("rejected: " + e));`,
    [cmd, args],
  );
}

/**
 * Signs in from the top bar; the client must run with the substitute opener (`openerEnv`), which
 * follows the hand-off and launches a second instance with the callback link.
 */
export async function signIn(client: Session, cloud: Cloud): Promise<void> {
  await untilSignInOffered(client);
  const before = cloud.state.sessions.size;
  await client.execute("document.querySelector('.sign-in-button').click(); return null");
  await until("the exchanged session", () => cloud.state.sessions.size > before);
  await untilText(client, "Cloud workspace");
}

/** The environment that makes the client's system browser the substitute opener. */
export function openerEnv(log?: string): Record<string, string> {
  return { FRAMEWORK_OPENER: opener, E2E_FOLLOW_SIGN_IN: "1", ...(log ? { E2E_OPENED_LOG: log } : {}) };
}
