import type { BrowserConnectionStore } from "./BrowserConnectionStore";
import { findChromeProfiles, type ChromeProfile } from "./chromeProfiles";
import { failureText } from "../cloud/readers";

export const CONNECT_FAILED = "Chrome could not connect.";
export const SIGN_IN_TO_CONNECT = "Sign in to connect Chrome.";
const REMEMBER_PREFIX = "corvanta.chrome-profile:";

export interface ConnectSnapshot {
  connecting: boolean;
  error: string;
  /** The profiles to choose from; empty when no choice is pending. */
  choices: ChromeProfile[];
  chosen: string;
}

export interface ConnectDeps {
  store: () => BrowserConnectionStore | null;
  sessionBusy: () => boolean;
  /** The signed-in account's id, or null. */
  accountId: () => string | null;
}

const IDLE: ConnectSnapshot = { connecting: false, error: "", choices: [], chosen: "" };

export function rememberKey(origin: string, accountId: string): string {
  return `${REMEMBER_PREFIX}${origin}:${accountId}`;
}

function readRemembered(key: string | null): string | null {
  if (key === null) return null;
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The My Browser card's connect flow: find Chrome profiles, choose or remember one, pair it. */
export class BrowserConnectFlow {
  private snapshot: ConnectSnapshot = IDLE;
  private readonly listeners = new Set<() => void>();
  private controller: AbortController | null = null;
  private running = false;

  constructor(private readonly deps: ConnectDeps) {}

  readonly getSnapshot = (): ConnectSnapshot => this.snapshot;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly choose = (id: string): void => this.update({ chosen: id });

  /** Clears the error and the choices, as switching off does. */
  readonly reset = (): void => this.update({ error: "", choices: [], chosen: "" });

  /** Ends a running flow: it stops at its next step and its result is dropped. */
  readonly abort = (): void => {
    this.controller?.abort();
    this.controller = null;
    this.running = false;
    if (this.snapshot.connecting) this.update({ connecting: false });
  };

  readonly connectBrowser = async (profileId?: string): Promise<void> => {
    if (this.deps.store()?.getSnapshot().busy || this.deps.sessionBusy() || this.running) return;
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    this.running = true;
    this.update({ connecting: true, error: "" });
    try {
      let id = profileId;
      if (id === undefined) {
        const found = await findChromeProfiles(controller.signal);
        if (controller.signal.aborted) return;
        const remembered = readRemembered(this.key());
        const known = remembered !== null && found.some((profile) => profile.id === remembered);
        if (!known && found.length !== 1) {
          this.update({ choices: found, chosen: found[0].id });
          return;
        }
        id = known ? (remembered as string) : found[0].id;
      }
      await this.pair(id);
    } catch (error) {
      if (!controller.signal.aborted) this.update({ error: failureText(error, CONNECT_FAILED) });
    } finally {
      if (this.controller === controller) {
        this.running = false;
        this.update({ connecting: false });
      }
    }
  };

  private async pair(profileId: string): Promise<void> {
    const store = this.deps.store();
    if (!store) throw new Error(SIGN_IN_TO_CONNECT);
    const { invoke } = await import("../platform/core");
    await store.pair(async (code) => {
      await invoke("browser_native_pair", { profileId, pairingCode: code });
    });
    const key = this.key();
    try {
      if (key !== null) localStorage.setItem(key, profileId);
    } catch {
      // The profile is simply not remembered.
    }
    this.update({ choices: [], chosen: "" });
    void store.refresh();
  }

  private key(): string | null {
    const store = this.deps.store();
    const account = this.deps.accountId();
    return store && account ? rememberKey(store.client.origin, account) : null;
  }

  private update(patch: Partial<ConnectSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
