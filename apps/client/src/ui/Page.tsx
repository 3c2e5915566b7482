import type { CSSProperties, HTMLAttributes, ReactNode } from "react";
import { cx } from "./cx";
import styles from "./Page.module.css";

/** The centred column of a screen. */
export function PageFrame({ className, ...rest }: HTMLAttributes<HTMLElement>) {
  return <section className={cx(styles.frame, className)} {...rest} />;
}

interface HeadingProps {
  eyebrow?: string;
  title: ReactNode;
  line?: ReactNode;
  actions?: ReactNode;
  /** Pixels between the title and the line; 6 unless the screen sets its heading apart. */
  titleSpace?: number;
}

/** A screen's eyebrow, title and line, with its actions at the right. */
export function PageHeading({ eyebrow, title, line, actions, titleSpace }: HeadingProps) {
  const style = titleSpace === undefined ? undefined : ({ "--title-space": `${titleSpace}px` } as CSSProperties);
  return (
    <header className={styles.heading} style={style}>
      <div>
        {eyebrow ? <p className={styles.eyebrow}>{eyebrow}</p> : null}
        <h1 className={styles.title}>{title}</h1>
        {line ? <p className={styles.line}>{line}</p> : null}
      </div>
      {actions ? <div className={styles.actions}>{actions}</div> : null}
    </header>
  );
}

export function Eyebrow({ children }: { children: ReactNode }) {
  return <p className={styles.eyebrow}>{children}</p>;
}

export const pageTitleClass = styles.title;

/** The look of a link back to the screen above. */
export const backLinkClass = styles.back;
