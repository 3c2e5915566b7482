import { CalendarClock, Plus, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { useApi } from "../cloud/useApi";
import { InternalLink } from "../navigation/links/InternalLink";
import { useRouter } from "../navigation/links/router";
import { Button, buttonClass } from "../ui/Button";
import { PageHeading } from "../ui/Page";
import text from "../ui/text.module.css";
import { scheduleErrorMessage, statusLabel } from "./model";
import { occurrenceList, OccurrenceRow } from "./OccurrenceRow";
import { loadRecentRuns, NO_RUNS, type RecentRuns } from "./recentRuns";
import { readSchedules, type Schedule } from "./records";
import { ScheduleCard } from "./ScheduleCard";
import { ScheduleForm } from "./ScheduleForm";
import styles from "./ScheduleList.module.css";
import { ScheduleTabs, type Tab } from "./ScheduleTabs";


export const CREATE_PROMPT =
  "Create a scheduled task. Ask me what it should do, how often it should run, which time zone to use, and whether it should use a new chat or the current chat.";

/** The Scheduled screen's list: schedules by status, and the latest runs of all of them. */
export function ScheduleList({ client, initial }: { client: CloudClient; initial: Schedule[] }) {
  const api = useApi(client);
  const router = useRouter();
  const [seen, setSeen] = useState(initial);
  const [schedules, setSchedules] = useState(initial);
  const [runs, setRuns] = useState<RecentRuns>(NO_RUNS);
  const [tab, setTab] = useState<Tab>("enabled");
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [editing, setEditing] = useState(false);
  const request = useRef<AbortController | null>(null);
  if (seen !== initial) {
    setSeen(initial);
    setSchedules(initial);
    setRuns(NO_RUNS);
  }

  const begin = () => {
    const controller = new AbortController();
    request.current = controller;
    setLoading(true);
    setError("");
    return controller;
  };
  const end = (controller: AbortController) => {
    if (request.current !== controller) return;
    request.current = null;
    setLoading(false);
  };
  useEffect(() => () => request.current?.abort(), []);

  const refresh = async () => {
    if (request.current) return;
    const controller = begin();
    try {
      const reply = await api("/schedules", undefined, { signal: controller.signal });
      if (controller.signal.aborted) return;
      setSchedules(readSchedules(reply));
      setRuns(NO_RUNS);
    } catch (failure) {
      if (!controller.signal.aborted) setError(scheduleErrorMessage(failure));
    } finally {
      end(controller);
    }
  };

  useEffect(() => {
    if (tab !== "runs" || runs.loaded || request.current) return;
    const controller = begin();
    loadRecentRuns(api, schedules, controller.signal)
      .then((result) => {
        if (controller.signal.aborted) return;
        setRuns(result);
        setError(result.error);
      })
      .catch(() => undefined)
      .finally(() => end(controller));
  }, [api, tab, runs.loaded, schedules]);

  const choose = (next: Tab) => {
    request.current?.abort();
    request.current = null;
    setLoading(false);
    setError("");
    setTab(next);
  };

  const shown = tab === "runs" ? [] : schedules.filter((schedule) => schedule.status === tab);

  return (
    <>
      <PageHeading
        eyebrow="YOUR WORKSPACE"
        title={
          <>
            <CalendarClock aria-hidden="true" size={28} />
            Scheduled
          </>
        }
        line="Recurring work, connected GitHub triggers, and their results."
        actions={
          <>
            <InternalLink href={`/?prompt=${encodeURIComponent(CREATE_PROMPT)}`} className={buttonClass("secondary")}>
              <Sparkles aria-hidden="true" size={15} />
              Create with Corvanta
            </InternalLink>
            <Button variant="primary" onClick={() => setEditing(true)}>
              <Plus aria-hidden="true" size={15} />
              Create manually
            </Button>
          </>
        }
      />
      <ScheduleTabs schedules={schedules} tab={tab} loading={loading} onChoose={choose} onRefresh={() => void refresh()} />
      {error !== "" ? (
        <p role="alert" className={text.error}>
          {error} <Button onClick={() => void refresh()}>Retry</Button>
        </p>
      ) : null}
      {tab === "runs" ? (
        <>
          <p className={text.muted}>The latest five runs from each schedule. Open a schedule for its complete, paginated history.</p>
          {runs.pairs.length > 0 ? (
            <ul className={occurrenceList}>
              {runs.pairs.map(({ schedule, occurrence }) => (
                <OccurrenceRow key={`${schedule.id}:${occurrence.submissionId}`} schedule={schedule} occurrence={occurrence} />
              ))}
            </ul>
          ) : error === "" && !loading ? (
            <p className={text.muted}>No runs yet.</p>
          ) : null}
        </>
      ) : shown.length > 0 ? (
        <div className={styles.cards}>
          {shown.map((schedule) => (
            <ScheduleCard key={schedule.id} schedule={schedule} />
          ))}
        </div>
      ) : (
        <p className={text.muted}>{`No ${statusLabel(tab).toLowerCase()} schedules.`}</p>
      )}
      {editing ? (
        <ScheduleForm
          client={client}
          onClose={() => setEditing(false)}
          onSaved={(schedule) => {
            setSchedules((list) => [schedule, ...list.filter((item) => item.id !== schedule.id)]);
            setEditing(false);
            router.refresh();
          }}
        />
      ) : null}
    </>
  );
}
