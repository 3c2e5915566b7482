import { useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { REFRESH_EVENT } from "../navigation/links/router";
import { LoadFailure } from "../ui/LoadFailure";
import { PageFrame } from "../ui/Page";
import text from "../ui/text.module.css";
import { readHistory, readScheduleReply, readSchedules, schedulePath, type HistoryPage, type Schedule } from "./records";
import { ScheduleDetail } from "./ScheduleDetail";
import { ScheduleList } from "./ScheduleList";

type Loaded = { kind: "list"; schedules: Schedule[] } | { kind: "detail"; schedule: Schedule; history: HistoryPage };

/** The route "scheduled": the list, or with an id one schedule's detail. */
export function ScheduledScreen({ client, id }: { client: CloudClient; id?: string }) {
  const api = useApi(client);
  const [data, setData] = useState<Loaded | undefined>(undefined);
  const [error, setError] = useState("");
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    const again = () => setAttempt((count) => count + 1);
    window.addEventListener(REFRESH_EVENT, again);
    return () => window.removeEventListener(REFRESH_EVENT, again);
  }, []);

  useEffect(() => {
    const controller = new AbortController();
    const { signal } = controller;
    setError("");
    const load = async (): Promise<Loaded> => {
      if (id === undefined) return { kind: "list", schedules: readSchedules(await api("/schedules", undefined, { signal })) };
      const path = schedulePath(id);
      const [schedule, history] = await Promise.all([
        api(path, undefined, { signal }),
        api(`${path}/occurrences?limit=40`, undefined, { signal }),
      ]);
      // A reply without the schedule's id still belongs to the one asked for.
      const loaded = readScheduleReply(schedule);
      return { kind: "detail", schedule: { ...loaded, id: loaded.id || id }, history: readHistory(history) };
    };
    load().then(
      (loaded) => {
        if (!signal.aborted) setData(loaded);
      },
      (failure: unknown) => {
        if (!signal.aborted) setError(messageOf(failure, "Could not load schedules."));
      },
    );
    return () => controller.abort();
  }, [api, id, attempt]);

  return (
    <PageFrame>
      <LoadFailure message={error} retryLabel="Retry loading schedules" onRetry={() => setAttempt((count) => count + 1)} />
      {data === undefined ? (
        error === "" ? (
          <p role="status" className={text.muted}>
            Loading scheduled tasks…
          </p>
        ) : null
      ) : data.kind === "list" ? (
        <ScheduleList client={client} initial={data.schedules} />
      ) : (
        <ScheduleDetail client={client} initial={data.schedule} initialHistory={data.history} />
      )}
    </PageFrame>
  );
}
