import type { HTMLAttributes } from "react";
import styles from "./Badge.module.css";
import { cx } from "./cx";

/** A short state word in a pill; accent marks a state that is on. */
export function Badge({ accent = false, className, ...rest }: HTMLAttributes<HTMLSpanElement> & { accent?: boolean }) {
  return <span className={cx(styles.badge, accent && styles.accent, className)} {...rest} />;
}
