// Checks of the schedule fields a client sends, with the errors the coordinator answers.
import { parseCron } from "./cron";
import { HttpError } from "./http";
import type { Repository, StoredCondition, StoredRecurrence, StoredTrigger } from "./schedulesState";

export const GITHUB_EVENTS = new Set([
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
]);

const NAME_LIMIT = 120;
const PROMPT_LIMIT = 20_000;
const MAX_INTERVAL_MINUTES = 366 * 1440;

const invalid = (message: string, code: string) => new HttpError(400, message, code);
const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function checkName(value: unknown): string | null {
  if (value === null) return null;
  if (typeof value !== "string") throw invalid("The name must be text.", "invalid_name");
  const name = value.trim();
  if (name.length > NAME_LIMIT) throw invalid("The name is too long.", "invalid_name");
  return name === "" ? null : name;
}

export function checkPrompt(value: unknown): string {
  const prompt = typeof value === "string" ? value.trim() : "";
  if (prompt === "") throw invalid("Give the schedule a prompt.", "invalid_prompt");
  if (prompt.length > PROMPT_LIMIT) throw invalid("The prompt is too long.", "invalid_prompt");
  return prompt;
}

export function checkRecurrence(value: unknown): StoredRecurrence {
  if (isRecord(value) && value.kind === "interval") {
    const minutes = value.minutes;
    if (typeof minutes === "number" && Number.isInteger(minutes) && minutes >= 1 && minutes <= MAX_INTERVAL_MINUTES) {
      return { kind: "interval", minutes };
    }
  }
  if (isRecord(value) && value.kind === "cron" && typeof value.expression === "string") {
    const expression = value.expression.trim();
    if (parseCron(expression)) return { kind: "cron", expression };
  }
  throw invalid("The recurrence is not valid.", "invalid_recurrence");
}

export function checkTimezone(value: unknown): string {
  if (typeof value === "string" && value.trim() !== "") {
    try {
      return new Intl.DateTimeFormat("en-US", { timeZone: value.trim() }).resolvedOptions().timeZone;
    } catch {
      // Falls through to the refusal.
    }
  }
  throw invalid("The time zone is not a valid IANA time zone.", "invalid_timezone");
}

export function checkSkillIds(value: unknown): string[] | null {
  if (value === null) return null;
  if (!Array.isArray(value) || !value.every((id) => typeof id === "string" && id !== "")) {
    throw invalid("The skills must be a list of skill ids.", "invalid_skills");
  }
  return [...new Set(value as string[])];
}

function checkCondition(value: unknown): StoredCondition {
  if (!isRecord(value)) throw invalid("A filter is not valid.", "invalid_trigger");
  const { field, operator, values } = value;
  if (field !== "author" && field !== "actor") throw invalid("A filter field is not valid.", "invalid_trigger");
  if (operator !== "is_one_of" && operator !== "is_not_one_of") throw invalid("A filter operator is not valid.", "invalid_trigger");
  if (!Array.isArray(values) || values.length === 0 || !values.every((name) => typeof name === "string" && name.trim() !== "")) {
    throw invalid("A filter needs at least one user name.", "invalid_trigger");
  }
  return { field, operator, values: [...new Set((values as string[]).map((name) => name.trim().toLowerCase()))] };
}

export function checkTrigger(value: unknown, repositories: Repository[]): StoredTrigger {
  if (!isRecord(value) || value.kind !== "github") throw invalid("The trigger is not valid.", "invalid_trigger");
  const { connectorId, repository, rules } = value;
  if (!repositories.some((repo) => repo.connectorId === connectorId && repo.fullName === repository)) {
    throw invalid("Choose a connected GitHub repository.", "repository_not_connected");
  }
  if (!Array.isArray(rules) || rules.length === 0) throw invalid("Add at least one GitHub event.", "invalid_trigger");
  return {
    kind: "github",
    connectorId: connectorId as string,
    repository: repository as string,
    rules: rules.map((rule) => {
      if (!isRecord(rule) || typeof rule.event !== "string" || !GITHUB_EVENTS.has(rule.event)) {
        throw invalid("A GitHub event is not valid.", "invalid_trigger");
      }
      const conditions = rule.conditions === undefined ? [] : rule.conditions;
      if (!Array.isArray(conditions)) throw invalid("The filters must be a list.", "invalid_trigger");
      return { event: rule.event, conditions: conditions.map(checkCondition) };
    }),
  };
}

export function checkRevision(value: unknown): number {
  if (typeof value !== "number" || !Number.isSafeInteger(value)) {
    throw invalid("The revision is missing or not valid.", "invalid_revision");
  }
  return value;
}
