import { Check, ChevronDown, Circle, ListChecks } from "lucide-react";
import { useState } from "react";
import { cx } from "../ui/cx";
import { Spinner } from "../ui/Spinner";
import text from "../ui/text.module.css";
import type { Plan, PlanItem } from "./derive";
import styles from "./PlanCard.module.css";

interface Props {
  plan: Plan;
  running: boolean;
}

function heading(items: PlanItem[], completed: number): string {
  if (completed === items.length) return "All steps completed";
  return items.find((item) => item.status === "in_progress")?.text ?? "Task progress";
}

function ItemIcon({ status, running }: { status: PlanItem["status"]; running: boolean }) {
  if (status === "completed") return <Check aria-hidden="true" size={14} />;
  if (status === "in_progress" && running) return <Spinner size={14} />;
  return <Circle aria-hidden="true" size={14} />;
}

/** The task's plan: open while the task runs, folded once it ends; the user may toggle it. */
export function PlanCard({ plan, running }: Props) {
  const [open, setOpen] = useState(running);
  const [wasRunning, setWasRunning] = useState(running);
  if (running !== wasRunning) {
    setWasRunning(running);
    setOpen(running);
  }
  const total = plan.items.length;
  const completed = plan.items.filter((item) => item.status === "completed").length;
  return (
    <details className={cx("plan-card", styles.card)} open={open} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>
        {running ? <Spinner size={18} /> : <ListChecks aria-hidden="true" size={18} />}
        <span className={styles.lines}>
          <strong>{heading(plan.items, completed)}</strong>
          <span className={styles.sub}>
            Task progress · {completed} of {total} steps
          </span>
        </span>
        <ChevronDown className={styles.chevron} aria-hidden="true" size={16} />
      </summary>
      <div
        className={styles.progress}
        role="progressbar"
        aria-label="Task progress"
        aria-valuenow={completed}
        aria-valuemin={0}
        aria-valuemax={total}
      >
        <span style={{ width: `${total === 0 ? 0 : (completed / total) * 100}%` }} />
      </div>
      <ol className={styles.items}>
        {plan.items.map((item) => (
          <li key={item.id} data-status={item.status}>
            <ItemIcon status={item.status} running={running} />
            <span>{item.text}</span>
            <span className={text.visuallyHidden}>{item.status.replace("_", " ")}</span>
          </li>
        ))}
      </ol>
    </details>
  );
}
