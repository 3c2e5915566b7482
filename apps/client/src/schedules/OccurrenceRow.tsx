import { InternalLink } from "../navigation/links/InternalLink";
import { formatDue, runStatusLabel } from "./model";
import { scheduleName, type Occurrence, type Schedule } from "./records";

const TRIGGERS: Record<string, string> = { manual: "Manual run", github: "GitHub event" };

export function taskPath(sessionId: string, jobId?: string): string {
  const path = `/tasks/${encodeURIComponent(sessionId)}`;
  return jobId === undefined ? path : `${path}?job=${encodeURIComponent(jobId)}`;
}

/** One run of a schedule: when and why it ran, its delivery and task outcome, and its task. */
export function OccurrenceRow({ schedule, occurrence }: { schedule: Schedule; occurrence: Occurrence }) {
  const zone = schedule.kind === "github" ? "UTC" : schedule.timezone;
  const trigger = Object.hasOwn(TRIGGERS, occurrence.triggerType) ? TRIGGERS[occurrence.triggerType] : "Scheduled run";
  return (
    <li className="occurrence-row">
      <div className="occurrence-text">
        <InternalLink href={`/scheduled/${encodeURIComponent(schedule.id)}`} className="occurrence-name">
          {scheduleName(schedule)}
        </InternalLink>
        <span className="muted">
          {trigger} · {formatDue(occurrence.nominalAt, zone)}
        </span>
        <span className="occurrence-status">
          <span>Delivery: {occurrence.status}</span>
          <span>Task: {runStatusLabel(occurrence.runStatus)}</span>
          {occurrence.unread ? <span className="schedule-badge">New result</span> : null}
        </span>
        {occurrence.lastError !== "" ? <span className="schedule-error">Delivery: {occurrence.lastError}</span> : null}
        {occurrence.runError !== "" ? <span className="schedule-error">Task: {occurrence.runError}</span> : null}
      </div>
      {occurrence.jobId !== "" ? (
        <InternalLink href={taskPath(occurrence.sessionId, occurrence.jobId)} className="secondary-button">
          {occurrence.runStatus === "succeeded" ? "Open result" : "Open run"}
        </InternalLink>
      ) : (
        <span className="muted">Task not yet assigned</span>
      )}
    </li>
  );
}
