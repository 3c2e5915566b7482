import { useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { REFRESH_EVENT } from "../navigation/links/router";
import { Notice } from "../ui/Notice";
import { readHistory, readScheduleReply, readSchedules, schedulePath, type HistoryPage, type Schedule } from "./records";
import { ScheduleDetail } from "./ScheduleDetail";
import { ScheduleList } from "./ScheduleList";
import "../ui/page.css";
import "./schedules.css";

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
    <section className="screen page-frame schedules-screen">
      {error !== "" ? (
        <div className="schedules-load-error">
          <Notice message={error} />
          <button type="button" className="text-button" onClick={() => setAttempt((count) => count + 1)}>
            Retry loading schedules
          </button>
        </div>
      ) : null}
      {data === undefined ? (
        error === "" ? (
          <p role="status" className="muted">
            Loading scheduled tasks…
          </p>
        ) : null
      ) : data.kind === "list" ? (
        <ScheduleList client={client} initial={data.schedules} />
      ) : (
        <ScheduleDetail client={client} initial={data.schedule} initialHistory={data.history} />
      )}
    </section>
  );
}
