import { RefreshCw } from "lucide-react";

interface Props {
  text: string;
  refreshLabel: string;
  busy: boolean;
  onRefresh: () => void;
}

/** The card's state line with its refresh button. */
export function StateLine({ text, refreshLabel, busy, onRefresh }: Props) {
  return (
    <div className="device-state">
      <span role="status" className="device-state-text">
        {text}
      </span>
      <button type="button" className="icon-button" aria-label={refreshLabel} title={refreshLabel} disabled={busy} onClick={onRefresh}>
        <RefreshCw aria-hidden="true" size={15} />
      </button>
    </div>
  );
}
