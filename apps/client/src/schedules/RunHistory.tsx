import { Button } from "../ui/Button";
import text from "../ui/text.module.css";
import { occurrenceList, OccurrenceRow } from "./OccurrenceRow";
import type { HistoryPage, Schedule } from "./records";
import styles from "./RunHistory.module.css";

interface Props {
  schedule: Schedule;
  history: HistoryPage;
  busy: boolean;
  loadingOlder: boolean;
  onMarkRead: () => void;
  onOlder: () => void;
}

/** A schedule's runs, newest first, a page at a time. */
export function RunHistory({ schedule, history, busy, loadingOlder, onMarkRead, onOlder }: Props) {
  const unread = schedule.unreadRunCount;
  return (
    <section className={styles.history} aria-labelledby="run-history-title">
      <div className={styles.heading}>
        <h2 id="run-history-title">Run history</h2>
        {unread > 0 ? (
          <Button disabled={busy} onClick={onMarkRead}>
            {`Mark ${unread} results read`}
          </Button>
        ) : null}
      </div>
      {history.occurrences.length > 0 ? (
        <ul className={occurrenceList}>
          {history.occurrences.map((occurrence) => (
            <OccurrenceRow key={occurrence.submissionId} schedule={schedule} occurrence={occurrence} />
          ))}
        </ul>
      ) : (
        <p className={text.muted}>
          {`No runs yet. ${
            schedule.kind === "github"
              ? "A matching GitHub event starts the first run."
              : "Use Run now or wait for the next scheduled occurrence."
          }`}
        </p>
      )}
      {history.nextCursor !== undefined ? (
        <Button variant="secondary" className={styles.older} disabled={busy} onClick={onOlder}>
          {loadingOlder ? "Loading older runs…" : "Load older runs"}
        </Button>
      ) : null}
    </section>
  );
}
