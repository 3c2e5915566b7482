import { useCallback, useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText, messageOf, type JsonRecord } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { useRouter } from "../navigation/links/router";
import { readConnectorForm, setupTaskRequest } from "./connectorForm";
import { withFirst, withLoaded } from "./lists";

const isSubscription = (connector: JsonRecord) => connector.provider === "codex" || connector.provider === "claude";

/** The Connectors tab's custom connectors, the Meta Ads status, saving and the setup task. */
export function useConnectors(client: CloudClient) {
  const api = useApi(client);
  const router = useRouter();
  const [connectors, setConnectors] = useState<JsonRecord[] | undefined>(undefined);
  const [metaAds, setMetaAds] = useState<JsonRecord>({});
  const [busy, setBusy] = useState("");
  const [error, setError] = useState("");

  useEffect(() => {
    const controller = new AbortController();
    const { signal } = controller;
    api("/connectors", undefined, { signal }).then(
      (reply) => {
        if (signal.aborted) return;
        const list = asRecord(reply).connectors;
        const loaded = (Array.isArray(list) ? list.map(asRecord) : []).filter((entry) => !isSubscription(entry));
        setConnectors((saved = []) => withLoaded(saved, loaded));
      },
      (failure: unknown) => {
        if (!signal.aborted) setError(messageOf(failure, "Could not load connectors."));
      },
    );
    api("/connectors/meta-ads/status", undefined, { signal }).then(
      (reply) => {
        if (!signal.aborted) setMetaAds(asRecord(reply));
      },
      (failure: unknown) => {
        if (!signal.aborted) setMetaAds({ error: messageOf(failure, "Not connected") });
      },
    );
    return () => controller.abort();
  }, [api]);

  const startSetup = useCallback(
    async (connector: JsonRecord) => {
      setBusy(asText(connector.id));
      try {
        const reply = await api("/jobs", setupTaskRequest(connector), { idempotent: true });
        const sessionId = asText(asRecord(asRecord(reply).job).sessionId);
        if (sessionId === "") throw new Error("The setup task was not created.");
        router.push(`/tasks/${sessionId}`);
      } catch (failure) {
        setError(messageOf(failure, "Connector saved, but its setup task could not start."));
      } finally {
        setBusy("");
      }
    },
    [api, router],
  );

  /** Resolves true once the connector was saved (its setup task may still fail). */
  const save = useCallback(
    async (fields: Record<string, unknown>): Promise<boolean> => {
      setBusy("save");
      setError("");
      let saved: JsonRecord;
      try {
        const request = readConnectorForm(fields);
        if (typeof request === "string") throw new Error(request);
        saved = { ...asRecord(asRecord(await api("/connectors", request)).connector), projectKey: "account" };
        setConnectors((list) => withFirst(list ?? [], saved));
      } catch (failure) {
        setError(messageOf(failure, "Could not save the connector."));
        setBusy("");
        return false;
      }
      void startSetup(saved);
      return true;
    },
    [api, startSetup],
  );

  return { connectors, metaAds, busy, error, save, startSetup };
}
