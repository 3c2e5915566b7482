import { RefreshCw } from "lucide-react";
import { Button } from "../ui/Button";
import styles from "./StateLine.module.css";

interface Props {
  text: string;
  refreshLabel: string;
  busy: boolean;
  onRefresh: () => void;
}

/** The card's state line with its refresh button. */
export function StateLine({ text, refreshLabel, busy, onRefresh }: Props) {
  return (
    <div className={styles.line}>
      <span role="status" className={styles.text}>
        {text}
      </span>
      <Button variant="icon" aria-label={refreshLabel} title={refreshLabel} disabled={busy} onClick={onRefresh}>
        <RefreshCw aria-hidden="true" size={15} />
      </Button>
    </div>
  );
}
