import { Plus } from "lucide-react";
import { useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asText } from "../cloud/readers";
import { ConnectionCards } from "../connections/ConnectionCards";
import { Button } from "../ui/Button";
import { Notice } from "../ui/Notice";
import text from "../ui/text.module.css";
import { ConnectorCard } from "./ConnectorCard";
import { ConnectorDialog } from "./ConnectorDialog";
import { TabCards, TabSection } from "./TabSection";
import { useConnectors } from "./useConnectors";

/** The Connectors tab: custom connectors, the two device cards and the Meta Ads status. */
export function ConnectorsTab({ client }: { client: CloudClient }) {
  const { connectors, metaAds, busy, error, save, startSetup } = useConnectors(client);
  const [adding, setAdding] = useState(false);

  return (
    <TabSection
      id="connected-apps-title"
      title="Connected apps"
      actions={
        <Button variant="primary" onClick={() => setAdding(true)}>
          <Plus aria-hidden="true" size={16} />
          Add custom connector
        </Button>
      }
    >
      {/* While the dialog is open, the error line moves into it. */}
      {adding ? null : <Notice message={error} />}
      <TabCards>
        {connectors === undefined ? (
          error === "" ? (
            <p className={text.muted} role="status">
              Loading connectors…
            </p>
          ) : null
        ) : (
          connectors.map((connector) => (
            <ConnectorCard
              key={asText(connector.id)}
              title={asText(connector.name)}
              line={asText(connector.endpointUrl)}
              badge={asText(connector.status).replace(/_/g, " ")}
              action={
                connector.status === "setup_pending" ? (
                  <Button disabled={busy !== ""} onClick={() => void startSetup(connector)}>
                    {busy === connector.id ? "Starting setup…" : "Open setup task"}
                  </Button>
                ) : undefined
              }
            />
          ))
        )}
        <ConnectionCards />
        <ConnectorCard
          title="Meta Ads"
          line={asText(metaAds.accountName) || asText(metaAds.error) || "Your workspace’s Meta Ads connection."}
          badge={asText(metaAds.status) || "Not connected"}
        />
      </TabCards>
      <ConnectorDialog open={adding} error={error} saving={busy === "save"} onClose={() => setAdding(false)} onSave={save} />
    </TabSection>
  );
}
