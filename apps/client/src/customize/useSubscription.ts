import { useCallback, useEffect, useRef, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, failureText, messageOf, type JsonRecord } from "../cloud/readers";
import { confirmDialog } from "../cloud/external";
import { useApi } from "../cloud/useApi";
import { useRouter } from "../navigation/links/router";
import { PROVIDERS, type Provider } from "./providers";

export type SubscriptionAction = "connect" | "refresh" | "complete" | "disconnect";

export const FIRST_CHECK_MS = 3_000;
export const NEXT_CHECK_MS = 5_000;

/** The reply's connection, with the reply's login when it has one. */
function connectionOf(reply: unknown): JsonRecord {
  const { connection, login } = asRecord(reply);
  const next = { ...asRecord(connection) };
  if (login !== undefined && login !== null) next.login = login;
  return next;
}

/** One provider card's connection, its actions, and the sign-in checks while it is pending. */
export function useSubscription(client: CloudClient, provider: Provider, initial: JsonRecord) {
  const api = useApi(client);
  const router = useRouter();
  const [connection, setConnection] = useState<JsonRecord>(initial);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [code, setCode] = useState("");
  // The version makes a status check that overlapped an action drop its reply.
  const version = useRef(0);
  const running = useRef(false);
  const base = `/connectors/${provider}/subscription`;
  const connected = connection.connected === true && connection.connectionState === "connected";
  const pending = connection.connectionState === "pending";

  const run = useCallback(
    async (action: SubscriptionAction) => {
      if (running.current) return;
      if (action === "disconnect" && connected) {
        let confirmed: boolean;
        try {
          confirmed = await confirmDialog(`Disconnect your ${PROVIDERS[provider].label} subscription?`);
        } catch (failure) {
          setError(failureText(failure, "Could not update the connection."));
          return;
        }
        if (!confirmed) return;
        if (running.current) return;
      }
      running.current = true;
      version.current += 1;
      setBusy(true);
      setError("");
      try {
        const reply =
          action === "disconnect"
            ? await api(base, undefined, { method: "DELETE" })
            : action === "refresh"
              ? await api(`${base}/status`, {})
              : await api(`${base}/${action}`, action === "complete" ? { code: code.trim() } : {}, { idempotent: true });
        const next = connectionOf(reply);
        setConnection(next);
        setCode("");
        if (next.connected === true || action === "disconnect") router.refresh();
      } catch (failure) {
        setError(messageOf(failure, "Could not update the connection."));
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [api, base, code, connected, provider, router],
  );

  useEffect(() => {
    if (!pending) return;
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout>;
    const schedule = (ms: number) => {
      timer = setTimeout(() => void check(), ms);
    };
    async function check() {
      const started = version.current;
      try {
        const reply = await api(`${base}/status`, {}, { signal: controller.signal });
        if (controller.signal.aborted) return;
        if (version.current === started && !running.current) {
          const next = connectionOf(reply);
          setConnection(next);
          if (next.connected === true) {
            router.refresh();
            return;
          }
          if (next.connectionState !== "pending") return;
        }
      } catch (failure) {
        if (controller.signal.aborted) return;
        setError(messageOf(failure, "Could not check sign-in."));
      }
      schedule(NEXT_CHECK_MS);
    }
    schedule(FIRST_CHECK_MS);
    return () => {
      controller.abort();
      clearTimeout(timer);
    };
  }, [api, base, pending, router]);

  return { connection, connected, pending, busy, error, code, setCode, setError, run };
}
