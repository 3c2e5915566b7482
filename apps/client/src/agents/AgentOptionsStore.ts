import { asRecord, asText, messageOf } from "../cloud/readers";
import { linkSignals } from "../cloud/signals";
import { MANAGED_OPTION, normalizeModels, type AgentOption, type ModelEntry } from "./models";

export type LoadKey = "connections" | "ternix" | "codex" | "claude";

export interface AgentOptionsSnapshot {
  options: readonly AgentOption[];
  /** The failure of each key's last load; a key is gone once its load succeeds. */
  errors: Readonly<Partial<Record<LoadKey, string>>>;
}

/** Sends "/api" + path through the session client of the moment. */
export type AgentRequest = (path: string, body: unknown, signal: AbortSignal) => Promise<unknown>;

export const CACHE_MS = 300_000;
export const LOAD_TIMEOUT_MS = 20_000;

const SUBSCRIPTION_LABELS: ReadonlyMap<string, string> = new Map([
  ["codex", "Codex"],
  ["claude", "Claude Code"],
]);
const NOT_CONNECTED = new Set(["disconnected", "pending", "failed"]);

function invalid(): Error {
  return new Error("The agent choices could not be read.");
}

/** The agent, model and effort choices of one composer. */
export class AgentOptionsStore {
  private snapshot: AgentOptionsSnapshot = { options: [MANAGED_OPTION], errors: {} };
  private readonly listeners = new Set<() => void>();
  private readonly requests = new Map<LoadKey, Promise<void>>();
  private readonly checked = new Map<LoadKey, number>();
  private readonly controllers = new Set<AbortController>();

  constructor(
    private readonly request: AgentRequest,
    private readonly now: () => number = Date.now,
  ) {}

  getSnapshot = (): AgentOptionsSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Loads what the scope covers, forced when a scope is given; otherwise only what is stale. */
  refresh = async (scope?: LoadKey): Promise<void> => {
    const force = scope !== undefined;
    const managed = scope === undefined || scope === "ternix" ? this.loadModels("ternix", force) : undefined;
    await this.load("connections", scope === "connections", (signal) => this.fetchConnections(signal));
    const harnesses = new Set(
      this.snapshot.options
        .map((option) => option.harnessId)
        .filter((harness) => harness !== "ternix" && (scope === undefined || scope === "connections" || scope === harness)),
    );
    await Promise.all([managed, ...[...harnesses].map((harness) => this.loadModels(harness as LoadKey, force))]);
  };

  /** Stops every load in flight and forgets what was cached; the options held stay. */
  dispose = (): void => {
    for (const controller of this.controllers) controller.abort();
    this.controllers.clear();
    this.requests.clear();
    this.checked.clear();
  };

  private load(key: LoadKey, force: boolean, fetch: (signal: AbortSignal) => Promise<void>): Promise<void> {
    const running = this.requests.get(key);
    if (running) return running;
    const last = this.checked.get(key);
    if (!force && last !== undefined && this.now() - last < CACHE_MS) return Promise.resolve();
    const controller = new AbortController();
    this.controllers.add(controller);
    const linked = linkSignals([controller.signal], LOAD_TIMEOUT_MS);
    let promise: Promise<void> | undefined;
    promise = (async () => {
      try {
        await fetch(linked.signal);
        if (controller.signal.aborted) return;
        this.setErrors(key, undefined);
      } catch (error) {
        if (controller.signal.aborted) return;
        this.setErrors(key, messageOf(error, "The agent choices could not be loaded."));
      } finally {
        linked.release();
        this.controllers.delete(controller);
        if (!controller.signal.aborted) {
          this.checked.set(key, this.now());
          if (this.requests.get(key) === promise) this.requests.delete(key);
        }
      }
    })();
    this.requests.set(key, promise);
    return promise;
  }

  private async fetchConnections(signal: AbortSignal): Promise<void> {
    const reply = asRecord(await this.request("/connectors", undefined, signal));
    if (signal.aborted) throw signal.reason;
    if (!Array.isArray(reply.connectors)) throw invalid();
    const current = this.snapshot.options;
    const next: AgentOption[] = [current.find((option) => option.id === "ternix") ?? MANAGED_OPTION];
    for (const item of reply.connectors) {
      const connector = asRecord(item);
      const provider = asText(connector.provider);
      const id = asText(connector.id);
      const label = SUBSCRIPTION_LABELS.get(provider);
      if (label === undefined || id === "" || next.some((option) => option.id === id)) continue;
      const held = current.find((option) => option.id === id)?.models;
      const models = held && held.length > 0 ? held : normalizeModels(connector.models);
      next.push({ id, harnessId: provider, authConnectionId: id, label, models });
    }
    for (const option of current) if (!next.some((kept) => kept.id === option.id)) next.push(option);
    this.setOptions(next);
  }

  private loadModels(harness: LoadKey, force: boolean): Promise<void> {
    const option = this.snapshot.options.find((candidate) => candidate.harnessId === harness);
    if (!option) return Promise.resolve();
    return this.load(harness, force, async (signal) => {
      let models: unknown;
      if (harness === "ternix") {
        models = asRecord(await this.request("/harnesses/ternix/models", undefined, signal)).models;
      } else {
        const reply = asRecord(
          await this.request(`/connectors/${encodeURIComponent(harness)}/subscription/status`, {}, signal),
        );
        const connection = asRecord(reply.connection);
        const id = asText(connection.id);
        const state = asText(connection.connectionState);
        if (connection.connected === false || NOT_CONNECTED.has(state) || (id !== "" && id !== option.id)) return;
        if (id !== option.id || connection.connected !== true || state !== "connected") throw invalid();
        models = connection.models;
      }
      if (signal.aborted) throw signal.reason;
      const entries = normalizeModels(models);
      if (entries.length === 0) throw new Error("No models are available for this agent.");
      this.replaceModels(option.id, entries);
    });
  }

  private replaceModels(id: string, models: ModelEntry[]): void {
    this.setOptions(this.snapshot.options.map((option) => (option.id === id ? { ...option, models } : option)));
  }

  private setOptions(options: AgentOption[]): void {
    if (JSON.stringify(options) === JSON.stringify(this.snapshot.options)) return;
    this.publish({ ...this.snapshot, options });
  }

  private setErrors(key: LoadKey, failure: string | undefined): void {
    const errors = { ...this.snapshot.errors };
    if (failure === undefined) {
      if (!(key in errors)) return;
      delete errors[key];
    } else {
      if (errors[key] === failure) return;
      errors[key] = failure;
    }
    this.publish({ ...this.snapshot, errors });
  }

  private publish(snapshot: AgentOptionsSnapshot): void {
    this.snapshot = snapshot;
    for (const listener of [...this.listeners]) listener();
  }
}
