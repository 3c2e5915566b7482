import { useCallback, useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, messageOf, type JsonRecord } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { HarnessLogo } from "./HarnessLogo";
import type { Provider } from "./providers";
import { SubscriptionCard } from "./SubscriptionCard";

const PROVIDER_ORDER: Provider[] = ["codex", "claude"];

/** The Agent subscriptions tab: the managed agent and the two subscription cards. */
export function AgentSubscriptions({ client }: { client: CloudClient }) {
  const api = useApi(client);
  const [connectors, setConnectors] = useState<JsonRecord[] | undefined>(undefined);
  const [error, setError] = useState("");
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    const controller = new AbortController();
    setError("");
    setConnectors(undefined);
    api("/connectors", undefined, { signal: controller.signal }).then(
      (reply) => {
        const list = asRecord(reply).connectors;
        setConnectors(Array.isArray(list) ? list.map(asRecord) : []);
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) setError(messageOf(failure, "Could not load connections."));
      },
    );
    return () => controller.abort();
  }, [api, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  if (error !== "") {
    return (
      <p className="customize-tab" role="alert">
        {error}{" "}
        <button type="button" className="text-button" onClick={retry}>
          Retry connections
        </button>
      </p>
    );
  }
  if (connectors === undefined) {
    return (
      <p className="muted" role="status">
        Loading agent connections…
      </p>
    );
  }
  return (
    <section className="customize-tab" aria-labelledby="agent-subscriptions-title">
      <div>
        <h2 id="agent-subscriptions-title">Agent subscriptions</h2>
        <p className="muted">Connect your subscriptions, then choose an agent, model, and reasoning effort in the composer.</p>
      </div>
      <div className="customize-cards">
        <article className="customize-card">
          <HarnessLogo harness="ternix" size={34} />
          <div className="card-text">
            <strong>Ternix</strong>
            <span className="muted">Included with your Corvanta workspace.</span>
          </div>
          <div className="card-actions">
            <span className="badge is-on">Available</span>
          </div>
        </article>
        {PROVIDER_ORDER.map((provider) => (
          <SubscriptionCard key={provider} client={client} provider={provider} initial={connectors.find((entry) => entry.provider === provider) ?? {}} />
        ))}
      </div>
    </section>
  );
}
