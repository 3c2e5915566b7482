import { useCallback, useEffect, useState } from "react";
import { useAuth } from "../auth/useAuth";
import { asRecord, type JsonRecord } from "../cloud/readers";
import { billingRequest } from "./request";

export type UsageState = { kind: "loading" } | { kind: "unavailable" } | { kind: "ready"; usage: JsonRecord };

/** The period's usage, loaded afresh for every summary the screen shows. */
export function useUsage(summary: JsonRecord | undefined): { usage: UsageState; retry: () => void } {
  const { client } = useAuth();
  const [attempt, setAttempt] = useState(0);
  const [usage, setUsage] = useState<UsageState>({ kind: "loading" });

  useEffect(() => {
    if (!summary) return;
    const controller = new AbortController();
    setUsage({ kind: "loading" });
    billingRequest(client, "usage", { signal: controller.signal }).then(
      (reply) => {
        if (!controller.signal.aborted) setUsage({ kind: "ready", usage: asRecord(reply) });
      },
      () => {
        if (!controller.signal.aborted) setUsage({ kind: "unavailable" });
      },
    );
    return () => controller.abort();
  }, [client, summary, attempt]);

  const retry = useCallback(() => setAttempt((count) => count + 1), []);
  return { usage, retry };
}
