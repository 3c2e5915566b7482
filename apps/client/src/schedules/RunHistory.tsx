import { OccurrenceRow } from "./OccurrenceRow";
import type { HistoryPage, Schedule } from "./records";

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
    <section className="run-history" aria-labelledby="run-history-title">
      <div className="run-history-heading">
        <h2 id="run-history-title">Run history</h2>
        {unread > 0 ? (
          <button type="button" className="text-button" disabled={busy} onClick={onMarkRead}>
            {`Mark ${unread} results read`}
          </button>
        ) : null}
      </div>
      {history.occurrences.length > 0 ? (
        <ul className="occurrence-list">
          {history.occurrences.map((occurrence) => (
            <OccurrenceRow key={occurrence.submissionId} schedule={schedule} occurrence={occurrence} />
          ))}
        </ul>
      ) : (
        <p className="muted">
          {`No runs yet. ${
            schedule.kind === "github"
              ? "A matching GitHub event starts the first run."
              : "Use Run now or wait for the next scheduled occurrence."
          }`}
        </p>
      )}
      {history.nextCursor !== undefined ? (
        <button type="button" className="secondary-button load-older-runs" disabled={busy} onClick={onOlder}>
          {loadingOlder ? "Loading older runs…" : "Load older runs"}
        </button>
      ) : null}
    </section>
  );
}
