// The cadence form shared by the list, the detail and the editor, the display formats, the error
// texts and the update request of scheduled work.
import { ApiError } from "../cloud/ApiError";
import { messageOf } from "../cloud/readers";
import type { ApiRequest } from "../cloud/useApi";
import { schedulePath, type Recurrence, type Schedule } from "./records";

export type Cadence = "interval" | "daily" | "weekdays" | "weekly" | "custom";
export type Unit = "minutes" | "hours" | "days";

export interface CadenceForm {
  cadence: Cadence;
  amount: string;
  unit: Unit;
  time: string;
  weekday: string;
  cron: string;
}

export const WEEKDAYS = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"] as const;

export const DEFAULT_CADENCE: CadenceForm = {
  cadence: "interval",
  amount: "1",
  unit: "hours",
  time: "09:00",
  weekday: "MON",
  cron: "0 9 * * *",
};

const UNIT_MINUTES: Record<Unit, number> = { minutes: 1, hours: 60, days: 1440 };

export type Checked<T> = { value: T } | { error: string };

const isWeekday = (text: string | undefined): text is string => (WEEKDAYS as readonly string[]).includes(text ?? "");
const pad = (text: string) => text.padStart(2, "0");

export function toCadenceForm(recurrence?: Recurrence | null): CadenceForm {
  if (!recurrence) return { ...DEFAULT_CADENCE };
  if (recurrence.kind === "interval") {
    const m = recurrence.minutes;
    const unit: Unit = m % 1440 === 0 ? "days" : m % 60 === 0 ? "hours" : "minutes";
    return { ...DEFAULT_CADENCE, amount: String(m / UNIT_MINUTES[unit]), unit };
  }
  const expression = recurrence.expression;
  const [minute, hour, day, month, weekday, ...rest] = expression.trim().split(/\s+/);
  const simple =
    rest.length === 0 &&
    day === "*" &&
    month === "*" &&
    /^\d{1,2}$/.test(minute ?? "") &&
    /^\d{1,2}$/.test(hour ?? "") &&
    Number(minute) < 60 &&
    Number(hour) < 24;
  let cadence: Cadence = "custom";
  if (simple) {
    if (weekday === "*") cadence = "daily";
    else if (weekday === "MON-FRI") cadence = "weekdays";
    else if (isWeekday(weekday)) cadence = "weekly";
  }
  return {
    ...DEFAULT_CADENCE,
    cadence,
    cron: expression,
    time: simple ? `${pad(hour)}:${pad(minute)}` : DEFAULT_CADENCE.time,
    weekday: isWeekday(weekday) ? weekday : DEFAULT_CADENCE.weekday,
  };
}

export function toRecurrence(form: CadenceForm): Checked<Recurrence> {
  if (form.cadence === "interval") {
    const text = form.amount.trim();
    const amount = /^\d+$/.test(text) ? Number(text) : NaN;
    const minutes = amount * UNIT_MINUTES[form.unit];
    if (!Number.isSafeInteger(amount) || amount < 1 || !Number.isSafeInteger(minutes)) {
      return { error: "Enter a whole positive interval." };
    }
    return { value: { kind: "interval", minutes } };
  }
  if (form.cadence === "custom") {
    const expression = form.cron.trim();
    return expression === "" ? { error: "Enter a cron expression." } : { value: { kind: "cron", expression } };
  }
  const time = /^(\d{2}):(\d{2})$/.exec(form.time);
  if (!time || Number(time[1]) > 23 || Number(time[2]) > 59) return { error: "Choose a valid time." };
  let weekdays = "*";
  if (form.cadence === "weekdays") weekdays = "MON-FRI";
  else if (form.cadence === "weekly") {
    if (!isWeekday(form.weekday)) return { error: "Choose a weekday." };
    weekdays = form.weekday;
  }
  return { value: { kind: "cron", expression: `${Number(time[2])} ${Number(time[1])} * * ${weekdays}` } };
}

export function checkTimeZone(text: string): Checked<string> {
  const name = text.trim();
  if (name === "") return { error: "Enter a time zone." };
  try {
    return { value: new Intl.DateTimeFormat("en-US", { timeZone: name }).resolvedOptions().timeZone };
  } catch {
    return { error: "Enter a valid IANA time zone, such as Europe/Berlin." };
  }
}

const SINGULAR: Record<Unit, string> = { minutes: "minute", hours: "hour", days: "day" };

export function scheduleSummary(schedule: Pick<Schedule, "kind" | "trigger" | "recurrence" | "timezone">): string {
  if (schedule.kind === "github") {
    const trigger = schedule.trigger;
    return `${trigger?.repository ?? ""} · ${(trigger?.rules ?? []).map((rule) => rule.event).join(" or ")}`;
  }
  const form = toCadenceForm(schedule.recurrence);
  const zone = schedule.timezone;
  if (form.cadence === "interval") {
    return `Every ${form.amount} ${form.amount === "1" ? SINGULAR[form.unit] : form.unit} · ${zone}`;
  }
  if (form.cadence === "custom") return `Cron ${form.cron} · ${zone}`;
  const when = form.cadence === "weekly" ? form.weekday : form.cadence === "weekdays" ? "Weekdays" : "Daily";
  return `${when} at ${form.time} · ${zone}`;
}

/** The time in the zone; a time or zone the platform cannot format shows as it came. */
export function formatDue(iso: string, zone = "UTC"): string {
  try {
    const text = new Intl.DateTimeFormat("en", { dateStyle: "medium", timeStyle: "short", timeZone: zone }).format(
      new Date(iso),
    );
    return `${text} (${zone})`;
  } catch {
    return iso !== "" && zone !== "" ? `${iso} (${zone})` : iso;
  }
}

const STATUS_LABELS: Record<string, string> = { enabled: "Active", disabled: "Paused", archived: "Archived" };

export function statusLabel(status: string): string {
  return Object.hasOwn(STATUS_LABELS, status) ? STATUS_LABELS[status] : status;
}

const RUN_STATUS_LABELS: Record<string, string> = {
  not_started: "Not started",
  active: "In progress",
  succeeded: "Completed",
  failed: "Failed",
  cancelled: "Cancelled",
  timed_out: "Timed out",
};

export function runStatusLabel(status: string): string {
  return Object.hasOwn(RUN_STATUS_LABELS, status) ? RUN_STATUS_LABELS[status] : status;
}

export const ERROR_MESSAGES: Record<string, string> = {
  schedule_revision_conflict:
    "This schedule changed elsewhere. Reload its latest version, review your draft, and try again.",
  active_schedule_limit_exceeded:
    "Your plan’s active schedule limit has been reached. Pause another schedule or review your plan.",
  schedule_overlap_active: "A run is already in progress. Open its task or wait for it to finish.",
  schedule_archived: "This schedule is archived. Its history is still available.",
  schedule_not_found: "This schedule is no longer available. Return to Scheduled and refresh.",
  session_not_found: "The selected chat is unavailable. Choose another chat or a dedicated schedule chat.",
  maintenance: "Schedule execution is temporarily unavailable. Try again in a few minutes.",
  not_authenticated: "Sign in to manage scheduled work.",
};

export function scheduleErrorMessage(error: unknown): string {
  if (typeof error === "object" && error !== null) {
    const { code, error: text } = error as { code?: unknown; error?: unknown };
    if (typeof code === "string" && Object.hasOwn(ERROR_MESSAGES, code)) return ERROR_MESSAGES[code];
    if (typeof text === "string" && text !== "") return text;
  }
  return messageOf(error, "Scheduled work is unavailable. Please try again.");
}

export type PatchResult = { ok: true } | { error: string; status: number; code?: string };

export async function patchSchedule(api: ApiRequest, id: string, body: Record<string, unknown>): Promise<PatchResult> {
  try {
    await api(schedulePath(id), body, { method: "PATCH" });
    return { ok: true };
  } catch (failure) {
    const result: PatchResult = {
      error: messageOf(failure, "Could not confirm the update. Reload before retrying."),
      status: failure instanceof ApiError ? failure.status : 502,
    };
    if (failure instanceof ApiError && failure.code !== undefined) result.code = failure.code;
    return result;
  }
}

/** Two JSON values alike whatever the order of their object keys. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, i) => sameValue(item, b[i]));
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  return keys.length === Object.keys(right).length && keys.every((key) => Object.hasOwn(right, key) && sameValue(left[key], right[key]));
}
