import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../cloud/ApiError";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import { isActiveStatus } from "../cloud/statuses";
import {
  isUnchanged,
  mergeOlderPage,
  mergeTimeline,
  olderQuery,
  readTimeline,
  type OlderKind,
  type Timeline,
} from "./timeline";

export const POLL_MS = 1_800;
export const MAX_BACKOFF_MS = 30_000;
const PAGES_PER_ROUND = 2;
const FAILURES_TO_STOP = 3;
const FINAL_STATUSES: ReadonlySet<number> = new Set([401, 403, 404]);

export function backoffMs(failures: number): number {
  return Math.min(MAX_BACKOFF_MS, POLL_MS * 2 ** failures);
}

export interface ConversationSync {
  timeline: Timeline | null;
  error: string;
  retry: () => void;
  older: (kind: OlderKind) => Promise<void>;
  loadingOlder: boolean;
}

export function useConversationSync(client: CloudClient, sessionId: string): ConversationSync {
  const [timeline, setTimeline] = useState<Timeline | null>(null);
  const [error, setError] = useState("");
  const [restarts, setRestarts] = useState(0);
  const [loadingOlder, setLoadingOlder] = useState(false);
  // Polling and older pages both merge into what is held when their reply arrives, never into
  // the state they started from, so neither drops the other's events.
  const held = useRef<Timeline | null>(null);
  const olderBusy = useRef(false);
  const mounted = useRef(true);

  const publish = useCallback((next: Timeline) => {
    held.current = next;
    setTimeline(next);
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const controller = new AbortController();
    let stopped = false;
    let running = false;
    let failures = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const cancelTimer = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    };

    async function round(): Promise<void> {
      timer = undefined;
      if (stopped || running || document.visibilityState === "hidden") return;
      running = true;
      let failed = false;
      let more = false;
      try {
        for (let page = 0; page < PAGES_PER_ROUND; page++) {
          const cursor = held.current?.latestCursor ?? 0;
          const query = held.current ? `after=${cursor}` : "";
          const raw = await client.timeline(sessionId, query, controller.signal);
          if (stopped) return;
          const reply = readTimeline(raw, sessionId);
          more = reply.hasMore === true;
          if (more && !((reply.latestCursor ?? 0) > cursor)) {
            throw new Error("Conversation updates did not advance. Please retry.");
          }
          const current = held.current;
          if (current && !more && isUnchanged(current, reply)) break;
          publish(current ? mergeTimeline(current, reply) : reply);
          if (!more) break;
        }
        failures = 0;
        setError("");
      } catch (failure) {
        if (stopped) return;
        failed = true;
        failures = failure instanceof ApiError && FINAL_STATUSES.has(failure.status) ? FAILURES_TO_STOP : failures + 1;
        setError(messageOf(failure, "Connection interrupted. Please retry."));
      } finally {
        running = false;
      }
      if (stopped || failures >= FAILURES_TO_STOP) return;
      const last = held.current?.jobs.at(-1);
      if (failed) timer = setTimeout(round, backoffMs(failures));
      else if (more || (last && isActiveStatus(last.status))) timer = setTimeout(round, POLL_MS);
    }

    const trigger = () => {
      if (stopped) return;
      cancelTimer();
      failures = 0;
      void round();
    };

    document.addEventListener("visibilitychange", trigger);
    window.addEventListener("online", trigger);
    window.addEventListener("focus", trigger);
    void round();
    return () => {
      stopped = true;
      controller.abort();
      cancelTimer();
      document.removeEventListener("visibilitychange", trigger);
      window.removeEventListener("online", trigger);
      window.removeEventListener("focus", trigger);
    };
  }, [client, sessionId, restarts, publish]);

  const retry = useCallback(() => setRestarts((count) => count + 1), []);

  const older = useCallback(
    async (kind: OlderKind) => {
      const current = held.current;
      if (!current || olderBusy.current) return;
      const query = olderQuery(current, kind);
      if (query === null) return;
      olderBusy.current = true;
      setLoadingOlder(true);
      try {
        const reply = readTimeline(await client.timeline(sessionId, query), sessionId);
        if (!mounted.current || !held.current) return;
        publish(mergeOlderPage(held.current, reply, kind));
        setError("");
      } catch (failure) {
        if (mounted.current) setError(messageOf(failure, "History is unavailable."));
      } finally {
        olderBusy.current = false;
        if (mounted.current) setLoadingOlder(false);
      }
    },
    [client, sessionId, publish],
  );

  return { timeline, error, retry, older, loadingOlder };
}
