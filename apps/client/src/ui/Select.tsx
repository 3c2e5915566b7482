import { ChevronDown } from "lucide-react";
import type { SelectHTMLAttributes } from "react";
import { cx } from "./cx";
import { controlClass } from "./Field";
import styles from "./Select.module.css";

interface Props extends SelectHTMLAttributes<HTMLSelectElement> {
  /** The compact form of the composer's toolbar. */
  small?: boolean;
}

/** A choice list drawn on the page's tokens, with its own arrow. */
export function Select({ small = false, className, children, ...rest }: Props) {
  return (
    <span className={cx(styles.select, small && styles.small, className)}>
      <select className={controlClass} {...rest}>
        {children}
      </select>
      <ChevronDown className={styles.chevron} aria-hidden="true" size={small ? 14 : 16} />
    </span>
  );
}
