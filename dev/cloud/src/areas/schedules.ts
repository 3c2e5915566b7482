// Scheduled work: clock and GitHub schedules with revisions and status rules, their paginated
// run history, manual runs kept by idempotency key, and the connected GitHub repositories.
import { HttpError, asRecord, sendJson, type Request } from "../http";
import type { Router } from "../router";
import {
  checkName,
  checkPrompt,
  checkRecurrence,
  checkRevision,
  checkSkillIds,
  checkTimezone,
  checkTrigger,
} from "../scheduleInput";
import {
  addOccurrence,
  advanceSchedules,
  failureStreak,
  hasActiveRun,
  needsAttention,
  nextDue,
  occurrencesOf,
  publicOccurrence,
} from "../scheduleRuns";
import type { StoredSchedule } from "../schedulesState";
import type { CloudState } from "../state";
import { requireSession } from "./auth";

const KEY_LIMIT = 200;

export function schedulesOf(state: CloudState, accountId: string): StoredSchedule[] {
  let list = state.schedules.byAccount.get(accountId);
  if (!list) {
    list = [];
    state.schedules.byAccount.set(accountId, list);
  }
  return list;
}

export function publicSchedule(state: CloudState, schedule: StoredSchedule) {
  const { accountId: _account, dedicatedSessionId: _dedicated, ...fields } = schedule;
  const streak = failureStreak(state, schedule);
  return {
    ...fields,
    unreadRunCount: occurrencesOf(state, schedule.id).filter((occurrence) => occurrence.unread).length,
    attention: needsAttention(streak),
    consecutiveFailureCount: streak,
  };
}

/** The signed-in account, once the stand-in's clock has run the schedules that came due. */
function enter(state: CloudState, req: Request): string {
  const { accountId } = requireSession(state, req);
  if (state.schedules.maintenance) {
    throw new HttpError(503, "Schedule execution is paused for maintenance.", "maintenance");
  }
  advanceSchedules(state, accountId);
  return accountId;
}

function find(state: CloudState, accountId: string, id: string): StoredSchedule {
  const schedule = schedulesOf(state, accountId).find((item) => item.id === id);
  if (!schedule) throw new HttpError(404, "This schedule does not exist.", "schedule_not_found");
  return schedule;
}

function checkActiveLimit(state: CloudState, accountId: string): void {
  const active = schedulesOf(state, accountId).filter((schedule) => schedule.status === "enabled").length;
  if (active >= state.schedules.activeLimit) {
    throw new HttpError(403, "The plan's active schedule limit is reached.", "active_schedule_limit_exceeded");
  }
}

function setTarget(state: CloudState, schedule: StoredSchedule, mode: unknown, sessionId: unknown): void {
  if (mode === "existing_chat") {
    const known = typeof sessionId === "string" && state.jobsOf(schedule.accountId).some((job) => job.sessionId === sessionId);
    if (!known) throw new HttpError(404, "The chosen chat does not exist.", "session_not_found");
    schedule.targetMode = "existing_chat";
    schedule.sessionId = sessionId as string;
  } else if (mode === "new_chat") {
    schedule.dedicatedSessionId ??= state.nextId("ses");
    schedule.targetMode = "new_chat";
    schedule.sessionId = schedule.dedicatedSessionId;
  } else {
    throw new HttpError(400, "The chat target is not valid.", "invalid_target");
  }
}

function create(state: CloudState, accountId: string, body: Record<string, unknown>): StoredSchedule {
  const at = new Date(state.now()).toISOString();
  const github = body.trigger !== undefined;
  const schedule: StoredSchedule = {
    id: state.nextId("sch"),
    accountId,
    kind: github ? "github" : "schedule",
    name: checkName(body.name ?? null),
    prompt: checkPrompt(body.prompt),
    status: "enabled",
    revision: 1,
    skillIds: checkSkillIds(body.skillIds ?? null),
    createdAt: at,
    updatedAt: at,
  };
  if (github) schedule.trigger = checkTrigger(body.trigger, state.schedules.repositories);
  else {
    schedule.recurrence = checkRecurrence(body.recurrence);
    schedule.timezone = checkTimezone(body.timezone);
    setTarget(state, schedule, body.targetMode, body.sessionId);
  }
  checkActiveLimit(state, accountId);
  schedule.nextDueAt = github ? undefined : nextDue(schedule, state.now());
  return schedule;
}

const CLOCK_FIELDS = ["recurrence", "timezone", "targetMode", "sessionId"];

/** Applies a change to a copy, so that a refused field leaves the schedule as it was. */
function update(state: CloudState, current: StoredSchedule, body: Record<string, unknown>): StoredSchedule {
  const next: StoredSchedule = structuredClone(current);
  const has = (key: string) => Object.hasOwn(body, key);
  if (has("name")) next.name = checkName(body.name);
  if (has("prompt")) next.prompt = checkPrompt(body.prompt);
  if (has("skillIds")) next.skillIds = checkSkillIds(body.skillIds);
  if (current.kind === "github") {
    if (CLOCK_FIELDS.some(has)) throw new HttpError(400, "A GitHub schedule has no clock.", "invalid_field");
    if (has("trigger")) next.trigger = checkTrigger(body.trigger, state.schedules.repositories);
  } else {
    if (has("trigger")) throw new HttpError(400, "A clock schedule has no GitHub trigger.", "invalid_field");
    if (has("recurrence")) next.recurrence = checkRecurrence(body.recurrence);
    if (has("timezone")) next.timezone = checkTimezone(body.timezone);
    if (has("targetMode") || has("sessionId")) {
      setTarget(state, next, body.targetMode ?? current.targetMode, has("sessionId") ? body.sessionId : current.sessionId);
    }
  }
  if (has("status")) {
    if (body.status !== "enabled" && body.status !== "disabled" && body.status !== "archived") {
      throw new HttpError(400, "The status is not valid.", "invalid_status");
    }
    if (body.status === "enabled" && current.status !== "enabled") checkActiveLimit(state, current.accountId);
    next.status = body.status;
  }
  next.revision = current.revision + 1;
  next.updatedAt = new Date(state.now()).toISOString();
  const clockChanged = ["recurrence", "timezone", "status"].some(has);
  if (next.kind === "schedule" && (clockChanged || next.status !== "enabled")) next.nextDueAt = nextDue(next, state.now());
  return next;
}

function encodeCursor(seq: number): string {
  return Buffer.from(JSON.stringify({ seq }), "utf8").toString("base64url");
}

function decodeCursor(cursor: string): number {
  try {
    const seq = asRecord(JSON.parse(Buffer.from(cursor, "base64url").toString("utf8"))).seq;
    if (typeof seq === "number" && Number.isSafeInteger(seq)) return seq;
  } catch {
    // Falls through to the refusal.
  }
  throw new HttpError(400, "This cursor is not valid.", "invalid_cursor");
}

function historyLimit(text: string | null): number {
  if (text === null) return 40;
  const limit = /^\d{1,3}$/.test(text) ? Number(text) : 0;
  if (limit < 1 || limit > 100) throw new HttpError(400, "The limit must be between 1 and 100.", "invalid_limit");
  return limit;
}

export function registerSchedules(router: Router, state: CloudState): void {
  router.get("/api/coordinator/schedules", (req, res) => {
    const accountId = enter(state, req);
    sendJson(res, 200, { schedules: schedulesOf(state, accountId).map((schedule) => publicSchedule(state, schedule)) });
  });

  router.post("/api/coordinator/schedules", async (req, res) => {
    const accountId = enter(state, req);
    const schedule = create(state, accountId, asRecord(await req.json()));
    schedulesOf(state, accountId).unshift(schedule);
    sendJson(res, 201, { schedule: publicSchedule(state, schedule) });
  });

  router.get("/api/coordinator/schedules/:id", (req, res) => {
    const schedule = find(state, enter(state, req), req.params.id);
    sendJson(res, 200, { schedule: publicSchedule(state, schedule) });
  });

  router.add("PATCH", "/api/coordinator/schedules/:id", async (req, res) => {
    const accountId = enter(state, req);
    const body = asRecord(await req.json());
    const list = schedulesOf(state, accountId);
    const current = find(state, accountId, req.params.id);
    const revision = checkRevision(body.revision);
    if (current.status === "archived") throw new HttpError(409, "This schedule is archived.", "schedule_archived");
    if (revision !== current.revision) {
      throw new HttpError(409, "This schedule changed since you opened it.", "schedule_revision_conflict");
    }
    const next = update(state, current, body);
    list[list.indexOf(current)] = next;
    sendJson(res, 200, { schedule: publicSchedule(state, next) });
  });

  router.get("/api/coordinator/schedules/:id/occurrences", (req, res) => {
    const schedule = find(state, enter(state, req), req.params.id);
    const limit = historyLimit(req.url.searchParams.get("limit"));
    const before = req.url.searchParams.get("before");
    const older = before === null ? Infinity : decodeCursor(before);
    const all = occurrencesOf(state, schedule.id).filter((occurrence) => occurrence.seq < older);
    const page = all.slice(0, limit);
    const reply: Record<string, unknown> = { occurrences: page.map((occurrence) => publicOccurrence(state, schedule, occurrence)) };
    if (all.length > limit) reply.nextCursor = encodeCursor(page[page.length - 1].seq);
    sendJson(res, 200, reply);
  });

  router.post("/api/coordinator/schedules/:id/run", async (req, res) => {
    const accountId = enter(state, req);
    const schedule = find(state, accountId, req.params.id);
    const body = asRecord(await req.json());
    const key = body.idempotencyKey;
    if (typeof key !== "string" || key === "" || key.length > KEY_LIMIT) {
      throw new HttpError(400, "The run needs an idempotency key.", "invalid_idempotency_key");
    }
    const revision = checkRevision(body.revision);
    const seen = state.schedules.runKeys.get(`${schedule.id}:${key}`);
    const earlier = seen === undefined ? undefined : occurrencesOf(state, schedule.id).find((o) => o.submissionId === seen);
    if (earlier) return sendJson(res, 200, { occurrence: publicOccurrence(state, schedule, earlier), replayed: true });
    if (schedule.status === "archived") throw new HttpError(409, "This schedule is archived.", "schedule_archived");
    if (schedule.kind !== "schedule") throw new HttpError(400, "GitHub schedules run on their events.", "manual_run_unsupported");
    if (revision !== schedule.revision) {
      throw new HttpError(409, "This schedule changed since you opened it.", "schedule_revision_conflict");
    }
    if (hasActiveRun(state, schedule)) throw new HttpError(409, "A run is already in progress.", "schedule_overlap_active");
    const occurrence = addOccurrence(state, schedule, { triggerType: "manual" });
    state.schedules.runKeys.set(`${schedule.id}:${key}`, occurrence.submissionId);
    if (state.schedules.interruptRuns > 0) {
      state.schedules.interruptRuns -= 1;
      res.destroy();
      return;
    }
    sendJson(res, 200, { occurrence: publicOccurrence(state, schedule, occurrence), replayed: false });
  });

  router.post("/api/coordinator/schedules/:id/read", (req, res) => {
    const schedule = find(state, enter(state, req), req.params.id);
    for (const occurrence of occurrencesOf(state, schedule.id)) occurrence.unread = false;
    sendJson(res, 200, {});
  });

  router.get("/api/coordinator/connectors/github/repos", (req, res) => {
    requireSession(state, req);
    sendJson(res, 200, { repositories: state.schedules.repositories });
  });
}
