import { MessageSquare } from "lucide-react";
import { latestPerSession } from "../tasks/latestPerSession";
import type { Jobs } from "../tasks/useJobs";
import type { Route } from "../navigation/route";

const SHOWN = 16;

export function RecentTasks({ jobs, route }: { jobs: Jobs; route: Route }) {
  const recent = latestPerSession(jobs.jobs).slice(0, SHOWN);
  return (
    <section className="recent-tasks" aria-labelledby="recent-tasks-title">
      <h2 id="recent-tasks-title" className="sidebar-heading">
        Recent tasks
      </h2>
      <div className="recent-list">
        {recent.map((task) => (
          <a
            key={task.sessionId}
            href={`#/tasks/${task.sessionId}`}
            className="nav-item recent-item"
            aria-current={route.kind === "conversation" && route.id === task.sessionId ? "page" : undefined}
          >
            <MessageSquare aria-hidden="true" size={15} />
            <span className="recent-prompt">{task.prompt.slice(0, 75)}</span>
          </a>
        ))}
        {recent.length === 0 ? (
          <p className="sidebar-empty">
            {jobs.loading ? "Loading your tasks…" : "A home for your ideas, and everything they become."}
          </p>
        ) : null}
        {jobs.error !== "" ? (
          <button type="button" className="text-button history-retry" onClick={jobs.reload}>
            Couldn’t load history. Retry
          </button>
        ) : null}
      </div>
    </section>
  );
}
