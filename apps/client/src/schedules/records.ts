// Schedule and occurrence records as the cloud sends them, read key by key.
import { asRecord, asText } from "../cloud/readers";

export type Recurrence = { kind: "interval"; minutes: number } | { kind: "cron"; expression: string };

export interface Condition {
  field: "author" | "actor";
  operator: "is_one_of" | "is_not_one_of";
  values: string[];
}

export interface Rule {
  event: string;
  conditions: Condition[];
}

export interface GithubTrigger {
  kind: "github";
  connectorId: string;
  repository: string;
  rules: Rule[];
}

export interface Schedule {
  id: string;
  kind: "schedule" | "github";
  name: string | null;
  prompt: string;
  status: string;
  revision: number;
  skillIds: string[] | null;
  unreadRunCount: number;
  attention: boolean;
  consecutiveFailureCount: number;
  recurrence: Recurrence | null;
  timezone: string;
  nextDueAt: string;
  targetMode: string;
  sessionId: string;
  trigger: GithubTrigger | null;
}

export interface Occurrence {
  submissionId: string;
  triggerType: string;
  nominalAt: string;
  status: string;
  runStatus: string;
  unread: boolean;
  lastError: string;
  runError: string;
  jobId: string;
  sessionId: string;
}

export interface HistoryPage {
  occurrences: Occurrence[];
  nextCursor?: string;
}

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const count = (value: unknown): number => (typeof value === "number" && Number.isSafeInteger(value) ? value : 0);

export function readRecurrence(value: unknown): Recurrence | null {
  const record = asRecord(value);
  if (record.kind === "interval" && typeof record.minutes === "number") return { kind: "interval", minutes: record.minutes };
  if (record.kind === "cron" && typeof record.expression === "string") return { kind: "cron", expression: record.expression };
  return null;
}

function readCondition(value: unknown): Condition {
  const record = asRecord(value);
  return {
    field: record.field === "actor" ? "actor" : "author",
    operator: record.operator === "is_not_one_of" ? "is_not_one_of" : "is_one_of",
    values: list(record.values).filter((item): item is string => typeof item === "string"),
  };
}

export function readTrigger(value: unknown): GithubTrigger | null {
  const record = asRecord(value);
  if (record.kind !== "github") return null;
  return {
    kind: "github",
    connectorId: asText(record.connectorId),
    repository: asText(record.repository),
    rules: list(record.rules).map((rule) => {
      const fields = asRecord(rule);
      return { event: asText(fields.event), conditions: list(fields.conditions).map(readCondition) };
    }),
  };
}

export function readSchedule(value: unknown): Schedule {
  const record = asRecord(value);
  const skills = record.skillIds;
  return {
    id: asText(record.id),
    kind: record.kind === "github" ? "github" : "schedule",
    name: typeof record.name === "string" ? record.name : null,
    prompt: asText(record.prompt),
    status: asText(record.status),
    revision: count(record.revision),
    skillIds: Array.isArray(skills) ? skills.filter((id): id is string => typeof id === "string") : null,
    unreadRunCount: count(record.unreadRunCount),
    attention: record.attention === true,
    consecutiveFailureCount: count(record.consecutiveFailureCount),
    recurrence: readRecurrence(record.recurrence),
    timezone: asText(record.timezone),
    nextDueAt: asText(record.nextDueAt),
    targetMode: asText(record.targetMode),
    sessionId: asText(record.sessionId),
    trigger: readTrigger(record.trigger),
  };
}

export function readOccurrence(value: unknown): Occurrence {
  const record = asRecord(value);
  return {
    submissionId: asText(record.submissionId),
    triggerType: asText(record.triggerType),
    nominalAt: asText(record.nominalAt),
    status: asText(record.status),
    runStatus: asText(record.runStatus),
    unread: record.unread === true,
    lastError: asText(record.lastError),
    runError: asText(record.runError),
    jobId: asText(record.jobId),
    sessionId: asText(record.sessionId),
  };
}

/** The `schedule` of a reply. */
export function readScheduleReply(reply: unknown): Schedule {
  return readSchedule(asRecord(reply).schedule);
}

export function readSchedules(reply: unknown): Schedule[] {
  return list(asRecord(reply).schedules).map(readSchedule);
}

export function readOccurrences(reply: unknown): Occurrence[] {
  return list(asRecord(reply).occurrences).map(readOccurrence);
}

export function readHistory(reply: unknown): HistoryPage {
  const cursor = asRecord(reply).nextCursor;
  const page: HistoryPage = { occurrences: readOccurrences(reply) };
  if (typeof cursor === "string" && cursor !== "") page.nextCursor = cursor;
  return page;
}

export const scheduleName = (schedule: Pick<Schedule, "name">): string => schedule.name || "Untitled schedule";

export const schedulePath = (id: string): string => `/schedules/${encodeURIComponent(id)}`;
