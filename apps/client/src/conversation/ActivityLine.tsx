import { AlertCircle, Check, Square } from "lucide-react";
import { useEffect, useState } from "react";
import { isActiveStatus } from "../cloud/statuses";
import { Spinner } from "../ui/Spinner";
import { activityLabel, formatElapsed, lastActivity, parseTime, STALE_AFTER_MS } from "./activity";
import styles from "./ActivityLine.module.css";
import type { TimelineEvent, TimelineJob } from "./timeline";

interface Props {
  job: TimelineJob;
  events: readonly TimelineEvent[];
  disconnected: boolean;
}

/** A clock that ticks every second, only while it is needed. */
function useClock(ticking: boolean, restartKey: string): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(timer);
  }, [ticking, restartKey]);
  return now;
}

function Icon({ active, disconnected, status }: { active: boolean; disconnected: boolean; status: string }) {
  if (active && disconnected) return <AlertCircle aria-hidden="true" size={16} />;
  if (active) return <Spinner />;
  if (status === "succeeded") return <Check aria-hidden="true" size={16} />;
  if (status === "failed") return <AlertCircle aria-hidden="true" size={16} />;
  return <Square aria-hidden="true" size={14} />;
}

export function ActivityLine({ job, events, disconnected }: Props) {
  const active = isActiveStatus(job.status);
  const now = useClock(active, job.id);
  const label = active && disconnected ? "Updates unavailable" : activityLabel(job, events);
  const start = parseTime(job.createdAt);
  const end = active ? now : parseTime(job.updatedAt);
  const elapsed = Number.isFinite(start) && Number.isFinite(end) ? formatElapsed((end - start) / 1000) : null;
  const last = lastActivity(job, events);
  const stale = active && last > 0 && now - last >= STALE_AFTER_MS;
  let detail = "";
  if (active && disconnected) detail = "Elapsed time continues; task status is unconfirmed.";
  else if (stale) detail = `Last update ${formatElapsed((now - last) / 1000)} ago`;
  return (
    <div className={styles.line} data-active={active}>
      <Icon active={active} disconnected={disconnected} status={job.status} />
      <div className={styles.text}>
        <span role="status">{label}</span>
        {detail !== "" ? <span className={styles.detail}>{detail}</span> : null}
      </div>
      {elapsed !== null ? (
        <span className={styles.timer} role="timer" aria-label="Elapsed time since submission">
          {elapsed} elapsed
        </span>
      ) : null}
    </div>
  );
}
