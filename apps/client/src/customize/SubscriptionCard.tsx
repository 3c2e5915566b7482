import { RefreshCw } from "lucide-react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText, type JsonRecord } from "../cloud/readers";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { CardRow } from "./CardRow";
import { HarnessLogo } from "./HarnessLogo";
import { PROVIDERS, signInTarget, type Provider } from "./providers";
import { SignInPanel } from "./SignInPanel";
import { useSubscription } from "./useSubscription";

interface Props {
  client: CloudClient;
  provider: Provider;
  initial: JsonRecord;
}

/** A Codex or Claude Code card: connect, finish the sign-in, check, refresh, disconnect. */
export function SubscriptionCard({ client, provider, initial }: Props) {
  const { label, subscription } = PROVIDERS[provider];
  const card = useSubscription(client, provider, initial);
  const { connection, connected, pending, busy } = card;
  const target = pending ? signInTarget(provider, asRecord(connection.login)) : undefined;
  const error = card.error || asText(connection.error) || asText(asRecord(connection.lastError).message);
  const copy = connected
    ? asText(connection.accountLabel) || "Subscription connected"
    : pending
      ? "Finish signing in to connect your subscription."
      : `Use your ${subscription} subscription.`;
  const main = connected ? "disconnect" : pending ? "refresh" : "connect";
  const mainLabel = connected ? "Disconnect" : pending ? "Check sign-in" : "Connect";

  return (
    <CardRow
      logo={<HarnessLogo harness={provider} size={34} />}
      title={label}
      line={copy}
      error={error}
      actions={
        <>
          <Badge tone={connected ? "accent" : "neutral"}>{connected ? "Connected" : pending ? "Pending" : "Not connected"}</Badge>
          <Button variant="secondary" disabled={busy} onClick={() => void card.run(main)}>
            {busy ? "Updating…" : mainLabel}
          </Button>
          {pending ? (
            <Button aria-label={`Cancel ${label} sign-in`} disabled={busy} onClick={() => void card.run("disconnect")}>
              Cancel
            </Button>
          ) : connected ? (
            <Button variant="icon" aria-label={`Refresh ${label} connection`} disabled={busy} onClick={() => void card.run("refresh")}>
              <RefreshCw aria-hidden="true" size={16} />
            </Button>
          ) : null}
        </>
      }
    >
      {target ? (
        <SignInPanel
          label={label}
          target={target}
          askCode={provider === "claude"}
          code={card.code}
          busy={busy}
          onCode={card.setCode}
          onComplete={() => void card.run("complete")}
          onError={card.setError}
        />
      ) : null}
    </CardRow>
  );
}
