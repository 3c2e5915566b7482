import { Check, Moon, Sun } from "lucide-react";
import { cx } from "../ui/cx";
import type { Theme } from "../ui/theme";
import styles from "./ThemeChoice.module.css";

/** One theme button with a miniature of the layout in that theme's colours. */
export function ThemeChoice({ theme, current, onChoose }: { theme: Theme; current: boolean; onChoose: () => void }) {
  const Icon = theme === "light" ? Sun : Moon;
  return (
    <button type="button" className={cx(styles.choice, styles[theme])} aria-pressed={current} onClick={onChoose}>
      <span className={styles.miniature} aria-hidden="true">
        <span className={styles.side} />
        <span className={styles.bars}>
          <span />
          <span />
          <span />
        </span>
      </span>
      <span className={styles.name}>
        <Icon aria-hidden="true" size={15} />
        {theme === "light" ? "Light" : "Dark"}
        {current ? <Check aria-hidden="true" size={15} className={styles.check} /> : null}
      </span>
    </button>
  );
}
