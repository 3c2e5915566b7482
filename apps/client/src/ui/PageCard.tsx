import type { HTMLAttributes } from "react";
import { cx } from "./cx";
import styles from "./PageCard.module.css";

/** A raised section of a page. */
export function PageCard({ className, ...rest }: HTMLAttributes<HTMLElement>) {
  return <section className={cx(styles.card, className)} {...rest} />;
}
