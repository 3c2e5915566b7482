import { ArrowRight, Folder, MessageSquare } from "lucide-react";
import { cx } from "../ui/cx";
import text from "../ui/text.module.css";
import type { Task } from "./task";
import styles from "./TaskCard.module.css";

export const PROMPT_SHOWN = 110;

function shortDate(iso: string): string {
  const at = new Date(iso);
  return Number.isNaN(at.getTime()) ? "" : at.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

/** One conversation of the list: a row in the task list, a folder card in the library. */
export function TaskCard({ task, library, onOpen }: { task: Task; library: boolean; onOpen: () => void }) {
  const Icon = library ? Folder : MessageSquare;
  return (
    <button type="button" className={library ? cx("folder-card", styles.card) : cx("task-row", styles.row)} onClick={onOpen}>
      <Icon aria-hidden="true" size={library ? 20 : 16} className={styles.icon} />
      <span className={styles.text}>
        <strong className={styles.prompt}>{task.prompt.slice(0, PROMPT_SHOWN)}</strong>
        <small className={text.muted}>
          {shortDate(task.updatedAt)} · {task.status}
        </small>
      </span>
      {library ? null : <ArrowRight aria-hidden="true" size={16} className={styles.arrow} />}
    </button>
  );
}
