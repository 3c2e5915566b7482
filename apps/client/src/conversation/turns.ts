import { asText } from "../cloud/readers";
import type { ComposerSession } from "../tasks/choice";
import { assistantMessages, planOf, type Plan } from "./derive";
import type { Timeline, TimelineEvent, TimelineJob, TimelineSession } from "./timeline";

export interface TurnView {
  turn: TimelineJob;
  events: TimelineEvent[];
  messages: string[];
  plan: Plan | null;
}

/** One view per task run, in timeline order. */
export function turnViews(timeline: Timeline): TurnView[] {
  const byJob = new Map<string, TimelineEvent[]>();
  for (const event of timeline.events) {
    const list = byJob.get(event.jobId);
    if (list) list.push(event);
    else byJob.set(event.jobId, [event]);
  }
  return timeline.jobs.map((turn) => {
    const events = byJob.get(turn.id) ?? [];
    return {
      turn,
      events,
      messages: assistantMessages(turn, events),
      plan: planOf(events, turn.id, timeline.planEvents),
    };
  });
}

/** The agent choice that follow-ups in this conversation reuse. */
export function composerSession(session: TimelineSession): ComposerSession {
  const result: ComposerSession = { id: session.id, harnessId: asText(session.harnessId) || "ternix" };
  for (const key of ["authConnectionId", "model", "thinkingLevel"] as const) {
    const value = asText(session[key]);
    if (value !== "") result[key] = value;
  }
  return result;
}
