import { useCallback, useEffect, useRef, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText, messageOf } from "../cloud/readers";
import { readTask, type Task } from "./task";

export interface JobsState {
  jobs: Task[];
  error: string;
  loading: boolean;
  cursor: string | null;
}

export interface Jobs extends JobsState {
  reload: () => void;
  more: () => void;
}

const EMPTY: JobsState = { jobs: [], error: "", loading: false, cursor: null };

/** Appends records, a later record with a known id replacing the earlier one in its place. */
export function mergeTasks(current: readonly Task[], incoming: readonly Task[]): Task[] {
  const merged = [...current];
  const index = new Map(merged.map((task, position) => [task.id, position]));
  for (const task of incoming) {
    const at = index.get(task.id);
    if (at === undefined) {
      index.set(task.id, merged.length);
      merged.push(task);
    } else {
      merged[at] = task;
    }
  }
  return merged;
}

/** The task history of client, page by page. */
export function useJobs(client: CloudClient | null): Jobs {
  const [state, setState] = useState<JobsState>(EMPTY);
  const load = useRef<AbortController | null>(null);
  const latest = useRef(state);
  latest.current = state;

  const run = useCallback(
    async (cursor?: string) => {
      load.current?.abort();
      const controller = new AbortController();
      load.current = controller;
      if (!client) {
        setState(EMPTY);
        return;
      }
      setState((previous) => ({ ...previous, loading: true, error: "" }));
      try {
        const reply = asRecord(await client.jobs(cursor, controller.signal));
        if (controller.signal.aborted) return;
        if (!Array.isArray(reply.jobs)) throw new Error("Task history could not be read.");
        const nextCursor = asText(reply.nextCursor) || null;
        if (cursor !== undefined && nextCursor === cursor) throw new Error("Task history did not advance. Please retry.");
        const incoming = reply.jobs.map(readTask);
        setState((previous) => ({
          ...previous,
          jobs: mergeTasks(cursor === undefined ? [] : previous.jobs, incoming),
          cursor: nextCursor,
        }));
      } catch (error) {
        if (!controller.signal.aborted) {
          setState((previous) => ({ ...previous, error: messageOf(error, "Task history is unavailable.") }));
        }
      } finally {
        if (!controller.signal.aborted) setState((previous) => ({ ...previous, loading: false }));
      }
    },
    [client],
  );

  useEffect(() => {
    // Another session's history must not show while this one's first page loads.
    setState(EMPTY);
    void run();
    return () => load.current?.abort();
  }, [run]);

  const reload = useCallback(() => void run(), [run]);
  const more = useCallback(() => {
    const cursor = latest.current.cursor;
    if (cursor) void run(cursor);
  }, [run]);

  return { ...state, reload, more };
}
