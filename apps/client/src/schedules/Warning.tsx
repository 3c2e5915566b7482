import type { ReactNode } from "react";
import styles from "./Warning.module.css";

/** An alert that asks for care rather than reporting a failure. */
export function Warning({ children }: { children: ReactNode }) {
  return (
    <p role="alert" className={styles.warning}>
      {children}
    </p>
  );
}
