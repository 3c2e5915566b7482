import type { HTMLAttributes } from "react";
import styles from "./Badge.module.css";
import { cx } from "./cx";

interface Props extends HTMLAttributes<HTMLSpanElement> {
  /** accent marks a state that is on; tint is the schedules' pill, in the text colour. */
  tone?: "neutral" | "accent" | "tint";
  /** Without the outline that the Customize cards' badges have. */
  flat?: boolean;
}

/** A short state word in a pill. */
export function Badge({ tone = "neutral", flat = false, className, ...rest }: Props) {
  return <span className={cx(styles.badge, styles[tone], flat && styles.flat, className)} {...rest} />;
}
