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

/**
 * Page script that defines `setField(field, value)`: the value goes through the prototype's setter,
 * as an edit would set it (React tracks the element's own), then comes the event React listens to
 * for that control. A file input takes a list of File objects.
 */
export const SET_FIELD = `
  const setField = (field, value) => {
    const file = field instanceof HTMLInputElement && field.type === "file";
    if (file) {
      const transfer = new DataTransfer();
      for (const item of value) transfer.items.add(item);
      field.files = transfer.files;
    } else {
      const proto = field instanceof HTMLSelectElement ? HTMLSelectElement : field instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
      Object.getOwnPropertyDescriptor(proto.prototype, "value").set.call(field, value);
    }
    const changes = file || field instanceof HTMLSelectElement;
    field.dispatchEvent(new Event(changes ? "change" : "input", { bubbles: true }));
  };`;

/**
 * Runs a function body (it reads its `arguments`) in a timer task of the page and answers what it
 * returns. WebDriver runs its scripts outside any task, so the page's pending microtasks run after
 * each event listener there: a render in between can write a field's old value back before React's
 * change handler reads it. A task of its own, like each event of a person's typing, keeps the
 * event whole.
 */
export async function inPageTask<T>(client: Session, body: string, args: unknown[] = []): Promise<T> {
  const answer = await client.executeAsync<{ value?: T; error?: string }>(
    `const done = arguments[arguments.length - 1];
     const args = [...arguments].slice(0, -1);
     setTimeout(() => {
       let answer;
       try {
         answer = { value: (function () {\n${body}\n}).apply(null, args) };
       } catch (error) {
         answer = { error: String(error?.stack ?? error) };
       }
       done(answer);
     }, 0);`,
    args,
  );
  if (answer.error !== undefined) throw new Error(`the page task failed: ${answer.error}`);
  return answer.value as T;
}

/** Types into a text field the way React sees input. */
export function fill(client: Session, selector: string, value: string): Promise<void> {
  return until(`${selector} to fill`, () =>
    inPageTask<boolean>(
      client,
      `${SET_FIELD}
       const field = document.querySelector(arguments[0]);
       if (!field) return false;
       setField(field, arguments[1]);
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
