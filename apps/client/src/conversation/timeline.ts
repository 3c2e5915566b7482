// The conversation as the sync endpoint delivers it, read tolerantly, and the rules that merge
// overlapping pages into one ordered timeline.
import { asRecord, asText, type JsonRecord } from "../cloud/readers";

export interface TimelineEvent {
  id?: string;
  jobId: string;
  sequence: number;
  type: string;
  payload: JsonRecord;
  createdAt: string;
  [key: string]: unknown;
}

export interface TimelineJob {
  id: string;
  status: string;
  prompt: string;
  createdAt: string;
  updatedAt: string;
  conversationSequence?: number;
  resultMarkdown?: string;
  lastError?: { message: string };
  [key: string]: unknown;
}

export interface TimelineSession {
  id: string;
  title: string;
  [key: string]: unknown;
}

export interface Timeline {
  session: TimelineSession;
  jobs: TimelineJob[];
  events: TimelineEvent[];
  planEvents: TimelineEvent[];
  hasMore?: boolean;
  latestCursor?: number;
  earliestCursor?: number;
  hasEarlier?: boolean;
  hasEarlierJobs?: boolean;
  oldestJobId?: string;
  goalEventCursor?: number;
  [key: string]: unknown;
}

function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

function flag(value: unknown): boolean | undefined {
  return typeof value === "boolean" ? value : undefined;
}

function defined<T extends JsonRecord>(record: T): T {
  for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
  return record;
}

export function readEvent(value: unknown): TimelineEvent {
  const record = asRecord(value);
  const id = asText(record.id);
  return defined({
    ...record,
    id: id === "" ? undefined : id,
    jobId: asText(record.jobId),
    sequence: finite(record.sequence) ?? 0,
    type: asText(record.type),
    payload: asRecord(record.payload),
    createdAt: asText(record.createdAt),
  });
}

export function readJob(value: unknown): TimelineJob {
  const record = asRecord(value);
  const error = record.lastError;
  const resultMarkdown = record.resultMarkdown;
  return defined({
    ...record,
    id: asText(record.id),
    status: asText(record.status),
    prompt: asText(record.prompt),
    createdAt: asText(record.createdAt),
    updatedAt: asText(record.updatedAt),
    conversationSequence: finite(record.conversationSequence),
    resultMarkdown: typeof resultMarkdown === "string" ? resultMarkdown : undefined,
    lastError:
      typeof error === "object" && error !== null && !Array.isArray(error)
        ? { message: asText(asRecord(error).message) }
        : undefined,
  });
}

function readList<T>(value: unknown, read: (item: unknown) => T): T[] {
  return Array.isArray(value) ? value.map(read) : [];
}

/** A sync reply for the session, every field checked; throws when it is not one. */
export function readTimeline(reply: unknown, sessionId: string): Timeline {
  const record = asRecord(reply);
  const session = asRecord(record.session);
  if (asText(session.id) !== sessionId || !Array.isArray(record.events) || !Array.isArray(record.jobs)) {
    throw new Error("Invalid conversation response.");
  }
  const oldestJobId = asText(record.oldestJobId);
  return defined({
    ...record,
    session: { ...session, id: sessionId, title: asText(session.title) },
    jobs: readList(record.jobs, readJob),
    events: readList(record.events, readEvent),
    planEvents: readList(record.planEvents, readEvent),
    hasMore: flag(record.hasMore),
    latestCursor: finite(record.latestCursor),
    earliestCursor: finite(record.earliestCursor),
    hasEarlier: flag(record.hasEarlier),
    hasEarlierJobs: flag(record.hasEarlierJobs),
    oldestJobId: oldestJobId === "" ? undefined : oldestJobId,
    goalEventCursor: finite(record.goalEventCursor),
  });
}

function eventKey(event: TimelineEvent): string {
  return event.id ? event.id : `${event.jobId}:${event.sequence}`;
}

function compareEvents(a: TimelineEvent, b: TimelineEvent): number {
  if (a.jobId === b.jobId) return a.sequence - b.sequence;
  return a.createdAt.localeCompare(b.createdAt) || a.jobId.localeCompare(b.jobId);
}

/** De-duplicated (a later copy replaces the earlier one in its place) and sorted events. */
export function timelineOrder(events: readonly TimelineEvent[]): TimelineEvent[] {
  const places = new Map<string, number>();
  const unique: TimelineEvent[] = [];
  for (const event of events) {
    const key = eventKey(event);
    const place = places.get(key);
    if (place === undefined) {
      places.set(key, unique.length);
      unique.push(event);
    } else {
      unique[place] = event;
    }
  }
  return unique.sort(compareEvents);
}

function compareJobs(a: TimelineJob, b: TimelineJob): number {
  if (a.conversationSequence !== undefined && b.conversationSequence !== undefined) {
    const bySequence = a.conversationSequence - b.conversationSequence;
    if (bySequence !== 0) return bySequence;
  }
  return a.createdAt.localeCompare(b.createdAt) || a.id.localeCompare(b.id);
}

function lastPlanPerJob(events: TimelineEvent[]): TimelineEvent[] {
  const places = new Map<string, number>();
  const out: TimelineEvent[] = [];
  for (const event of events) {
    const place = places.get(event.jobId);
    if (place === undefined) {
      places.set(event.jobId, out.length);
      out.push(event);
    } else {
      out[place] = event;
    }
  }
  return out;
}

function smallestPositive(...values: Array<number | undefined>): number {
  const positive = values.filter((value): value is number => value !== undefined && value > 0);
  return positive.length === 0 ? 0 : Math.min(...positive);
}

export function mergeTimeline(a: Timeline, b: Timeline, older = false): Timeline {
  const jobs = new Map<string, TimelineJob>();
  for (const job of a.jobs) jobs.set(job.id, job);
  for (const job of b.jobs) {
    const held = jobs.get(job.id);
    if (!held || !(job.updatedAt < held.updatedAt)) jobs.set(job.id, job);
  }
  const goalFromB =
    !older && b.goalEventCursor !== undefined && (a.goalEventCursor === undefined || b.goalEventCursor >= a.goalEventCursor);
  const pick = <K extends "hasEarlier" | "hasEarlierJobs" | "oldestJobId">(key: K): Timeline[K] =>
    older && b[key] !== undefined ? b[key] : a[key];
  return defined({
    ...a,
    ...b,
    jobs: [...jobs.values()].sort(compareJobs),
    events: timelineOrder([...a.events, ...b.events]),
    goalEventCursor: goalFromB ? b.goalEventCursor : a.goalEventCursor,
    planEvents: lastPlanPerJob(timelineOrder([...a.planEvents, ...b.planEvents])),
    latestCursor: Math.max(a.latestCursor ?? 0, b.latestCursor ?? 0),
    earliestCursor: smallestPositive(a.earliestCursor, b.earliestCursor),
    hasEarlier: pick("hasEarlier"),
    hasEarlierJobs: pick("hasEarlierJobs"),
    oldestJobId: pick("oldestJobId"),
  });
}

/** True when a reply brings nothing that the held timeline lacks. */
export function isUnchanged(a: Timeline, b: Timeline): boolean {
  return (
    b.events.length === 0 &&
    b.session.title === a.session.title &&
    b.goalEventCursor === a.goalEventCursor &&
    JSON.stringify(b.jobs) === JSON.stringify(a.jobs) &&
    JSON.stringify(b.planEvents ?? []) === JSON.stringify(a.planEvents ?? [])
  );
}

export type OlderKind = "jobs" | "events";

function oldestJob(timeline: Timeline): string {
  return timeline.oldestJobId || (timeline.jobs[0]?.id ?? "");
}

/** The query of the page before the held one, or null when there is none. */
export function olderQuery(current: Timeline, kind: OlderKind): string | null {
  if (kind === "jobs") {
    const id = oldestJob(current);
    return current.hasEarlierJobs === true && id !== "" ? `beforeJobId=${encodeURIComponent(id)}` : null;
  }
  const earliest = current.earliestCursor ?? 0;
  return current.hasEarlier === true && earliest > 0 ? `before=${earliest}` : null;
}

export function mergeOlderPage(a: Timeline, b: Timeline, kind: OlderKind): Timeline {
  if (kind === "jobs" && b.hasEarlierJobs === true && (b.jobs.length === 0 || oldestJob(b) === oldestJob(a))) {
    throw new Error("Message history did not advance. Please retry.");
  }
  if (kind === "events" && b.hasEarlier === true) {
    const earliest = b.earliestCursor ?? 0;
    if (earliest <= 0 || !(earliest < (a.earliestCursor ?? 0))) {
      throw new Error("Activity history did not advance. Please retry.");
    }
  }
  const page: Timeline = {
    ...a,
    ...b,
    jobs: b.jobs ?? [],
    events: b.events ?? [],
    hasEarlier: kind === "events" ? b.hasEarlier === true : a.hasEarlier,
    hasEarlierJobs: kind === "jobs" ? b.hasEarlierJobs === true : a.hasEarlierJobs,
    oldestJobId: kind === "jobs" ? b.oldestJobId || b.jobs[0]?.id || a.oldestJobId : a.oldestJobId,
  };
  return mergeTimeline(a, defined(page), true);
}
