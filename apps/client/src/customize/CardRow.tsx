import type { ReactNode } from "react";
import { cx } from "../ui/cx";
import { IconTile } from "../ui/IconTile";
import text from "../ui/text.module.css";
import styles from "./CardRow.module.css";

interface Props {
  /** The logo, or an icon that is framed here. */
  logo?: ReactNode;
  icon?: ReactNode;
  title: string;
  line: string;
  error?: string;
  actions: ReactNode;
  /** What wraps below the row, such as a pending sign-in. */
  children?: ReactNode;
}

/** A system or agent of the Customize page: its mark, name and line, its state and actions. */
export function CardRow({ logo, icon, title, line, error, actions, children }: Props) {
  return (
    <article className={styles.card}>
      {logo}
      {icon ? <IconTile>{icon}</IconTile> : null}
      <div className={styles.text}>
        <strong>{title}</strong>
        <span className={text.muted}>{line}</span>
        {error ? (
          <span className={cx(text.error, styles.error)} role="alert">
            {error}
          </span>
        ) : null}
      </div>
      <div className={styles.actions}>{actions}</div>
      {children}
    </article>
  );
}
