import { cx } from "../ui/cx";
import styles from "./IdeaCard.module.css";
import type { Idea } from "./prompts";

export function IdeaCard({ idea, onChoose }: { idea: Idea; onChoose: (prompt: string) => void }) {
  const Icon = idea.icon;
  return (
    <button type="button" className={cx(styles.card, styles[idea.style])} onClick={() => onChoose(idea.prompt)}>
      <span className={styles.art} aria-hidden="true">
        <span className={styles.sheet}>
          <Icon size={18} />
          <span>Ready for your next step</span>
        </span>
      </span>
      <span className={styles.label}>{idea.label}</span>
      <span className={styles.title}>{idea.title}</span>
      <span className={styles.text}>{idea.text}</span>
    </button>
  );
}
