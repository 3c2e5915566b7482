import { InternalLink } from "../navigation/links/InternalLink";
import { buttonClass } from "../ui/Button";
import text from "../ui/text.module.css";
import { formatDue, scheduleSummary, statusLabel } from "./model";
import { scheduleName, type Schedule } from "./records";
import styles from "./ScheduleCard.module.css";

function dueLine(schedule: Schedule): string {
  if (schedule.status !== "enabled") return statusLabel(schedule.status);
  if (schedule.kind === "github") return "Waiting for a matching GitHub event";
  return `Next ${formatDue(schedule.nextDueAt, schedule.timezone)}`;
}

/** A schedule in its status tab, linking to its detail. */
export function ScheduleCard({ schedule }: { schedule: Schedule }) {
  const href = `/scheduled/${encodeURIComponent(schedule.id)}`;
  const unread = schedule.unreadRunCount;
  return (
    <article className={styles.card}>
      <InternalLink href={href} className={styles.name}>
        {scheduleName(schedule)}
      </InternalLink>
      <p>{scheduleSummary(schedule)}</p>
      <p className={text.muted}>{dueLine(schedule)}</p>
      {unread > 0 || schedule.attention ? (
        <p className={styles.notes}>
          {unread > 0 ? <span>{`${unread}${unread === 1 ? " unread result" : " unread results"}`}</span> : null}
          {schedule.attention ? (
            <span className={text.error}>{`Needs attention · ${schedule.consecutiveFailureCount} consecutive failed runs`}</span>
          ) : null}
        </p>
      ) : null}
      <InternalLink href={href} className={buttonClass("secondary", styles.manage)}>
        Manage schedule
      </InternalLink>
    </article>
  );
}
