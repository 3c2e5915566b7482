import { InternalLink } from "../navigation/links/InternalLink";
import { Badge } from "../ui/Badge";
import { buttonClass } from "../ui/Button";
import text from "../ui/text.module.css";
import { formatDue, runStatusLabel } from "./model";
import styles from "./OccurrenceRow.module.css";
import { scheduleName, type Occurrence, type Schedule } from "./records";

/** The frame of a list of occurrence rows. */
export const occurrenceList = styles.list;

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
    <li className={styles.row}>
      <div className={styles.text}>
        <InternalLink href={`/scheduled/${encodeURIComponent(schedule.id)}`} className={styles.name}>
          {scheduleName(schedule)}
        </InternalLink>
        <span className={text.muted}>
          {trigger} · {formatDue(occurrence.nominalAt, zone)}
        </span>
        <span className={styles.status}>
          <span>Delivery: {occurrence.status}</span>
          <span>Task: {runStatusLabel(occurrence.runStatus)}</span>
          {occurrence.unread ? (
            <Badge tone="tint" flat>
              New result
            </Badge>
          ) : null}
        </span>
        {occurrence.lastError !== "" ? <span className={text.error}>Delivery: {occurrence.lastError}</span> : null}
        {occurrence.runError !== "" ? <span className={text.error}>Task: {occurrence.runError}</span> : null}
      </div>
      {occurrence.jobId !== "" ? (
        <InternalLink href={taskPath(occurrence.sessionId, occurrence.jobId)} className={buttonClass("secondary")}>
          {occurrence.runStatus === "succeeded" ? "Open result" : "Open run"}
        </InternalLink>
      ) : (
        <span className={text.muted}>Task not yet assigned</span>
      )}
    </li>
  );
}
