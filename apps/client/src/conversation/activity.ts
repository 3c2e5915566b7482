// The words and times of a task's activity line.
import { asText } from "../cloud/readers";
import { timelineOrder, type TimelineEvent, type TimelineJob } from "./timeline";

const STEP_TYPES: ReadonlySet<string> = new Set([
  "tool.started",
  "tool.finished",
  "message.assistant",
  "plan.updated",
  "artifact.created",
  "workspace.file.changed",
]);

// A Map, so a status such as "constructor" is no key of an object's prototype.
const STATUS_LABELS: ReadonlyMap<string, string> = new Map([
  ["created", "Queued · waiting to start"],
  ["queued", "Queued · waiting to start"],
  ["leased", "Preparing your workspace"],
  ["stopping", "Stopping task…"],
  ["succeeded", "Task completed"],
  ["failed", "Task failed"],
  ["stopped", "Task stopped"],
]);

function stepLabel(step: TimelineEvent | undefined): string {
  switch (step?.type) {
    case "tool.started":
      return asText(step.payload.toolName).startsWith("chrome_") ? "Using your browser…" : "Using tools…";
    case "tool.finished":
      return "Processing tool results…";
    case "plan.updated":
      return "Working through the plan…";
    case "artifact.created":
    case "workspace.file.changed":
      return "Updating your files…";
    case "message.assistant":
      if (step.payload.assistantEventType === "text_delta" || typeof step.payload.text === "string") {
        return "Writing a response…";
      }
  }
  return "Working on your task…";
}

export function activityLabel(job: TimelineJob, events: readonly TimelineEvent[]): string {
  const byStatus = STATUS_LABELS.get(job.status);
  if (byStatus !== undefined) return byStatus;
  return stepLabel(timelineOrder(events).filter((event) => STEP_TYPES.has(event.type)).at(-1));
}

/** Whole seconds as minutes and two-digit seconds; minutes never wrap into hours. */
export function formatElapsed(seconds: number): string {
  const whole = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** A time stamp in milliseconds; anything unparsable reads as NaN and never throws. */
export function parseTime(value: string): number {
  return typeof value === "string" ? Date.parse(value) : Number.NaN;
}

export function lastActivity(job: TimelineJob, events: readonly TimelineEvent[]): number {
  const known = (time: number) => (Number.isFinite(time) ? time : 0);
  return Math.max(known(parseTime(job.updatedAt)), ...events.map((event) => known(parseTime(event.createdAt))));
}

export const STALE_AFTER_MS = 30_000;
