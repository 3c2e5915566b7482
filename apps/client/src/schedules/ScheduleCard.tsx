import { InternalLink } from "../navigation/links/InternalLink";
import { formatDue, scheduleSummary, statusLabel } from "./model";
import { scheduleName, type Schedule } from "./records";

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
    <article className="schedule-card">
      <InternalLink href={href} className="schedule-card-name">
        {scheduleName(schedule)}
      </InternalLink>
      <p>{scheduleSummary(schedule)}</p>
      <p className="muted">{dueLine(schedule)}</p>
      {unread > 0 || schedule.attention ? (
        <p className="schedule-card-notes">
          {unread > 0 ? <span>{`${unread}${unread === 1 ? " unread result" : " unread results"}`}</span> : null}
          {schedule.attention ? (
            <span className="schedule-error">{`Needs attention · ${schedule.consecutiveFailureCount} consecutive failed runs`}</span>
          ) : null}
        </p>
      ) : null}
      <InternalLink href={href} className="secondary-button schedule-card-manage">
        Manage schedule
      </InternalLink>
    </article>
  );
}
