import { useEffect, useRef, useState } from "react";
import { useAuth } from "../auth/useAuth";
import { ApiError } from "../cloud/ApiError";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { useRouter } from "../navigation/links/router";
import { patchSchedule, scheduleErrorMessage, statusLabel } from "./model";
import { pendingRunKey, readPendingRun, writePendingRun, type PendingRun } from "./pendingRun";
import {
  readHistory,
  readOccurrence,
  readScheduleReply,
  schedulePath,
  type HistoryPage,
  type Occurrence,
  type Schedule,
} from "./records";

export type ActionName = "refresh" | "status" | "run" | "read" | "older";

/** Shown occurrences keep their place and take the newer value; new ones follow. */
export function mergeOccurrences(shown: Occurrence[], older: Occurrence[]): Occurrence[] {
  const byId = new Map(older.map((occurrence) => [occurrence.submissionId, occurrence]));
  const merged = shown.map((occurrence) => byId.get(occurrence.submissionId) ?? occurrence);
  const known = new Set(shown.map((occurrence) => occurrence.submissionId));
  return [...merged, ...older.filter((occurrence) => !known.has(occurrence.submissionId))];
}

/** A failure to keep the manual run for: no answer, a server failure, or a refused session. */
const outcomeUnknown = (failure: unknown) =>
  !(failure instanceof ApiError) || failure.status >= 500 || failure.status === 401 || failure.status === 403;

/** One schedule's detail: its state, one action at a time, and the manual run kept until answered. */
export function useScheduleDetail(client: CloudClient, initial: Schedule, initialHistory: HistoryPage) {
  const api = useApi(client);
  const router = useRouter();
  const { session } = useAuth();
  const [seen, setSeen] = useState({ initial, initialHistory });
  const [schedule, setSchedule] = useState(initial);
  const [history, setHistory] = useState(initialHistory);
  const [action, setAction] = useState<ActionName | null>(null);
  const [error, setError] = useState("");
  const [status, setStatus] = useState("");
  const [archiveOpen, setArchiveOpen] = useState(false);
  // After a change the cloud accepted, the shown revision is old until the schedule loads again;
  // a change sent with it would conflict with the person's own change.
  const [revisionKnown, setRevisionKnown] = useState(true);
  const storageKey = pendingRunKey(client.origin, session?.account.id ?? "", initial.id);
  const [restored] = useState(() => readPendingRun(storageKey));
  const pending = useRef<PendingRun | null>(restored);
  const [runPending, setRunPending] = useState(restored !== null);
  const running = useRef<ActionName | null>(null);
  const lifetime = useRef(new AbortController());
  useEffect(() => {
    const controller = lifetime.current;
    return () => controller.abort();
  }, []);
  if (seen.initial !== initial || seen.initialHistory !== initialHistory) {
    setSeen({ initial, initialHistory });
    setSchedule(initial);
    setHistory(initialHistory);
  }

  const path = schedulePath(schedule.id);
  const signal = lifetime.current.signal;
  const get = (suffix = "") => api(`${path}${suffix}`, undefined, { signal });
  const reloadSchedule = async () => {
    setSchedule(readScheduleReply(await get()));
    setRevisionKnown(true);
  };

  const perform = async (name: ActionName, body: () => Promise<void>) => {
    if (running.current) return;
    running.current = name;
    setAction(name);
    setError("");
    setStatus("");
    try {
      await body();
    } catch (failure) {
      if (!signal.aborted) setError(scheduleErrorMessage(failure));
    } finally {
      running.current = null;
      if (!signal.aborted) setAction(null);
    }
  };

  const refresh = () =>
    perform("refresh", async () => {
      const [reply, page] = await Promise.all([get(), get("/occurrences?limit=40")]);
      setSchedule(readScheduleReply(reply));
      setRevisionKnown(true);
      setHistory(readHistory(page));
    });

  const changeStatus = (next: "enabled" | "disabled" | "archived") =>
    perform("status", async () => {
      const result = await patchSchedule(api, schedule.id, { revision: schedule.revision, status: next });
      if ("error" in result) {
        if (result.code === "schedule_revision_conflict") await reloadSchedule().catch(() => undefined);
        throw result;
      }
      setArchiveOpen(false);
      setSchedule((current) => ({ ...current, status: next }));
      setRevisionKnown(false);
      setStatus(next === "archived" ? `${statusLabel(next)}. Run history is retained.` : `${statusLabel(next)}.`);
      await reloadSchedule();
    });

  const drop = () => {
    pending.current = null;
    writePendingRun(storageKey, null);
    setRunPending(false);
  };

  const runNow = () =>
    perform("run", async () => {
      if (!pending.current) {
        pending.current = { revision: schedule.revision, idempotencyKey: crypto.randomUUID() };
        writePendingRun(storageKey, pending.current);
      }
      let reply: unknown;
      try {
        reply = await api(`${path}/run`, pending.current, { signal });
      } catch (failure) {
        if (outcomeUnknown(failure)) setRunPending(true);
        else {
          drop();
          if (failure instanceof ApiError && failure.code === "schedule_revision_conflict") {
            await reloadSchedule().catch(() => undefined);
          }
        }
        throw failure;
      }
      drop();
      const { occurrence, replayed } = asRecord(reply);
      if (typeof occurrence === "object" && occurrence !== null) {
        const made = readOccurrence(occurrence);
        setHistory((page) => ({
          ...page,
          occurrences: [made, ...page.occurrences.filter((item) => item.submissionId !== made.submissionId)],
        }));
      }
      setStatus(
        replayed === true
          ? "The existing manual run was recovered."
          : "Manual run accepted. Its task outcome appears separately from delivery.",
      );
    });

  const markRead = () =>
    perform("read", async () => {
      await api(`${path}/read`, {}, { signal });
      router.refresh();
      setSchedule((current) => ({ ...current, unreadRunCount: 0 }));
      setHistory((page) => ({ ...page, occurrences: page.occurrences.map((item) => ({ ...item, unread: false })) }));
    });

  const older = () =>
    perform("older", async () => {
      const cursor = history.nextCursor;
      if (cursor === undefined) return;
      const page = readHistory(await get(`/occurrences?limit=40&before=${encodeURIComponent(cursor)}`));
      if (page.nextCursor === cursor) throw new Error("Run history did not advance. Please retry.");
      setHistory((current) => ({ occurrences: mergeOccurrences(current.occurrences, page.occurrences), nextCursor: page.nextCursor }));
    });

  const saved = (next: Schedule, known = true) => {
    setSchedule(next);
    setRevisionKnown(known);
    void refresh();
  };

  return {
    schedule,
    history,
    action,
    error,
    status,
    runPending,
    revisionKnown,
    archiveOpen,
    setArchiveOpen,
    refresh,
    changeStatus,
    runNow,
    markRead,
    older,
    saved,
  };
}
