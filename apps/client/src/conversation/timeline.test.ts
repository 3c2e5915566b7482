import { describe, expect, it } from "vitest";
import {
  isUnchanged,
  mergeOlderPage,
  mergeTimeline,
  olderQuery,
  readTimeline,
  timelineOrder,
  type Timeline,
} from "./timeline";
import { event, job, timeline } from "./testing";

describe("timelineOrder", () => {
  it("keeps the later copy of an event in the earlier one's place and orders one task by sequence", () => {
    const events = [
      event({ id: "a", sequence: 2, createdAt: "2026-01-01T00:00:01Z" }),
      event({ sequence: 1, createdAt: "2026-01-01T00:00:09Z", payload: { text: "old" } }),
      event({ sequence: 1, createdAt: "2026-01-01T00:00:09Z", payload: { text: "new" } }),
      event({ id: "a", sequence: 2, payload: { text: "replaced" } }),
    ];
    const ordered = timelineOrder(events);
    expect(ordered.map((e) => [e.sequence, e.payload.text])).toEqual([
      [1, "new"],
      [2, "replaced"],
    ]);
  });

  it("orders events of different tasks by time, then by task id", () => {
    const ordered = timelineOrder([
      event({ jobId: "b", sequence: 1, createdAt: "2026-01-01T00:00:02Z" }),
      event({ jobId: "c", sequence: 1, createdAt: "2026-01-01T00:00:01Z" }),
      event({ jobId: "a", sequence: 1, createdAt: "2026-01-01T00:00:02Z" }),
    ]);
    expect(ordered.map((e) => e.jobId)).toEqual(["c", "a", "b"]);
  });
});

describe("mergeTimeline", () => {
  it("merges overlapping pages without losing or doubling events", () => {
    const first = timeline({
      jobs: [job({ id: "j1", updatedAt: "2026-01-01T00:00:05Z", status: "running" })],
      events: [event({ id: "e1", sequence: 1 }), event({ id: "e2", sequence: 2 })],
      latestCursor: 2,
      earliestCursor: 1,
      hasEarlier: true,
    });
    const second = timeline({
      jobs: [
        job({ id: "j1", updatedAt: "2026-01-01T00:00:04Z", status: "queued" }),
        job({ id: "j0", createdAt: "2025-12-31T00:00:00Z" }),
      ],
      events: [event({ id: "e2", sequence: 2 }), event({ id: "e3", sequence: 3 })],
      latestCursor: 3,
      earliestCursor: 2,
      hasEarlier: false,
    });
    const merged = mergeTimeline(first, second);
    expect(merged.events.map((e) => e.id)).toEqual(["e1", "e2", "e3"]);
    expect(merged.jobs.map((j) => [j.id, j.status])).toEqual([
      ["j0", "running"],
      ["j1", "running"],
    ]);
    expect(merged).toMatchObject({ latestCursor: 3, earliestCursor: 1, hasEarlier: true });
  });

  it("orders tasks by conversation sequence when both have one", () => {
    const merged = mergeTimeline(
      timeline({ jobs: [job({ id: "x", conversationSequence: 2, createdAt: "2026-01-01T00:00:00Z" })] }),
      timeline({ jobs: [job({ id: "y", conversationSequence: 1, createdAt: "2026-01-02T00:00:00Z" })] }),
    );
    expect(merged.jobs.map((j) => j.id)).toEqual(["y", "x"]);
  });

  it.each([
    [false, 5, 7, 7],
    [false, 7, 5, 7],
    [false, undefined, 3, 3],
    [true, 5, 7, 5],
  ])("with older=%s takes goal cursor %s over %s as %s", (older, held, incoming, expected) => {
    const merged = mergeTimeline(timeline({ goalEventCursor: held }), timeline({ goalEventCursor: incoming }), older);
    expect(merged.goalEventCursor).toBe(expected);
  });

  it("keeps the latest plan event of each task in the place of its first", () => {
    const merged = mergeTimeline(
      timeline({ planEvents: [event({ id: "p1", jobId: "a", sequence: 1, type: "plan.updated" })] }),
      timeline({
        planEvents: [
          event({ id: "p2", jobId: "b", sequence: 1, type: "plan.updated", createdAt: "2026-01-02T00:00:00Z" }),
          event({ id: "p3", jobId: "a", sequence: 4, type: "plan.updated" }),
        ],
      }),
    );
    expect(merged.planEvents.map((e) => e.id)).toEqual(["p3", "p2"]);
  });
});

describe("isUnchanged", () => {
  const held = timeline({ jobs: [job({})], goalEventCursor: 4, planEvents: [] });
  it.each<[string, Partial<Timeline>, boolean]>([
    ["an equal reply", { jobs: [job({})], goalEventCursor: 4 }, true],
    ["a reply with events", { jobs: [job({})], goalEventCursor: 4, events: [event({})] }, false],
    ["a new title", { jobs: [job({})], goalEventCursor: 4, session: { id: "s1", title: "New" } }, false],
    ["a changed task", { jobs: [job({ status: "succeeded" })], goalEventCursor: 4 }, false],
    ["another goal cursor", { jobs: [job({})], goalEventCursor: 5 }, false],
  ])("%s", (_name, fields, expected) => {
    expect(isUnchanged(held, timeline(fields))).toBe(expected);
  });
});

describe("older pages", () => {
  it.each<[Partial<Timeline>, "jobs" | "events", string | null]>([
    [{ hasEarlierJobs: true, oldestJobId: "job 1" }, "jobs", "beforeJobId=job%201"],
    [{ hasEarlierJobs: true, jobs: [job({ id: "j9" })] }, "jobs", "beforeJobId=j9"],
    [{ hasEarlierJobs: false, oldestJobId: "j1" }, "jobs", null],
    [{ hasEarlier: true, earliestCursor: 12 }, "events", "before=12"],
    [{ hasEarlier: true, earliestCursor: 0 }, "events", null],
  ])("olderQuery of %o for %s is %s", (fields, kind, expected) => {
    expect(olderQuery(timeline(fields), kind)).toBe(expected);
  });

  it("adds older tasks and takes their flags", () => {
    const held = timeline({ jobs: [job({ id: "j2", createdAt: "2026-01-02T00:00:00Z" })], hasEarlierJobs: true, oldestJobId: "j2" });
    const merged = mergeOlderPage(held, timeline({ jobs: [job({ id: "j1" })], hasEarlierJobs: false }), "jobs");
    expect(merged.jobs.map((j) => j.id)).toEqual(["j1", "j2"]);
    expect(merged).toMatchObject({ hasEarlierJobs: false, oldestJobId: "j1" });
  });

  it.each<[Partial<Timeline>, Partial<Timeline>, "jobs" | "events", string]>([
    [{ oldestJobId: "j2", hasEarlierJobs: true }, { hasEarlierJobs: true, oldestJobId: "j2", jobs: [job({ id: "j2" })] }, "jobs", "Message history did not advance. Please retry."],
    [{ oldestJobId: "j2", hasEarlierJobs: true }, { hasEarlierJobs: true }, "jobs", "Message history did not advance. Please retry."],
    [{ earliestCursor: 10, hasEarlier: true }, { hasEarlier: true, earliestCursor: 10 }, "events", "Activity history did not advance. Please retry."],
    [{ earliestCursor: 10, hasEarlier: true }, { hasEarlier: true }, "events", "Activity history did not advance. Please retry."],
  ])("refuses a page that does not go further back", (held, reply, kind, message) => {
    expect(() => mergeOlderPage(timeline(held), timeline(reply), kind)).toThrow(message);
  });
});

describe("readTimeline", () => {
  it.each([
    ["another session", { session: { id: "s2" }, jobs: [], events: [] }],
    ["events not a list", { session: { id: "s1" }, jobs: [], events: {} }],
    ["no reply", null],
  ])("refuses %s", (_name, reply) => {
    expect(() => readTimeline(reply, "s1")).toThrow("Invalid conversation response.");
  });

  it("reads records of unexpected shape as empty values", () => {
    const read = readTimeline(
      { session: { id: "s1", title: 3 }, jobs: [null, { id: 5, lastError: "x", createdAt: {} }], events: ["x", { sequence: "2", payload: [] }], latestCursor: "9" },
      "s1",
    );
    expect(read.session.title).toBe("");
    expect(read.jobs[1]).toMatchObject({ id: "", createdAt: "", status: "" });
    expect(read.jobs[1].lastError).toBeUndefined();
    expect(read.events[1]).toMatchObject({ sequence: 0, payload: {}, type: "" });
    expect(read.latestCursor).toBeUndefined();
  });
});
