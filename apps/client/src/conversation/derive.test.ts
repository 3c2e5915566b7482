import { describe, expect, it } from "vitest";
import { assistantMessages, goalNotice, planOf } from "./derive";
import { event, job } from "./testing";
import type { TimelineEvent } from "./timeline";

const message = (sequence: number, payload: Record<string, unknown>) => event({ sequence, payload });
const started = { runtimeEventType: "message.started" };
const finished = { runtimeEventType: "message.finished" };
const delta = (text: string) => ({ assistantEventType: "text_delta", delta: text });

describe("assistantMessages", () => {
  it.each<[string, TimelineEvent[], string | undefined, string[]]>([
    ["streamed deltas", [message(1, started), message(2, delta("Hel")), message(3, delta("lo")), message(4, finished)], undefined, ["Hello"]],
    ["a start before a finish", [message(1, delta("One")), message(2, started), message(3, delta("Two"))], undefined, ["One", "Two"]],
    ["text parts of content", [message(1, { content: [{ type: "text", text: "a" }, { type: "image" }, { type: "text", text: "b" }] })], undefined, ["a\n\nb"]],
    ["a result equal to the last message", [message(1, { text: "Done." })], "  Done.\n", ["Done."]],
    ["a different result", [message(1, { text: "Working" })], "Done.", ["Working", "Done."]],
    ["no messages, a goal notice", [event({ type: "goal.updated", payload: { kind: "cleared" } })], undefined, ["Goal cleared."]],
  ])("%s", (_name, events, resultMarkdown, expected) => {
    expect(assistantMessages(job({ resultMarkdown }), events)).toEqual(expected);
  });
});

describe("planOf", () => {
  const plan = (sequence: number, payload: Record<string, unknown>, jobId = "j1") =>
    event({ sequence, jobId, type: "plan.updated", payload });

  it("reads items, skipping blank, repeated and unknown ones", () => {
    const items = [
      { id: "1", text: "Research", status: "completed" },
      { id: "1", text: "Again", status: "pending" },
      { id: "2", text: " ", status: "pending" },
      { id: "3", text: "Write", status: "blocked" },
      { id: "4", text: "Publish", status: "in_progress" },
      "junk",
    ];
    expect(planOf([plan(1, { plan: { items } })], "j1", [])?.items).toEqual([
      { id: "1", text: "Research", status: "completed" },
      { id: "4", text: "Publish", status: "in_progress" },
    ]);
  });

  it("reads the steps form and lets the last update decide", () => {
    const steps = [{ id: "a", title: "Step A", status: "pending" }];
    expect(planOf([plan(2, { steps })], "j1", [plan(1, { plan: { items: [{ id: "x", text: "X", status: "pending" }] } })])?.items).toEqual([
      { id: "a", text: "Step A", status: "pending" },
    ]);
    expect(planOf([plan(2, { plan: { items: [{ id: "a", status: "pending" }] } })], "j1", [plan(1, { steps })])).toBeNull();
    expect(planOf([plan(1, { steps }, "other")], "j1", [])).toBeNull();
  });
});

describe("goalNotice", () => {
  const goal = (updatedAt: number, fields: Record<string, unknown> = {}) => ({
    version: 1, id: "g", objective: "Grow", status: "active", tokenBudget: null, tokensUsed: 1, timeUsedSeconds: 2, createdAt: 1, updatedAt, ...fields,
  });
  const update = (sequence: number, kind: string, value?: unknown) =>
    event({ sequence, type: "goal.updated", payload: value === undefined ? { kind } : { kind, goal: value } });

  it("follows the newest goal and ignores stale and invalid ones", () => {
    const events = [
      update(1, "active", goal(5)),
      update(2, "paused", goal(3)),
      update(3, "status", goal(7, { status: "budget_limited" })),
      update(4, "complete", goal(9, { version: 2 })),
      update(5, "unknown", goal(10)),
    ];
    expect(goalNotice(events)).toBe("Goal is budget limited.");
  });

  it.each([
    [[], ""],
    [[update(1, "active")], "No goal is set."],
    [[update(1, "resumed", goal(1))], "Goal resumed. Corvanta will continue pursuing it."],
    [[update(1, "cleared", null)], "Goal cleared."],
  ])("%#: %s", (events, expected) => {
    expect(goalNotice(events as TimelineEvent[])).toBe(expected);
  });
});
