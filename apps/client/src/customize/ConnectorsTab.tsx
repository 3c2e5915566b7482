import { Plus } from "lucide-react";
import { useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asText } from "../cloud/readers";
import { ConnectionCards } from "../connections/ConnectionCards";
import { Notice } from "../ui/Notice";
import { ConnectorCard } from "./ConnectorCard";
import { ConnectorDialog } from "./ConnectorDialog";
import { useConnectors } from "./useConnectors";

/** The Connectors tab: custom connectors, the two device cards and the Meta Ads status. */
export function ConnectorsTab({ client }: { client: CloudClient }) {
  const { connectors, metaAds, busy, error, save, startSetup } = useConnectors(client);
  const [adding, setAdding] = useState(false);

  return (
    <section className="customize-tab" aria-labelledby="connected-apps-title">
      <div className="tab-heading">
        <h2 id="connected-apps-title">Connected apps</h2>
        <button type="button" className="primary-button" onClick={() => setAdding(true)}>
          <Plus aria-hidden="true" size={16} />
          Add custom connector
        </button>
      </div>
      {/* While the dialog is open, the error line moves into it. */}
      {adding ? null : <Notice message={error} />}
      <div className="customize-cards">
        {connectors === undefined ? (
          error === "" ? (
            <p className="muted" role="status">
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
                  <button type="button" className="text-button" disabled={busy !== ""} onClick={() => void startSetup(connector)}>
                    {busy === connector.id ? "Starting setup…" : "Open setup task"}
                  </button>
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
      </div>
      <ConnectorDialog open={adding} error={error} saving={busy === "save"} onClose={() => setAdding(false)} onSave={save} />
    </section>
  );
}
