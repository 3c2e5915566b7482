// What the My Browser and My Computer card tests add to the native peers: the cloud stand-in with
// TLS, a signed-in session put where the page keeps it, and the cards' switches.
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { binDir, type Session } from "./driver";
import { untilSignInOffered } from "./helpers";
import { until, type TestHome } from "./peers";

const certs = fileURLToPath(new URL("../../../dev/certs/", import.meta.url));
// The development build talks to the stand-in at these ports.
export const CLOUD_ORIGIN = "http://127.0.0.1:8787";

export function startCloud(): Promise<Cloud> {
  return serve({ httpPort: 8787, httpsPort: 8788, certFile: `${certs}server.pem`, keyFile: `${certs}server.key` });
}

/** Asks until the probe holds; fails at the deadline. */
export function untilTrue(what: string, probe: () => Promise<boolean> | boolean, ms = 30_000): Promise<true> {
  return until(async () => ((await Promise.resolve().then(probe).catch(() => false)) ? true : undefined), what, ms);
}

export const pageText = (client: Session) => client.execute<string>("return document.body.innerText");

/** Waits for a text on the page; a failure tells what the page showed instead. */
export async function untilText(client: Session, text: string, ms?: number): Promise<void> {
  let seen = "";
  try {
    await untilTrue(`"${text}" on the page`, async () => (seen = await pageText(client)).includes(text), ms);
  } catch (error) {
    throw new Error(`${(error as Error).message}; the page shows: ${seen.replace(/\s+/g, " ").slice(0, 1500)}`);
  }
}

/** A device card's switch, or null while it is not shown. */
export function switchState(client: Session, name: string): Promise<{ checked: string; disabled: boolean } | null> {
  return client.execute(
    `const found = document.querySelector('[role="switch"][aria-label="' + arguments[0] + '"]');
     return found ? { checked: found.getAttribute("aria-checked"), disabled: found.disabled } : null;`,
    [name],
  );
}

export async function flipSwitch(client: Session, name: string): Promise<void> {
  await untilTrue(`the ${name} switch to be enabled`, async () => (await switchState(client, name))?.disabled === false);
  await client.execute(`document.querySelector('[role="switch"][aria-label="' + arguments[0] + '"]').click(); return null;`, [name]);
}

/** Signs the page in as a start after sign-in finds it: the session record, then a reload. */
export async function signIn(client: Session, cloud: Cloud): Promise<string> {
  // The keyring outlives each test's cloud, so the page may still be checking an earlier test's
  // session; that check ends by erasing it, and would erase the record stored here with it.
  await untilSignInOffered(client, "the end of the restore", 30_000);
  const account = cloud.state.defaultAccount;
  const session = cloud.state.openSession(account.id);
  const record = JSON.stringify({ token: session.token, account, expires: session.expires });
  const stored = await client.executeAsync<string>(
    `const done = arguments[arguments.length - 1];
     window[Symbol.for("framework.ipc")].invoke("plugin:secure-storage|set_item", { key: arguments[0], value: arguments[1] })
       .then(() => done("ok"), (e) => done("rejected: " + e));`,
    [`corvanta.web-session:${CLOUD_ORIGIN}`, record],
  );
  if (stored !== "ok") throw new Error(`the session record was not stored: ${stored}`);
  await client.execute("location.reload(); return null");
  await untilText(client, account.name);
  return session.token;
}

export function openConnectors(client: Session): Promise<unknown> {
  return client.execute("location.hash = '/customize/connectors'; return null");
}

/** Hands a link to the running client the way the desktop does: a second launch. */
export function secondLaunch(home: TestHome, link: string): number | null {
  return spawnSync(`${binDir}/corvanta`, [link], { env: { ...process.env, ...home.env() }, timeout: 20_000 }).status;
}
