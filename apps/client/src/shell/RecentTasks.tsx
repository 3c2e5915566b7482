import { MessageSquare } from "lucide-react";
import type { Route } from "../navigation/route";
import { latestPerSession } from "../tasks/latestPerSession";
import type { Jobs } from "../tasks/useJobs";
import { Button } from "../ui/Button";
import { NavItem } from "./NavItem";
import styles from "./RecentTasks.module.css";

const SHOWN = 16;

export function RecentTasks({ jobs, route }: { jobs: Jobs; route: Route }) {
  const recent = latestPerSession(jobs.jobs).slice(0, SHOWN);
  return (
    <section className={styles.recent} aria-labelledby="recent-tasks-title">
      <h2 id="recent-tasks-title" className={styles.heading}>
        Recent tasks
      </h2>
      <div className={styles.list}>
        {recent.map((task) => (
          <NavItem
            key={task.sessionId}
            href={`#/tasks/${task.sessionId}`}
            current={route.kind === "conversation" && route.id === task.sessionId}
          >
            <MessageSquare aria-hidden="true" size={15} />
            <span className={styles.prompt}>{task.prompt.slice(0, 75)}</span>
          </NavItem>
        ))}
        {recent.length === 0 ? (
          <p className={styles.empty}>
            {jobs.loading ? "Loading your tasks…" : "A home for your ideas, and everything they become."}
          </p>
        ) : null}
        {jobs.error !== "" ? (
          <Button className={styles.retry} onClick={jobs.reload}>
            Couldn’t load history. Retry
          </Button>
        ) : null}
      </div>
    </section>
  );
}
