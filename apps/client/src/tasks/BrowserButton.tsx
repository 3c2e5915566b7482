import { Globe } from "lucide-react";
import { navigate } from "../navigation/route";

export function BrowserButton({ connected }: { connected: boolean }) {
  return (
    <button
      type="button"
      className="text-button composer-tool"
      title={connected ? "Chrome connected for hosted tasks" : "Connect your Chrome browser"}
      aria-label={connected ? "My Browser connected · manage connection" : "Connect My Browser"}
      onClick={() => navigate("customize/connectors")}
    >
      <Globe aria-hidden="true" size={15} />
      Browser
      {connected ? <span className="status-dot" aria-hidden="true" /> : null}
    </button>
  );
}
