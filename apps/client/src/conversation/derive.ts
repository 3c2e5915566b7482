// Views of one task derived from the timeline: its assistant messages, its plan, its goal notice.
import { asRecord, asText, type JsonRecord } from "../cloud/readers";
import { timelineOrder, type TimelineEvent, type TimelineJob } from "./timeline";

export type PlanStatus = "pending" | "in_progress" | "completed";

export interface PlanItem {
  id: string;
  text: string;
  status: PlanStatus;
}

export interface Plan {
  items: PlanItem[];
}

const PLAN_STATUSES: ReadonlySet<string> = new Set(["pending", "in_progress", "completed"]);

const blank = (text: string) => text.trim() === "";

export function assistantMessages(task: TimelineJob, events: readonly TimelineEvent[]): string[] {
  const messages: string[] = [];
  let current = "";
  const flush = () => {
    if (!blank(current)) messages.push(current);
    current = "";
  };
  for (const event of timelineOrder(events)) {
    if (event.type !== "message.assistant") continue;
    const payload = event.payload;
    const runtime = asText(payload.runtimeEventType);
    if (runtime === "message.started") flush();
    if (Array.isArray(payload.content)) {
      current = payload.content
        .map(asRecord)
        .filter((part) => part.type === "text")
        .map((part) => asText(part.text))
        .join("\n\n");
    } else if (typeof payload.text === "string") {
      current = payload.text;
    } else if (payload.assistantEventType === "text_delta") {
      current += asText(payload.delta);
    }
    if (runtime === "message.finished") flush();
  }
  flush();
  const result = task.resultMarkdown ?? "";
  if (!blank(result) && result.trim() !== (messages.at(-1) ?? "").trim()) messages.push(result);
  if (messages.length === 0) {
    const notice = goalNotice(events);
    if (notice !== "") messages.push(notice);
  }
  return messages;
}

function planItems(payload: JsonRecord): PlanItem[] {
  const plan = asRecord(payload.plan);
  const itemsForm = Array.isArray(plan.items);
  const source: unknown[] = itemsForm ? (plan.items as unknown[]) : Array.isArray(payload.steps) ? payload.steps : [];
  const seen = new Set<string>();
  const items: PlanItem[] = [];
  for (const value of source) {
    const item = asRecord(value);
    const id = asText(item.id);
    const text = asText(itemsForm ? item.text : item.title);
    const status = asText(item.status);
    if (blank(id) || blank(text) || seen.has(id) || !PLAN_STATUSES.has(status)) continue;
    seen.add(id);
    items.push({ id, text, status: status as PlanStatus });
  }
  return items;
}

/** The task's latest plan, or null when its last plan update holds no usable item. */
export function planOf(events: readonly TimelineEvent[], jobId: string, planEvents: readonly TimelineEvent[]): Plan | null {
  let plan: Plan | null = null;
  for (const event of timelineOrder([...planEvents, ...events])) {
    if (event.type !== "plan.updated" || event.jobId !== jobId) continue;
    const items = planItems(event.payload);
    plan = items.length === 0 ? null : { items };
  }
  return plan;
}

const GOAL_KINDS: ReadonlySet<string> = new Set([
  "active",
  "continuation",
  "status",
  "paused",
  "resumed",
  "cleared",
  "budget_limited",
  "complete",
]);
const GOAL_STATUSES: ReadonlySet<string> = new Set(["active", "paused", "budget_limited", "complete"]);

interface Goal {
  status: string;
  updatedAt: number;
}

const isFinite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function validGoal(value: unknown): Goal | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const goal = value as JsonRecord;
  const valid =
    goal.version === 1 &&
    typeof goal.id === "string" &&
    typeof goal.objective === "string" &&
    typeof goal.status === "string" &&
    GOAL_STATUSES.has(goal.status) &&
    (goal.tokenBudget === null || isFinite(goal.tokenBudget)) &&
    isFinite(goal.tokensUsed) &&
    isFinite(goal.timeUsedSeconds) &&
    isFinite(goal.createdAt) &&
    isFinite(goal.updatedAt);
  return valid ? { status: goal.status as string, updatedAt: goal.updatedAt as number } : null;
}

const KIND_NOTICES: Record<string, string> = {
  active: "Goal started. Corvanta will keep pursuing it until it is complete, paused, cleared, or reaches its budget.",
  continuation: "Corvanta is continuing the active goal.",
  paused: "Goal paused. Resume it whenever you are ready.",
  resumed: "Goal resumed. Corvanta will continue pursuing it.",
  budget_limited: "Goal paused because its token budget was reached.",
  complete: "Goal complete.",
};

export function goalNotice(events: readonly TimelineEvent[]): string {
  let state: { kind: string; goal: Goal | null } | null = null;
  let highest = -Infinity;
  for (const event of timelineOrder(events)) {
    if (event.type !== "goal.updated") continue;
    const kind = asText(event.payload.kind);
    if (!GOAL_KINDS.has(kind)) continue;
    const raw = event.payload.goal;
    const goal = raw === null || raw === undefined ? null : validGoal(raw);
    if (raw !== null && raw !== undefined && goal === null) continue;
    if (goal && goal.updatedAt < highest) continue;
    if (goal) highest = goal.updatedAt;
    state = { kind, goal };
  }
  if (!state) return "";
  if (state.kind === "cleared") return "Goal cleared.";
  if (!state.goal) return "No goal is set.";
  if (state.kind === "status") return `Goal is ${state.goal.status.replaceAll("_", " ")}.`;
  return KIND_NOTICES[state.kind] ?? "";
}
