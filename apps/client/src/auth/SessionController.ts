import { CloudClient, readJson } from "../cloud/CloudClient";
import { asRecord, asText } from "../cloud/readers";
import { linkSignals } from "../cloud/signals";
import { webFetch } from "../cloud/webFetch";
import { openExternal } from "../cloud/external";
import { ATTEMPT_LIFETIME_MS, createLoginAttempt, readAttempt, type LoginAttempt } from "./attempt";
import { callbackFailureMessage, isCallbackLink, waitUntilIdle } from "./sessionHelpers";
import { restoreFailureMessage, signInFailureMessage, type SignInStep } from "./signInFailure";
import type { ConnectionFactory } from "./connections";
import { startLongTimer } from "./longTimer";
import {
  ATTEMPT_KEY_PREFIX,
  SESSION_KEY_PREFIX,
  readSecureRecord,
  secureWrite,
  secureWritesSettled,
} from "./secure";
import { CALLBACK_URL, handoffAddress, isSessionToken, nativeSignIn, readExchange } from "./signInRequests";
import type { Account, AuthSnapshot, Session } from "./types";

const STORAGE_MESSAGE = "Device storage is unavailable. Unlock your device and try again.";
const LINK_MESSAGE = "This sign-in link expired or belongs to another device. Please sign in again.";
const CODE_PATTERN = /^[A-Za-z0-9_-]{43}$/;
const BROWSER_IDLE_WAIT_MS = 15_000;

/** What the session needs of the page's deep-link router. */
export interface SessionLinks {
  /** Adds a handler after the ones already there; returns its removal. */
  add(take: (url: string) => boolean): () => void;
  /** Delivers the links that arrive from now on; resolves to the function that stops it. */
  listen(): Promise<() => void>;
  /** The URLs the application was opened with, each already offered to the earlier handlers. */
  launch(): Promise<string[]>;
}

export interface SessionDeps {
  origin: string;
  loginSite: string;
  connections: ConnectionFactory;
  links: SessionLinks;
  clearDraft: () => void;
  now?: () => number;
}

const INITIAL: AuthSnapshot = {
  session: null,
  client: null,
  browser: null,
  computer: null,
  busy: true,
  waitingForBrowser: false,
  error: "",
};

/** The session, its sign-in and sign-out, as one store that AuthProvider exposes. */
export class SessionController {
  private snapshot: AuthSnapshot = INITIAL;
  private readonly listeners = new Set<() => void>();
  private readonly deps: SessionDeps;
  private readonly now: () => number;
  private readonly attemptKey: string;
  private readonly sessionKey: string;

  private pendingAttempt: LoginAttempt | null = null;
  private exchanging = false;
  private attemptCounter = 0;
  private busyLatch = true;
  private mounted = false;
  private mountCounter = 0;
  private stopDeepLinks: (() => void) | null = null;
  private removeCallbackHandler: (() => void) | null = null;
  private stopExpiryTimer: (() => void) | null = null;

  constructor(deps: SessionDeps) {
    this.deps = deps;
    this.now = deps.now ?? Date.now;
    this.attemptKey = ATTEMPT_KEY_PREFIX + deps.origin;
    this.sessionKey = SESSION_KEY_PREFIX + deps.origin;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): AuthSnapshot => this.snapshot;

  mount(): void {
    this.mounted = true;
    const mount = ++this.mountCounter;
    this.removeCallbackHandler = this.deps.links.add(this.takeCallback);
    this.setBusy(true);
    void this.restore(mount);
  }

  unmount(): void {
    this.mounted = false;
    this.mountCounter++;
    this.attemptCounter++;
    this.stopDeepLinks?.();
    this.stopDeepLinks = null;
    this.removeCallbackHandler?.();
    this.removeCallbackHandler = null;
    this.endSessionResources();
  }

  readonly signIn = (): void => {
    if (this.busyLatch) return;
    this.setBusy(true);
    this.update({ error: "" });
    void this.runSignIn(++this.attemptCounter);
  };

  readonly cancel = (): void => {
    this.attemptCounter++;
    this.clearAttempt();
    this.setBusy(false);
  };

  readonly signOut = (): void => {
    if (this.busyLatch) return;
    this.cancel();
    this.setBusy(true);
    void this.runSignOut();
  };

  private update(patch: Partial<AuthSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private setBusy(busy: boolean): void {
    this.busyLatch = busy;
    if (this.snapshot.busy !== busy) this.update({ busy });
  }

  private isCurrent(counter: number): boolean {
    return this.mounted && this.attemptCounter === counter;
  }

  private async runSignIn(counter: number): Promise<void> {
    let step: SignInStep = "storage";
    try {
      const attempt = await createLoginAttempt(this.now());
      if (!this.isCurrent(counter)) return;
      this.pendingAttempt = attempt;
      await secureWrite(this.attemptKey, attempt);
      step = "request";
      const reply = await nativeSignIn(this.deps.origin, "start", {
        challenge: attempt.challenge,
        state: attempt.state,
        callback: CALLBACK_URL,
      });
      if (!this.isCurrent(counter)) return;
      const address = handoffAddress(reply, this.deps.loginSite);
      this.update({ waitingForBrowser: true });
      step = "browser";
      await openExternal(address);
    } catch (error) {
      if (!this.isCurrent(counter)) return;
      this.clearAttempt();
      this.setBusy(false);
      this.update({ error: signInFailureMessage(error, step, this.deps.origin) });
    }
  }

  private clearAttempt(): void {
    this.pendingAttempt = null;
    if (this.snapshot.waitingForBrowser) this.update({ waitingForBrowser: false });
    secureWrite(this.attemptKey, null).catch(() => this.update({ error: STORAGE_MESSAGE }));
  }

  /** The sign-in callback link; false for any other link. */
  private readonly takeCallback = (text: string): boolean => {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      return false;
    }
    if (url.username !== "" || url.password !== "") return false;
    if (url.protocol !== "corvanta:" || url.host !== "auth" || url.pathname !== "/callback") return false;
    if (this.mounted && !this.exchanging) this.handleCallback(url);
    return true;
  };

  private handleCallback(url: URL): void {
    const failure = url.searchParams.get("error");
    if (failure) {
      this.update({ error: callbackFailureMessage(failure) });
      this.clearAttempt();
      this.setBusy(false);
      return;
    }
    const attempt = this.pendingAttempt;
    const now = this.now();
    const age = attempt ? now - attempt.created : Number.NaN;
    const tooOld = age > ATTEMPT_LIFETIME_MS;
    const code = url.searchParams.get("code") ?? "";
    const valid =
      attempt !== null &&
      Number.isFinite(attempt.created) &&
      age >= 0 &&
      !tooOld &&
      url.searchParams.get("state") === attempt.state &&
      CODE_PATTERN.test(code);
    if (!valid || attempt === null) {
      this.update({ error: LINK_MESSAGE });
      if (attempt === null || tooOld) {
        this.clearAttempt();
        this.setBusy(false);
      }
      return;
    }
    void this.exchange(attempt, code, this.attemptCounter);
  }

  private async exchange(attempt: LoginAttempt, code: string, counter: number): Promise<void> {
    this.exchanging = true;
    this.update({ waitingForBrowser: false });
    this.setBusy(true);
    let step: SignInStep = "request";
    try {
      const reply = await nativeSignIn(this.deps.origin, "exchange", {
        code,
        state: attempt.state,
        verifier: attempt.verifier,
        preview: false,
      });
      const session = readExchange(reply, this.now());
      if (!session) throw new Error("Invalid sign-in response.");
      if (!this.isCurrent(counter)) return;
      step = "storage";
      await secureWrite(this.sessionKey, reply, () => this.isCurrent(counter));
      if (!this.isCurrent(counter)) return;
      this.setSession(session);
      this.update({ error: "" });
    } catch (error) {
      if (this.isCurrent(counter)) this.update({ error: signInFailureMessage(error, step, this.deps.origin) });
    } finally {
      this.exchanging = false;
      if (this.isCurrent(counter)) {
        this.clearAttempt();
        this.setBusy(false);
      }
    }
  }

  private async restore(mount: number): Promise<void> {
    const counter = this.attemptCounter;
    const present = () => this.mounted && this.mountCounter === mount;
    const current = () => present() && this.attemptCounter === counter;
    const proceed = () => current() && !this.exchanging;
    let atKeyring = true;
    try {
      await secureWritesSettled();
      const attempt = readAttempt(await readSecureRecord(this.attemptKey));
      if (!current()) return;
      const fresh = attempt !== null && this.now() - attempt.created < ATTEMPT_LIFETIME_MS;
      this.pendingAttempt = fresh ? attempt : null;
      this.update({ waitingForBrowser: fresh });

      atKeyring = false;
      if (!(await this.listenForLinks(present))) return;
      const launch = await this.deps.links.launch();
      const callback = launch.find(isCallbackLink);
      if (callback !== undefined && this.pendingAttempt !== null) {
        this.takeCallback(callback);
        return;
      }

      atKeyring = true;
      const record = await readSecureRecord(this.sessionKey);
      if (!proceed()) return;
      const stored = asRecord(record);
      const expires = stored.expires;
      const usable =
        isSessionToken(stored.token) && typeof expires === "number" && Number.isFinite(expires) && expires > this.now();
      if (!usable) {
        if (record !== null) await secureWrite(this.sessionKey, null);
        return;
      }
      const token = stored.token as string;
      const linked = linkSignals([], 15_000);
      let reply: Record<string, unknown>;
      try {
        atKeyring = false;
        const response = await webFetch(this.deps.origin, "/api/me", { signal: linked.signal }, token);
        if (!proceed()) return;
        if (response.status === 401) {
          atKeyring = true;
          await secureWrite(this.sessionKey, null);
          return;
        }
        if (!response.ok) throw new Error("Could not restore your session. Please retry sign-in when connected.");
        reply = asRecord(await readJson(response).catch(() => null));
      } finally {
        linked.release();
      }
      if (!proceed()) return;
      const account = asRecord(reply.account);
      if (reply.authenticated === true && asText(account.id) !== "") {
        this.setSession({ token, account: account as Account, expires: expires as number });
      }
    } catch (error) {
      if (current()) this.update({ error: restoreFailureMessage(error, atKeyring) });
      // A sign-in started later still needs its callback, whatever failed here.
      if (present() && this.stopDeepLinks === null) void this.listenForLinks(present).catch(() => undefined);
    } finally {
      if (current() && !this.exchanging) this.setBusy(this.pendingAttempt !== null);
    }
  }

  /** Subscribes to new deep links; false when the provider went away meanwhile. */
  private async listenForLinks(present: () => boolean): Promise<boolean> {
    const stop = await this.deps.links.listen();
    if (!present() || this.stopDeepLinks !== null) {
      stop();
      return present();
    }
    this.stopDeepLinks = stop;
    return true;
  }

  private setSession(session: Session | null): void {
    this.endSessionResources();
    if (session === null) {
      this.update({ session: null, client: null, browser: null, computer: null });
      return;
    }
    const client: CloudClient = new CloudClient(this.deps.origin, session.token, () => this.expire(client));
    const browser = this.deps.connections.createBrowser(client);
    browser?.start();
    const computer = this.deps.connections.createComputer(client, session.account);
    computer?.start();
    this.update({ session, client, browser, computer });
    this.stopExpiryTimer = startLongTimer(session.expires, this.now, () => this.expire(client));
  }

  private endSessionResources(): void {
    this.stopExpiryTimer?.();
    this.stopExpiryTimer = null;
    const { client, browser, computer } = this.snapshot;
    browser?.dispose();
    computer?.dispose();
    client?.dispose();
  }

  /** Ends the session of client: its timer ran out or the cloud answered 401. */
  private expire(client: CloudClient): void {
    if (this.snapshot.client !== client) return;
    this.attemptCounter++;
    this.deps.clearDraft();
    this.setSession(null);
    this.update({ error: "Your session expired. Sign in again to continue." });
    secureWrite(this.sessionKey, null).catch(() => this.update({ error: STORAGE_MESSAGE }));
  }

  private async runSignOut(): Promise<void> {
    const { session, client, browser } = this.snapshot;
    try {
      await waitUntilIdle(browser, BROWSER_IDLE_WAIT_MS);
      let revoked = true;
      try {
        await browser!.revoke();
      } catch {
        revoked = false;
      }
      await secureWrite(this.sessionKey, null);
      if (session) await this.postSignOut(session.token);
      client?.dispose();
      this.deps.clearDraft();
      this.setSession(null);
      this.update({
        error: revoked
          ? ""
          : "Signed out, but browser access could not be revoked. Disconnect it from the web app when you are connected.",
      });
    } catch {
      this.update({ error: "Could not finish sign-out. Unlock your device and retry while connected." });
    } finally {
      this.setBusy(false);
    }
  }

  private async postSignOut(token: string): Promise<void> {
    const linked = linkSignals([], 10_000);
    try {
      await webFetch(this.deps.origin, "/api/auth/signout", { method: "POST", signal: linked.signal }, token);
    } catch {
      // The session record is already gone; the cloud forgets the session on its own.
    } finally {
      linked.release();
    }
  }
}
