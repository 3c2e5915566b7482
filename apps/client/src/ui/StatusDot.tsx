import { cx } from "./cx";
import styles from "./StatusDot.module.css";

export function StatusDot({ className }: { className?: string }) {
  return <span className={cx(styles.dot, className)} aria-hidden="true" />;
}
