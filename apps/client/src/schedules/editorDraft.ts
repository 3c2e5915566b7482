// The editor's draft of a schedule and the request bodies made from it: a new schedule whole, an
// edit as the fields that changed since the saved version.
import { checkTimeZone, sameValue, toCadenceForm, toRecurrence, type CadenceForm } from "./model";
import type { GithubTrigger, Schedule } from "./records";

export const GITHUB_EVENTS = [
  "pull_request.opened",
  "pull_request.reopened",
  "pull_request.synchronize",
  "pull_request.ready_for_review",
  "pull_request.closed",
  "pull_request.merged",
  "issues.opened",
  "issues.edited",
  "issues.closed",
  "issues.reopened",
  "release.created",
  "release.released",
  "release.published",
] as const;

export interface Draft {
  name: string;
  prompt: string;
  triggerKind: "schedule" | "github";
  cadence: CadenceForm;
  timezone: string;
  targetMode: "new_chat" | "existing_chat";
  sessionId: string;
  trigger: GithubTrigger;
  skillIds: string[] | null;
}

export function newTrigger(): GithubTrigger {
  return { kind: "github", connectorId: "", repository: "", rules: [{ event: "pull_request.opened", conditions: [] }] };
}

export function localTimeZone(): string {
  try {
    return new Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** "UTC", the initial zone, then every zone the platform knows, each once. */
export function zoneSuggestions(initial: string): string[] {
  let known: string[] = [];
  try {
    known = Intl.supportedValuesOf("timeZone");
  } catch {
    // An engine without the list still suggests the first two.
  }
  return [...new Set(["UTC", initial, ...known].filter((zone) => zone !== ""))];
}

export function initialDraft(schedule: Schedule | undefined, localZone: string): Draft {
  const existing = schedule?.targetMode === "existing_chat";
  return {
    name: schedule?.name ?? "",
    prompt: schedule?.prompt ?? "",
    triggerKind: schedule?.kind ?? "schedule",
    cadence: toCadenceForm(schedule?.kind === "schedule" ? schedule.recurrence : null),
    timezone: schedule ? schedule.timezone : localZone,
    targetMode: existing ? "existing_chat" : "new_chat",
    sessionId: existing ? (schedule?.sessionId ?? "") : "",
    trigger: schedule?.trigger ?? newTrigger(),
    skillIds: schedule?.skillIds ?? null,
  };
}

/** Comma-separated user names: trimmed, lower case, without empty parts, each once. */
export function parseUsernames(text: string): string[] {
  const names = text.split(",").map((part) => part.trim().toLowerCase());
  return [...new Set(names.filter((name) => name !== ""))];
}

/** The first validation message, in the order the form checks them. */
export function validateDraft(draft: Draft, isNew: boolean): string {
  if (draft.prompt.trim() === "") return "Enter the prompt Corvanta should run.";
  if (isNew && draft.name.trim() === "") return "Enter a schedule name.";
  if (draft.triggerKind === "github") {
    return draft.trigger.connectorId === "" || draft.trigger.repository === "" ? "Choose a connected GitHub repository." : "";
  }
  if (draft.targetMode === "existing_chat" && draft.sessionId === "") return "Choose an existing chat.";
  const recurrence = toRecurrence(draft.cadence);
  if ("error" in recurrence) return recurrence.error;
  const timezone = checkTimeZone(draft.timezone);
  return "error" in timezone ? timezone.error : "";
}

const checked = <T,>(result: { value: T } | { error: string }): T => {
  if ("error" in result) throw new Error(result.error);
  return result.value;
};

const target = (draft: Draft) =>
  draft.targetMode === "existing_chat" ? { targetMode: "existing_chat", sessionId: draft.sessionId } : { targetMode: "new_chat" };

/** The body of a new schedule; call after `validateDraft` passed. */
export function newScheduleBody(draft: Draft): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  const name = draft.name.trim();
  if (name !== "") body.name = name;
  body.prompt = draft.prompt.trim();
  if (draft.triggerKind === "github") body.trigger = draft.trigger;
  else {
    body.recurrence = checked(toRecurrence(draft.cadence));
    body.timezone = checked(checkTimeZone(draft.timezone));
    Object.assign(body, target(draft));
  }
  if (draft.skillIds !== null) body.skillIds = draft.skillIds;
  return body;
}

/** The revision and the fields that differ from the saved schedule; call after `validateDraft`. */
/** The saved schedule with an accepted edit applied; its revision stays the old one. */
export function appliedEdit(saved: Schedule, body: Record<string, unknown>): Schedule {
  const { revision: _revision, ...changes } = body;
  return { ...saved, ...changes } as Schedule;
}

export function editScheduleBody(draft: Draft, saved: Schedule, revision: number): Record<string, unknown> {
  const body: Record<string, unknown> = { revision };
  const name = draft.name.trim();
  if (name !== (saved.name ?? "")) body.name = name === "" ? null : name;
  const prompt = draft.prompt.trim();
  if (prompt !== saved.prompt) body.prompt = prompt;
  if (saved.kind === "github") {
    if (!sameValue(draft.trigger, saved.trigger)) body.trigger = draft.trigger;
  } else {
    if (!sameValue(draft.cadence, toCadenceForm(saved.recurrence))) body.recurrence = checked(toRecurrence(draft.cadence));
    if (draft.timezone !== saved.timezone) body.timezone = checked(checkTimeZone(draft.timezone));
    const moved = draft.targetMode !== (saved.targetMode === "existing_chat" ? "existing_chat" : "new_chat");
    if (moved || (draft.targetMode === "existing_chat" && draft.sessionId !== saved.sessionId)) Object.assign(body, target(draft));
  }
  if (!sameValue(draft.skillIds, saved.skillIds)) body.skillIds = draft.skillIds;
  return body;
}
