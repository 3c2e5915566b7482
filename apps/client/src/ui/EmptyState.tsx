import type { HTMLAttributes } from "react";
import { cx } from "./cx";
import styles from "./EmptyState.module.css";

/** The centred line and action of a place with nothing in it yet. */
export function EmptyState({ className, ...rest }: HTMLAttributes<HTMLElement>) {
  return <section className={cx("empty-state", styles.empty, className)} {...rest} />;
}
