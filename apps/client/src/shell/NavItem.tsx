import type { AnchorHTMLAttributes } from "react";
import { cx } from "../ui/cx";
import styles from "./NavItem.module.css";

/** A link of the side bar: an icon and a label, marked while it is the current page. */
export function NavItem({ current, className, ...rest }: AnchorHTMLAttributes<HTMLAnchorElement> & { current: boolean }) {
  return <a className={cx(styles.item, className)} aria-current={current ? "page" : undefined} {...rest} />;
}
