import { Button } from "./Button";
import styles from "./LoadFailure.module.css";
import { Notice } from "./Notice";

/** A screen's failed load: its message in a notice, and the text button that loads again. */
export function LoadFailure({ message, retryLabel, onRetry }: { message: string; retryLabel: string; onRetry: () => void }) {
  if (message === "") return null;
  return (
    <div className={styles.failure}>
      <Notice message={message} className={styles.notice} />
      <Button onClick={onRetry}>{retryLabel}</Button>
    </div>
  );
}
