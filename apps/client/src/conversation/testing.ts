// Small builders of timeline records for the tests of this area.
import type { Timeline, TimelineEvent, TimelineJob } from "./timeline";

export function event(fields: Partial<TimelineEvent>): TimelineEvent {
  return { jobId: "j1", sequence: 0, type: "message.assistant", payload: {}, createdAt: "2026-01-01T00:00:00Z", ...fields };
}

export function job(fields: Partial<TimelineJob>): TimelineJob {
  return { id: "j1", status: "running", prompt: "", createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-01T00:00:00Z", ...fields };
}

export function timeline(fields: Partial<Timeline> = {}): Timeline {
  return { session: { id: "s1", title: "T" }, jobs: [], events: [], planEvents: [], ...fields };
}
