import type { ButtonHTMLAttributes } from "react";
import styles from "./Switch.module.css";

interface Props extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "onClick" | "role"> {
  on: boolean;
  onToggle: () => void;
}

/** An on/off switch; its accessible name comes from aria-label. */
export function Switch({ on, onToggle, ...rest }: Props) {
  return (
    <button type="button" role="switch" aria-checked={on} className={styles.switch} onClick={onToggle} {...rest}>
      <span className={styles.knob} aria-hidden="true" />
    </button>
  );
}
