import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AgentOptionsStore } from "./AgentOptionsStore";
import { normalizeModels } from "./models";

type Handler = (body: unknown, signal: AbortSignal) => unknown;

const model = (id: string, levels: unknown[] = [], extra: Record<string, unknown> = {}) => ({
  id,
  label: id.toUpperCase(),
  thinkingLevels: levels,
  ...extra,
});
const connected = (id: string, models: unknown[]) => ({
  connection: { id, connected: true, connectionState: "connected", models },
});

let routes: Map<string, Handler>;
let calls: string[];
let clock: number;

function request(path: string, body: unknown, signal: AbortSignal): Promise<unknown> {
  calls.push(path);
  const handler = routes.get(path);
  if (!handler) return Promise.reject(new Error(`no route ${path}`));
  return Promise.resolve().then(() => handler(body, signal));
}

function store() {
  return new AgentOptionsStore(request, () => clock);
}

beforeEach(() => {
  calls = [];
  clock = 1_000_000;
  routes = new Map<string, Handler>([
    ["/connectors", () => ({ connectors: [] })],
    ["/harnesses/ternix/models", () => ({ models: [model("t-1", ["low", "high"])] })],
  ]);
});
afterEach(() => vi.useRealTimers());

describe("normalizeModels", () => {
  it("keeps valid entries, valid levels and a known default; later ids replace earlier in place", () => {
    expect(
      normalizeModels([
        model("a", ["low", "High", "x".repeat(33), "fast_2", 7], { isDefault: "yes", defaultThinkingLevel: "High" }),
        { id: "b" },
        model("c", ["fast"], { isDefault: true, defaultThinkingLevel: "fast" }),
        model("a", ["medium"], { defaultThinkingLevel: "medium" }),
      ]),
    ).toEqual([
      { id: "a", label: "A", thinkingLevels: ["medium"], isDefault: false, defaultThinkingLevel: "medium" },
      { id: "c", label: "C", thinkingLevels: ["fast"], isDefault: true, defaultThinkingLevel: "fast" },
    ]);
    expect(normalizeModels({ id: "a" })).toEqual([]);
  });
});

describe("AgentOptionsStore", () => {
  it("starts with the managed agent and lists every subscription connector in any status", async () => {
    routes.set("/connectors", () => ({
      connectors: [
        { id: "cx_1", provider: "codex", status: "active" },
        { id: "cx_2", provider: "codex", models: [model("gpt")] },
        { id: "cl_1", provider: "claude", status: "error" },
        { id: "gh", provider: "github" },
        { id: "ctor", provider: "constructor" },
        { id: "str", provider: "toString" },
        { id: "", provider: "claude" },
      ],
    }));
    routes.set("/connectors/codex/subscription/status", () => connected("cx_1", [model("o3", ["high"])]));
    routes.set("/connectors/claude/subscription/status", () => ({ connection: { connected: false } }));
    const options = store();
    expect(options.getSnapshot().options).toEqual([{ id: "ternix", harnessId: "ternix", label: "Ternix" }]);
    await options.refresh();
    expect(options.getSnapshot().options.map((o) => [o.id, o.harnessId, o.authConnectionId, o.label, o.models?.map((m) => m.id)])).toEqual([
      ["ternix", "ternix", undefined, "Ternix", ["t-1"]],
      ["cx_1", "codex", "cx_1", "Codex", ["o3"]],
      ["cx_2", "codex", "cx_2", "Codex", ["gpt"]],
      ["cl_1", "claude", "cl_1", "Claude Code", []],
    ]);
    expect(options.getSnapshot().errors).toEqual({});
  });

  it("shares a load in flight and caches results for 5 minutes", async () => {
    const options = store();
    await Promise.all([options.refresh(), options.refresh()]);
    expect(calls).toEqual(["/harnesses/ternix/models", "/connectors"]);
    clock += 299_999;
    await options.refresh();
    expect(calls).toHaveLength(2);
    clock += 1;
    await options.refresh();
    expect(calls).toHaveLength(4);
  });

  it("keeps the same snapshot object until something changes", async () => {
    const options = store();
    const listener = vi.fn();
    options.subscribe(listener);
    await options.refresh();
    const first = options.getSnapshot();
    const notified = listener.mock.calls.length;
    await options.refresh("ternix");
    expect(options.getSnapshot()).toBe(first);
    expect(listener).toHaveBeenCalledTimes(notified);
  });

  it.each([
    ["entries that all lack a label", { models: [{ id: "x" }] }],
    ["no list", { models: "none" }],
  ])("records a failure for %s and keeps the earlier models", async (_what, reply) => {
    const options = store();
    await options.refresh();
    routes.set("/harnesses/ternix/models", () => reply);
    await options.refresh("ternix");
    expect(options.getSnapshot().errors.ternix).toBeTruthy();
    expect(options.getSnapshot().options[0].models?.map((m) => m.id)).toEqual(["t-1"]);
  });

  it.each([
    ["connected false", { connection: { id: "cx_1", connected: false } }, false],
    ["pending", { connection: { id: "cx_1", connected: true, connectionState: "pending" } }, false],
    ["another connector's id", { connection: { id: "cx_9", connected: true, connectionState: "connected" } }, false],
    ["connected without an id", { connection: { connected: true, connectionState: "connected", models: [model("m")] } }, true],
    ["an unknown state", { connection: { id: "cx_1", connected: true, connectionState: "odd", models: [model("m")] } }, true],
  ])("a subscription reporting %s keeps its models; failure recorded: %s", async (_what, reply, fails) => {
    routes.set("/connectors", () => ({ connectors: [{ id: "cx_1", provider: "codex", models: [model("held")] }] }));
    routes.set("/connectors/codex/subscription/status", () => reply);
    const options = store();
    await options.refresh();
    expect(options.getSnapshot().options[1].models?.map((m) => m.id)).toEqual(["held"]);
    expect("codex" in options.getSnapshot().errors).toBe(fails);
  });

  it("a connections refresh reloads connections and subscriptions, not the managed agent", async () => {
    routes.set("/connectors", () => ({ connectors: [{ id: "cl_1", provider: "claude" }] }));
    routes.set("/connectors/claude/subscription/status", () => connected("cl_1", [model("sonnet")]));
    routes.set("/harnesses/ternix/models", () => Promise.reject(new Error("Models are down.")));
    const options = store();
    await options.refresh();
    expect(options.getSnapshot().errors).toEqual({ ternix: "Models are down." });
    calls = [];
    await options.refresh("connections");
    expect(calls).toEqual(["/connectors", "/connectors/claude/subscription/status"]);
    expect(options.getSnapshot().errors).toEqual({ ternix: "Models are down." });
    routes.set("/harnesses/ternix/models", () => ({ models: [model("t-2")] }));
    await options.refresh("ternix");
    expect(options.getSnapshot().errors).toEqual({});
  });

  it("keeps options that a later connections reply no longer lists", async () => {
    routes.set("/connectors", () => ({ connectors: [{ id: "cx_1", provider: "codex", models: [model("a")] }] }));
    const options = store();
    await options.refresh();
    routes.set("/connectors", () => ({ connectors: [{ id: "cl_1", provider: "claude", models: [model("b")] }] }));
    await options.refresh("connections");
    expect(options.getSnapshot().options.map((o) => o.id)).toEqual(["ternix", "cl_1", "cx_1"]);
  });

  it("fails a load after 20 s and records it", async () => {
    vi.useFakeTimers();
    routes.set("/connectors", (_body, signal) => new Promise((_, reject) => signal.addEventListener("abort", () => reject(signal.reason))));
    const options = store();
    const done = options.refresh();
    await vi.advanceTimersByTimeAsync(20_000);
    await done;
    expect(options.getSnapshot().errors.connections).toBe("The request timed out.");
  });

  it("dispose drops loads in flight and the cache, so the next refresh asks again", async () => {
    let answer: (value: unknown) => void = () => undefined;
    routes.set("/connectors", () => new Promise((resolve) => (answer = resolve)));
    const options = store();
    const first = options.refresh();
    await vi.waitFor(() => expect(calls).toContain("/connectors"));
    options.dispose();
    routes.set("/connectors", () => ({ connectors: [{ id: "cx_1", provider: "codex", models: [model("n")] }] }));
    routes.set("/connectors/codex/subscription/status", () => ({ connection: { connected: false } }));
    await options.refresh();
    answer({ connectors: [{ id: "old", provider: "claude" }] });
    await first;
    expect(options.getSnapshot().options.map((o) => o.id)).toEqual(["ternix", "cx_1"]);
    expect(calls.filter((c) => c === "/connectors")).toHaveLength(2);
  });
});
