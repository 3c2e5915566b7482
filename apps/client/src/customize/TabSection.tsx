import type { ReactNode } from "react";
import text from "../ui/text.module.css";
import styles from "./TabSection.module.css";

interface Props {
  id: string;
  title: string;
  line?: ReactNode;
  actions?: ReactNode;
  children: ReactNode;
}

/** One tab of the Customize page: its heading, with an action at the right, over its content. */
export function TabSection({ id, title, line, actions, children }: Props) {
  const heading = (
    <div className={actions ? undefined : styles.plain}>
      <h2 id={id}>{title}</h2>
      {line ? <p className={text.muted}>{line}</p> : null}
    </div>
  );
  return (
    <section className={styles.tab} aria-labelledby={id}>
      {actions ? (
        <div className={styles.heading}>
          {heading}
          {actions}
        </div>
      ) : (
        heading
      )}
      {children}
    </section>
  );
}

/** The column of cards of a tab. */
export function TabCards({ children }: { children: ReactNode }) {
  return <div className={styles.cards}>{children}</div>;
}
