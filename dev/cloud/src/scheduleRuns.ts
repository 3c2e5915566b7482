// Occurrences of scheduled work: the runs a schedule made, each handed to a task of the
// simulated agent, and the clock that makes them when a schedule comes due.
import { addJob } from "./areas/jobs";
import { nextCronTime } from "./cron";
import type { StoredOccurrence, StoredSchedule } from "./schedulesState";
import type { CloudState, Job } from "./state";

const ATTENTION_AFTER_FAILURES = 3;

export function occurrencesOf(state: CloudState, scheduleId: string): StoredOccurrence[] {
  let list = state.schedules.occurrences.get(scheduleId);
  if (!list) {
    list = [];
    state.schedules.occurrences.set(scheduleId, list);
  }
  return list;
}

function jobOf(state: CloudState, accountId: string, jobId: string | undefined): Job | undefined {
  return jobId === undefined ? undefined : state.jobsOf(accountId).find((job) => job.id === jobId);
}

function runStatusOf(job: Job | undefined, fallback = "not_started"): string {
  if (!job) return fallback;
  if (job.status === "created" || job.status === "queued") return "not_started";
  if (["leased", "running", "stopping"].includes(job.status)) return "active";
  if (job.status === "stopped") return "cancelled";
  if (job.status === "succeeded" || job.status === "completed") return "succeeded";
  return job.status === "failed" || job.status === "timed_out" ? job.status : "active";
}

export function publicOccurrence(state: CloudState, schedule: StoredSchedule, occurrence: StoredOccurrence) {
  const job = jobOf(state, schedule.accountId, occurrence.jobId);
  const runError = job?.status === "failed" ? "The task failed." : occurrence.runError;
  const { seq: _seq, runStatus, ...fields } = occurrence;
  return { ...fields, runStatus: runStatusOf(job, runStatus), ...(runError ? { runError } : {}) };
}

export function runStatuses(state: CloudState, schedule: StoredSchedule): string[] {
  return occurrencesOf(state, schedule.id).map((occurrence) => publicOccurrence(state, schedule, occurrence).runStatus);
}

/** The consecutive failed runs, newest first, that put a schedule in need of attention. */
export function failureStreak(state: CloudState, schedule: StoredSchedule): number {
  const statuses = runStatuses(state, schedule);
  const end = statuses.findIndex((status) => status !== "failed" && status !== "timed_out");
  return end < 0 ? statuses.length : end;
}

export function needsAttention(streak: number): boolean {
  return streak >= ATTENTION_AFTER_FAILURES;
}

export function hasActiveRun(state: CloudState, schedule: StoredSchedule): boolean {
  return occurrencesOf(state, schedule.id).some((occurrence) => {
    const status = runStatusOf(jobOf(state, schedule.accountId, occurrence.jobId), "");
    return status === "active" || status === "not_started";
  });
}

/** Records an occurrence, newest first; `withTask` hands it to a new task in the schedule's chat. */
export function addOccurrence(
  state: CloudState,
  schedule: StoredSchedule,
  fields: Partial<StoredOccurrence> & { triggerType: StoredOccurrence["triggerType"] },
  withTask = true,
): StoredOccurrence {
  state.schedules.sequence += 1;
  const occurrence: StoredOccurrence = {
    seq: state.schedules.sequence,
    submissionId: state.nextId("occ"),
    nominalAt: new Date(state.now()).toISOString(),
    status: "delivered",
    unread: true,
    ...fields,
  };
  if (withTask) {
    const sessionId = schedule.sessionId ?? state.nextId("ses");
    const job = addJob(state, schedule.accountId, {
      prompt: schedule.prompt,
      sessionId,
      submissionId: occurrence.submissionId,
      metadata: { scheduleId: schedule.id, triggerType: occurrence.triggerType },
    });
    occurrence.jobId = job.id;
    occurrence.sessionId = sessionId;
  }
  occurrencesOf(state, schedule.id).unshift(occurrence);
  return occurrence;
}

/** The next due time of an enabled clock schedule after `after`, or null. */
export function nextDue(schedule: StoredSchedule, after: number): string | null {
  if (schedule.kind !== "schedule" || schedule.status !== "enabled" || !schedule.recurrence) return null;
  const at =
    schedule.recurrence.kind === "interval"
      ? after + schedule.recurrence.minutes * 60_000
      : nextCronTime(schedule.recurrence.expression, schedule.timezone ?? "UTC", after);
  return at === null ? null : new Date(at).toISOString();
}

/** Runs every clock schedule that came due; a run still in progress makes the new one skip. */
export function advanceSchedules(state: CloudState, accountId: string): void {
  const now = state.now();
  for (const schedule of state.schedules.byAccount.get(accountId) ?? []) {
    if (!schedule.nextDueAt || Date.parse(schedule.nextDueAt) > now) continue;
    const nominalAt = schedule.nextDueAt;
    if (hasActiveRun(state, schedule)) {
      addOccurrence(state, schedule, { triggerType: "schedule", nominalAt, status: "skipped", lastError: "The previous run was still in progress." }, false);
    } else {
      addOccurrence(state, schedule, { triggerType: "schedule", nominalAt });
    }
    schedule.nextDueAt = nextDue(schedule, now);
  }
}
