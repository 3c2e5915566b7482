import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { addJob } from "../src/areas/jobs";
import { schedulesOf } from "../src/areas/schedules";
import { addOccurrence } from "../src/scheduleRuns";
import { startCloud } from "./cloud";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const read = async (response: Response): Promise<any> => await response.json();
const NOW = Date.parse("2026-12-14T08:00:00Z");

let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;
let clock: number;

beforeEach(async () => {
  clock = NOW;
  cloud = await startCloud({ now: () => clock });
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

const api = (path: string, init: { method?: string; body?: unknown } = {}) =>
  cloud.call(`/api/coordinator${path}`, { token, ...init });
const weekday = { name: "Morning brief", prompt: "Summarise overnight sign-ups.", recurrence: { kind: "cron", expression: "0 9 * * MON-FRI" }, timezone: "europe/berlin", targetMode: "new_chat" };
const github = {
  prompt: "Review the pull request.",
  trigger: {
    kind: "github",
    connectorId: "conn_github_dev",
    repository: "corvanta-dev/website",
    rules: [{ event: "pull_request.opened", conditions: [{ field: "author", operator: "is_not_one_of", values: [" Bot ", "bot"] }] }],
  },
};

async function create(body: unknown = weekday) {
  const response = await api("/schedules", { body });
  expect(response.status).toBe(201);
  return (await read(response)).schedule;
}

describe("schedules", () => {
  it("creates a clock schedule with its canonical zone, dedicated chat and next due time", async () => {
    const schedule = await create();
    expect(schedule).toMatchObject({
      kind: "schedule",
      status: "enabled",
      revision: 1,
      timezone: "Europe/Berlin",
      targetMode: "new_chat",
      nextDueAt: "2026-12-15T08:00:00.000Z",
      skillIds: null,
      unreadRunCount: 0,
      attention: false,
    });
    expect(schedule.sessionId).toMatch(/^ses_/);
    expect((await read(await api("/schedules"))).schedules.map((s: { id: string }) => s.id)).toEqual([schedule.id]);
  });

  it("creates a GitHub schedule with lower-case, distinct user names", async () => {
    const schedule = await create(github);
    expect(schedule.kind).toBe("github");
    expect(schedule.trigger.rules[0].conditions[0].values).toEqual(["bot"]);
    expect(schedule.nextDueAt).toBeUndefined();
  });

  it.each([
    [{ ...weekday, prompt: "  " }, 400, "invalid_prompt"],
    [{ ...weekday, timezone: "Mars/Base" }, 400, "invalid_timezone"],
    [{ ...weekday, recurrence: { kind: "cron", expression: "0 9 * *" } }, 400, "invalid_recurrence"],
    [{ ...weekday, recurrence: { kind: "interval", minutes: 0 } }, 400, "invalid_recurrence"],
    [{ ...weekday, targetMode: "existing_chat", sessionId: "ses_missing" }, 404, "session_not_found"],
    [{ ...github, trigger: { ...github.trigger, repository: "someone/else" } }, 400, "repository_not_connected"],
    [{ ...github, trigger: { ...github.trigger, rules: [{ event: "push" }] } }, 400, "invalid_trigger"],
    [{ ...weekday, name: "x".repeat(121) }, 400, "invalid_name"],
  ])("refuses %j", async (body, status, code) => {
    const response = await api("/schedules", { body });
    expect(response.status).toBe(status);
    expect((await read(response)).code).toBe(code);
    expect(schedulesOf(cloud.state, cloud.state.defaultAccount.id)).toHaveLength(0);
  });

  it("targets an existing chat of the account", async () => {
    const job = addJob(cloud.state, cloud.state.defaultAccount.id, { prompt: "Earlier chat" });
    const schedule = await create({ ...weekday, targetMode: "existing_chat", sessionId: job.sessionId });
    expect(schedule).toMatchObject({ targetMode: "existing_chat", sessionId: job.sessionId });
  });

  it("changes only what a patch names, against the latest revision", async () => {
    const schedule = await create();
    const patched = await api(`/schedules/${schedule.id}`, { method: "PATCH", body: { revision: 1, name: null, recurrence: { kind: "cron", expression: "30 9 * * MON-FRI" } } });
    expect(patched.status).toBe(200);
    const after = (await read(await api(`/schedules/${schedule.id}`))).schedule;
    expect(after).toMatchObject({ name: null, revision: 2, prompt: weekday.prompt, nextDueAt: "2026-12-14T08:30:00.000Z" });
    const stale = await api(`/schedules/${schedule.id}`, { method: "PATCH", body: { revision: 1, prompt: "Other" } });
    expect(stale.status).toBe(409);
    expect((await read(stale)).code).toBe("schedule_revision_conflict");
    const refused = await api(`/schedules/${schedule.id}`, { method: "PATCH", body: { revision: 2, prompt: "Other", timezone: "Nowhere/Place" } });
    expect(refused.status).toBe(400);
    expect((await read(await api(`/schedules/${schedule.id}`))).schedule).toMatchObject({ revision: 2, prompt: weekday.prompt });
  });

  it("pauses, resumes and archives, keeping the archive final and the history", async () => {
    const schedule = await create();
    const patch = (revision: number, status: string) => api(`/schedules/${schedule.id}`, { method: "PATCH", body: { revision, status } });
    expect((await patch(1, "disabled")).status).toBe(200);
    expect((await read(await api(`/schedules/${schedule.id}`))).schedule).toMatchObject({ status: "disabled", nextDueAt: null });
    expect((await patch(2, "enabled")).status).toBe(200);
    await api(`/schedules/${schedule.id}/run`, { body: { revision: 3, idempotencyKey: "k1" } });
    expect((await patch(3, "archived")).status).toBe(200);
    const again = await patch(4, "enabled");
    expect(again.status).toBe(409);
    expect((await read(again)).code).toBe("schedule_archived");
    expect((await read(await api(`/schedules/${schedule.id}/occurrences?limit=40`))).occurrences).toHaveLength(1);
  });

  it("refuses to go past the plan's active limit, on create and on resume", async () => {
    cloud.state.schedules.activeLimit = 1;
    const first = await create();
    const second = await api("/schedules", { body: weekday });
    expect(second.status).toBe(403);
    expect((await read(second)).code).toBe("active_schedule_limit_exceeded");
    await api(`/schedules/${first.id}`, { method: "PATCH", body: { revision: 1, status: "disabled" } });
    await create();
    const resume = await api(`/schedules/${first.id}`, { method: "PATCH", body: { revision: 2, status: "enabled" } });
    expect((await read(resume)).code).toBe("active_schedule_limit_exceeded");
  });

  it("answers 404 for another account's schedule and 503 during maintenance", async () => {
    const schedule = await create();
    const other = cloud.state.openSession("acct_other").token;
    const foreign = await cloud.call(`/api/coordinator/schedules/${schedule.id}`, { token: other });
    expect((await read(foreign)).code).toBe("schedule_not_found");
    cloud.state.schedules.maintenance = true;
    const paused = await api("/schedules");
    expect(paused.status).toBe(503);
    expect((await read(paused)).code).toBe("maintenance");
  });
});

describe("runs", () => {
  it("replays a manual run with a known key, whatever else changed, and makes one task", async () => {
    const schedule = await create();
    const run = (revision: number, idempotencyKey: string) => api(`/schedules/${schedule.id}/run`, { body: { revision, idempotencyKey } });
    const first = await read(await run(1, "key-1"));
    expect(first).toMatchObject({ replayed: false, occurrence: { triggerType: "manual", runStatus: "not_started", unread: true } });
    expect(first.occurrence.jobId).toMatch(/^job_/);
    const replay = await read(await run(1, "key-1"));
    expect(replay).toMatchObject({ replayed: true, occurrence: { submissionId: first.occurrence.submissionId } });
    const overlap = await run(1, "key-2");
    expect((await read(overlap)).code).toBe("schedule_overlap_active");
    const stale = await run(0, "key-3");
    expect((await read(stale)).code).toBe("schedule_revision_conflict");
    const tasks = cloud.state.jobsOf(cloud.state.defaultAccount.id);
    expect(tasks.map((job) => job.sessionId)).toEqual([schedule.sessionId]);
  });

  it("records a run whose reply is cut off, so the retry with the same key is replayed", async () => {
    const schedule = await create();
    cloud.state.schedules.interruptRuns = 1;
    const body = { revision: 1, idempotencyKey: "key-1" };
    await expect(api(`/schedules/${schedule.id}/run`, { body })).rejects.toThrow();
    expect((await read(await api(`/schedules/${schedule.id}/run`, { body }))).replayed).toBe(true);
  });

  it("pages the history by cursor, newest first, and marks results read", async () => {
    const schedule = await create();
    const stored = schedulesOf(cloud.state, cloud.state.defaultAccount.id)[0];
    const made = Array.from({ length: 7 }, () => addOccurrence(cloud.state, stored, { triggerType: "schedule" }, false));
    const first = await read(await api(`/schedules/${schedule.id}/occurrences?limit=3`));
    expect(first.occurrences.map((o: { submissionId: string }) => o.submissionId)).toEqual(made.slice(4).reverse().map((o) => o.submissionId));
    addOccurrence(cloud.state, stored, { triggerType: "manual" }, false);
    const second = await read(await api(`/schedules/${schedule.id}/occurrences?limit=3&before=${first.nextCursor}`));
    expect(second.occurrences.map((o: { submissionId: string }) => o.submissionId)).toEqual(made.slice(1, 4).reverse().map((o) => o.submissionId));
    const last = await read(await api(`/schedules/${schedule.id}/occurrences?limit=3&before=${second.nextCursor}`));
    expect(last.occurrences).toHaveLength(1);
    expect(last.nextCursor).toBeUndefined();
    expect((await read(await api(`/schedules/${schedule.id}`))).schedule.unreadRunCount).toBe(8);
    expect((await api(`/schedules/${schedule.id}/read`, { body: {} })).status).toBe(200);
    expect((await read(await api(`/schedules/${schedule.id}`))).schedule.unreadRunCount).toBe(0);
    expect((await api(`/schedules/${schedule.id}/occurrences?limit=0`)).status).toBe(400);
    expect((await api(`/schedules/${schedule.id}/occurrences?before=nonsense`)).status).toBe(400);
  });

  it("runs a clock schedule when it comes due, and needs attention after three failed runs", async () => {
    const schedule = await create({ ...weekday, recurrence: { kind: "interval", minutes: 60 } });
    clock += 60 * 60_000;
    const list = (await read(await api(`/schedules/${schedule.id}/occurrences?limit=5`))).occurrences;
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ triggerType: "schedule", nominalAt: "2026-12-14T09:00:00.000Z" });
    const stored = schedulesOf(cloud.state, cloud.state.defaultAccount.id)[0];
    for (const job of cloud.state.jobsOf(cloud.state.defaultAccount.id)) job.status = "failed";
    for (let i = 0; i < 2; i++) addOccurrence(cloud.state, stored, { triggerType: "schedule", runStatus: "failed" }, false);
    const after = (await read(await api(`/schedules/${schedule.id}`))).schedule;
    expect(after).toMatchObject({ attention: true, consecutiveFailureCount: 3, nextDueAt: "2026-12-14T10:00:00.000Z" });
  });
});

it("lists the connected repositories and the account's skills behind sign-in", async () => {
  expect((await read(await api("/connectors/github/repos"))).repositories).toContainEqual({ connectorId: "conn_github_dev", fullName: "corvanta-dev/website" });
  const skills = (await read(await api("/skills"))).skills;
  expect(skills.map((s: { status: string; source: string }) => [s.status, s.source])).toEqual([["ready", "platform"], ["disabled", "upload"]]);
  expect((await cloud.call("/api/coordinator/schedules")).status).toBe(401);
});
