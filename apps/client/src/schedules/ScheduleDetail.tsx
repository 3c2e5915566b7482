import { useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { InternalLink } from "../navigation/links/InternalLink";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { backLinkClass, PageHeading } from "../ui/Page";
import text from "../ui/text.module.css";
import { ArchiveDialog } from "./ArchiveDialog";
import { scheduleSummary, statusLabel } from "./model";
import { scheduleName, type HistoryPage, type Schedule } from "./records";
import { RunHistory } from "./RunHistory";
import styles from "./ScheduleDetail.module.css";
import { ScheduleFacts } from "./ScheduleFacts";
import { ScheduleForm } from "./ScheduleForm";
import { useScheduleDetail } from "./useScheduleDetail";
import { Warning } from "./Warning";

/** Skill names by id; a failed load leaves the ids to speak for themselves. */
function useSkillNames(client: CloudClient, wanted: boolean): Map<string, string> {
  const api = useApi(client);
  const [names, setNames] = useState(() => new Map<string, string>());
  useEffect(() => {
    if (!wanted) return;
    const controller = new AbortController();
    api("/skills", undefined, { signal: controller.signal }).then(
      (reply) => {
        const skills = Array.isArray(asRecord(reply).skills) ? (asRecord(reply).skills as unknown[]) : [];
        const found = skills.map(asRecord).map((skill) => [asText(skill.id), asText(skill.name)] as const);
        if (!controller.signal.aborted) setNames(new Map(found.filter(([id, name]) => id !== "" && name !== "")));
      },
      () => undefined,
    );
    return () => controller.abort();
  }, [api, wanted]);
  return names;
}

/** One schedule: its facts, its actions and its paginated run history. */
interface Props {
  client: CloudClient;
  initial: Schedule;
  initialHistory: HistoryPage;
}

export function ScheduleDetail({ client, initial, initialHistory }: Props) {
  const detail = useScheduleDetail(client, initial, initialHistory);
  const { schedule, history, action, runPending } = detail;
  const [editing, setEditing] = useState(false);
  const skillNames = useSkillNames(client, (schedule.skillIds?.length ?? 0) > 0);
  const busy = action !== null;
  const archived = schedule.status === "archived";
  const guarded = busy || runPending || !detail.revisionKnown;

  return (
    <>
      <InternalLink href="/scheduled" className={backLinkClass}>
        ← All schedules
      </InternalLink>
      <PageHeading
        eyebrow={schedule.kind === "github" ? "GITHUB TRIGGER" : "SCHEDULED WORK"}
        title={scheduleName(schedule)}
        line={
          <>
            {scheduleSummary(schedule)}
            <Badge tone="tint" flat className={styles.badge} data-status={schedule.status}>
              {statusLabel(schedule.status)}
            </Badge>
          </>
        }
      />
      <div className={styles.actions}>
        <Button variant="secondary" disabled={busy} onClick={() => void detail.refresh()}>
          {action === "refresh" ? "Refreshing…" : "Refresh"}
        </Button>
        {archived ? null : (
          <>
            <Button variant="secondary" disabled={guarded} onClick={() => setEditing(true)}>
              Edit
            </Button>
            <Button
              variant="secondary"
              disabled={guarded}
              onClick={() => void detail.changeStatus(schedule.status === "enabled" ? "disabled" : "enabled")}
            >
              {schedule.status === "enabled" ? "Pause" : "Resume"}
            </Button>
            {schedule.kind === "schedule" ? (
              <Button
                variant="primary"
                disabled={busy || (!runPending && !detail.revisionKnown)}
                onClick={() => void detail.runNow()}
              >
                {action === "run" ? "Requesting run…" : runPending ? "Retry confirming this run" : "Run now"}
              </Button>
            ) : null}
            <Button disabled={guarded} onClick={() => detail.setArchiveOpen(!detail.archiveOpen)}>
              Archive
            </Button>
          </>
        )}
      </div>
      {runPending ? (
        <Warning>
          The manual run response was interrupted. Retry uses the same request identity. Review history before leaving this
          page.
        </Warning>
      ) : null}
      {detail.error !== "" ? (
        <p role="alert" className={text.error}>
          {detail.error}
        </p>
      ) : null}
      {detail.status !== "" ? <p role="status">{detail.status}</p> : null}
      {schedule.attention ? (
        <p className={text.error}>
          {`Needs attention after ${schedule.consecutiveFailureCount} consecutive failed runs. Review the errors below before resuming.`}
        </p>
      ) : null}
      <ScheduleFacts schedule={schedule} occurrences={history.occurrences} skillNames={skillNames} />
      <RunHistory
        schedule={schedule}
        history={history}
        busy={busy}
        loadingOlder={action === "older"}
        onMarkRead={() => void detail.markRead()}
        onOlder={() => void detail.older()}
      />
      {detail.archiveOpen ? (
        <ArchiveDialog
          busy={busy}
          archiving={action === "status"}
          onConfirm={() => void detail.changeStatus("archived")}
          onCancel={() => detail.setArchiveOpen(false)}
        />
      ) : null}
      {editing ? (
        <ScheduleForm
          client={client}
          schedule={schedule}
          onClose={() => setEditing(false)}
          onSaved={(next, revisionKnown) => {
            setEditing(false);
            detail.saved(next, revisionKnown);
          }}
        />
      ) : null}
    </>
  );
}
