import type { CloudClient } from "../cloud/CloudClient";
import { asError, asRecord, asText, failureText } from "../cloud/readers";

export type ConnectionState = "unknown" | "disconnected" | "connecting" | "connected" | "error";

export interface Pairing {
  code: string;
  /** Milliseconds since the Unix epoch. */
  expiresAt: number;
}

export interface ConnectionSnapshot {
  state: ConnectionState;
  available: boolean;
  error: string;
  busy: boolean;
  pairing: Pairing | null;
  authorized: boolean;
}

/** What tells the two stores apart: their cloud paths, code prefix and texts. */
export interface StoreTexts {
  area: "browser" | "computer";
  codePrefix: string;
  unavailable: string;
  checkFailed: string;
  signInAgain: string;
  wait: string;
  updateFailed: string;
  notConfirmed: string;
}

export const POLL_MS = 10_000;
export const CONNECTING_POLL_MS = 2_000;
export const MAX_CODE_LENGTH = 16_000;
export const INVALID_GRANT = "Couldn’t create a valid pairing code. Please try again.";
const CLOUD_STATES: readonly string[] = ["connected", "connecting", "disconnected", "error"];

export const INITIAL_CONNECTION: ConnectionSnapshot = {
  state: "unknown",
  available: false,
  error: "",
  busy: false,
  pairing: null,
  authorized: false,
};

/**
 * The cloud's view of one local power, polled while a view is subscribed or while it connects.
 * Snapshots are replaced, never changed; `version` drops a refresh that began before a mutation.
 */
export abstract class ConnectionStore<S extends ConnectionSnapshot> {
  readonly client: CloudClient;
  protected readonly listeners = new Set<() => void>();
  protected disposed = false;
  protected checking = false;
  protected started = false;
  protected version = 0;
  protected readonly controller = new AbortController();
  protected timer: ReturnType<typeof setTimeout> | null = null;
  private snapshot: S;
  private readonly initial: S;
  private readonly texts: StoreTexts;
  private readonly wake = () => void this.refresh();

  protected constructor(client: CloudClient, initial: S, texts: StoreTexts) {
    this.client = client;
    this.initial = initial;
    this.snapshot = initial;
    this.texts = texts;
  }

  readonly getSnapshot = (): S => this.snapshot;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    if (this.started && this.timer === null) this.schedule(0);
    return () => {
      this.listeners.delete(listener);
    };
  };

  start(): void {
    if (this.disposed || this.started) return;
    document.addEventListener("visibilitychange", this.wake);
    window.addEventListener("focus", this.wake);
    window.addEventListener("online", this.wake);
    this.started = true;
    this.onStart();
    this.tick();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.controller.abort();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.onDispose();
    document.removeEventListener("visibilitychange", this.wake);
    window.removeEventListener("focus", this.wake);
    window.removeEventListener("online", this.wake);
    this.listeners.clear();
    this.snapshot = this.initial;
  }

  async refresh(): Promise<void> {
    if (this.disposed || this.checking || this.snapshot.busy || document.hidden) return;
    this.checking = true;
    const version = this.version;
    try {
      const beside = this.refreshBeside();
      let reply: Record<string, unknown>;
      try {
        reply = asRecord(await this.client.json(`/api/${this.texts.area}/profile`, undefined, this.controller.signal));
      } finally {
        await beside;
      }
      if (typeof reply.state !== "string" || !CLOUD_STATES.includes(reply.state) || reply.available !== true) {
        throw new Error(this.texts.unavailable);
      }
      if (version !== this.version) return;
      const connection = asRecord(reply.connection);
      const held = this.snapshot.pairing;
      const keep =
        held !== null &&
        reply.state !== "connected" &&
        asText(reply.pairingExpiresAt) === isoText(held.expiresAt) &&
        held.expiresAt > Date.now();
      this.update({
        available: true,
        state: reply.state as ConnectionState,
        error: asText(reply.error),
        authorized: hasId(connection.id) && (connection.revokedAt === undefined || connection.revokedAt === null),
        pairing: keep ? held : null,
      } as Partial<S>);
    } catch (error) {
      if (version === this.version) {
        this.update({ state: "unknown", error: failureText(error, this.texts.checkFailed) } as Partial<S>);
      }
    } finally {
      this.checking = false;
    }
  }

  async revoke(): Promise<void> {
    await this.mutate(async () => {
      await this.beforeRevoke();
      const reply = asRecord(await this.client.json(`/api/${this.texts.area}/revoke-all`, {}, this.controller.signal));
      if (reply.revoked !== true) throw new Error(this.texts.notConfirmed);
      this.update({ state: "disconnected", authorized: false, pairing: null } as Partial<S>);
      await this.afterRevoke();
    });
  }

  /** Work a refresh waits for beside the cloud request. */
  protected async refreshBeside(): Promise<void> {}
  protected onStart(): void {}
  protected onDispose(): void {}
  protected async beforeRevoke(): Promise<void> {}
  protected async afterRevoke(): Promise<void> {}

  get isDisposed(): boolean {
    return this.disposed;
  }

  protected update(patch: Partial<S>): void {
    if (this.disposed) return;
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
    if (this.started && this.timer === null && patch.state === "connecting") this.schedule(CONNECTING_POLL_MS);
  }

  /** Runs one pair or revoke: one at a time, never after dispose, its failure shown and passed on. */
  protected async mutate<T>(body: () => Promise<T>): Promise<T> {
    if (this.disposed) throw new Error(this.texts.signInAgain);
    if (this.snapshot.busy) throw new Error(this.texts.wait);
    this.version++;
    this.update({ busy: true, error: "" } as Partial<S>);
    try {
      return await body();
    } catch (error) {
      this.update({ error: failureText(error, this.texts.updateFailed) } as Partial<S>);
      throw asError(error, this.texts.updateFailed);
    } finally {
      this.update({ busy: false } as Partial<S>);
    }
  }

  /** A pairing code from the cloud, checked before it goes anywhere near native code. */
  protected async grant(): Promise<Pairing> {
    const path = `/api/${this.texts.area}/profile/pairings`;
    const reply = asRecord(await this.client.json(path, {}, this.controller.signal));
    const code = reply.pairingCode;
    const expiresAt = typeof reply.expiresAt === "string" ? Date.parse(reply.expiresAt) : Number.NaN;
    if (
      typeof code !== "string" ||
      !code.startsWith(this.texts.codePrefix) ||
      code.length > MAX_CODE_LENGTH ||
      !(expiresAt > Date.now())
    ) {
      throw new Error(INVALID_GRANT);
    }
    return { code, expiresAt };
  }

  /** Fails a pairing whose store went away while it waited: no native step runs for it. */
  protected stopIfDisposed(): void {
    if (this.disposed) throw new Error(this.texts.signInAgain);
  }

  private schedule(delay: number): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.tick(), delay);
  }

  private tick(): void {
    this.timer = null;
    if (this.disposed) return;
    const pairing = this.snapshot.pairing;
    if (pairing !== null && pairing.expiresAt <= Date.now()) this.update({ pairing: null } as Partial<S>);
    if (this.listeners.size === 0 && this.snapshot.state !== "connecting") return;
    void this.refresh();
    this.schedule(this.snapshot.state === "connecting" ? CONNECTING_POLL_MS : POLL_MS);
  }
}

/** The exact text form the cloud uses for the pairing expiry. */
function isoText(ms: number): string {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? "" : date.toISOString();
}

function hasId(value: unknown): boolean {
  return (typeof value === "string" && value !== "") || (typeof value === "number" && Number.isFinite(value));
}
