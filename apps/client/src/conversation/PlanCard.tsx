import { Check, ChevronDown, Circle, ListChecks, Loader2 } from "lucide-react";
import { useState } from "react";
import type { Plan, PlanItem } from "./derive";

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
  if (status === "in_progress" && running) return <Loader2 className="spin" aria-hidden="true" size={14} />;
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
    <details className="plan-card" open={open} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>
        {running ? <Loader2 className="spin" aria-hidden="true" size={18} /> : <ListChecks aria-hidden="true" size={18} />}
        <span className="plan-lines">
          <strong>{heading(plan.items, completed)}</strong>
          <span className="muted">
            Task progress · {completed} of {total} steps
          </span>
        </span>
        <ChevronDown className="plan-chevron" aria-hidden="true" size={16} />
      </summary>
      <div
        className="plan-progress"
        role="progressbar"
        aria-label="Task progress"
        aria-valuenow={completed}
        aria-valuemin={0}
        aria-valuemax={total}
      >
        <span style={{ width: `${total === 0 ? 0 : (completed / total) * 100}%` }} />
      </div>
      <ol className="plan-items">
        {plan.items.map((item) => (
          <li key={item.id} data-status={item.status}>
            <ItemIcon status={item.status} running={running} />
            <span>{item.text}</span>
            <span className="visually-hidden">{item.status.replace("_", " ")}</span>
          </li>
        ))}
      </ol>
    </details>
  );
}
