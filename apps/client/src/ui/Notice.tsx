import { AlertCircle } from "lucide-react";
import { Button } from "./Button";
import { cx } from "./cx";
import styles from "./Notice.module.css";

interface Props {
  message: string;
  onRetry?: () => void;
  /** Where it sits in its container (margins); the notice itself looks the same everywhere. */
  className?: string;
}

/** An alert box for a failure, with an optional "Retry". */
export function Notice({ message, onRetry, className }: Props) {
  if (message === "") return null;
  return (
    <div className={cx("notice", styles.notice, className)} role="alert">
      <AlertCircle aria-hidden="true" size={16} />
      <span className={styles.message}>{message}</span>
      {onRetry ? <Button onClick={onRetry}>Retry</Button> : null}
    </div>
  );
}
