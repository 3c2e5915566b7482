import { useCallback, useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, messageOf, type JsonRecord } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import text from "../ui/text.module.css";
import { CardRow } from "./CardRow";
import { HarnessLogo } from "./HarnessLogo";
import type { Provider } from "./providers";
import { SubscriptionCard } from "./SubscriptionCard";
import { TabCards, TabSection } from "./TabSection";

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
      <p role="alert">
        {error} <Button onClick={retry}>Retry connections</Button>
      </p>
    );
  }
  if (connectors === undefined) {
    return (
      <p className={text.muted} role="status">
        Loading agent connections…
      </p>
    );
  }
  return (
    <TabSection
      id="agent-subscriptions-title"
      title="Agent subscriptions"
      line="Connect your subscriptions, then choose an agent, model, and reasoning effort in the composer."
    >
      <TabCards>
        <CardRow
          logo={<HarnessLogo harness="ternix" size={34} />}
          title="Ternix"
          line="Included with your Corvanta workspace."
          actions={<Badge tone="accent">Available</Badge>}
        />
        {PROVIDER_ORDER.map((provider) => (
          <SubscriptionCard key={provider} client={client} provider={provider} initial={connectors.find((entry) => entry.provider === provider) ?? {}} />
        ))}
      </TabCards>
    </TabSection>
  );
}
