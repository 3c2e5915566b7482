import { MessageSquare, Search } from "lucide-react";
import { useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { navigate } from "../navigation/route";
import { Notice } from "../ui/Notice";
import { latestPerSession } from "./latestPerSession";
import { LibraryDrawer } from "./LibraryDrawer";
import { TaskCard } from "./TaskCard";
import type { Jobs } from "./useJobs";
import "../ui/page.css";
import "./taskList.css";

interface Props {
  jobs: Jobs;
  client: CloudClient;
  library: boolean;
}

/** "Your tasks" and "Your library": the loaded conversations, one per session. */
export function TaskList({ jobs, client, library }: Props) {
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState<string | null>(null);
  const needle = search.toLowerCase();
  const visible = latestPerSession(jobs.jobs).filter((task) => task.prompt.toLowerCase().includes(needle));

  return (
    <section className="screen page-frame task-list">
      <header className="page-heading">
        <div>
          <p className="eyebrow">YOUR WORKSPACE</p>
          <h1 className="page-title">{library ? "Your library" : "Your tasks"}</h1>
          <p className="muted">{library ? "Every idea, with a place for what comes next." : "Pick up where you left off."}</p>
        </div>
        <button type="button" className="text-button" onClick={jobs.reload}>
          Refresh
        </button>
      </header>
      <label className="task-search">
        <Search aria-hidden="true" size={16} />
        <input
          type="search"
          aria-label="Search loaded tasks"
          placeholder="Search loaded tasks…"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </label>
      <Notice message={jobs.error} onRetry={jobs.reload} />
      {jobs.loading && jobs.jobs.length === 0 ? <p className="muted">Loading your tasks…</p> : null}
      {!jobs.loading && visible.length === 0 && jobs.error === "" ? (
        <div className="empty-state">
          <MessageSquare aria-hidden="true" size={28} />
          {search !== "" ? (
            <>
              <h2>No matching tasks</h2>
              <p>Try another search or load older tasks.</p>
            </>
          ) : (
            <>
              <h2>Your next chapter starts here</h2>
              <p>Give Corvanta a task. Your conversations and files will live here.</p>
              <button type="button" className="primary-button" onClick={() => navigate("")}>
                Create a task
              </button>
            </>
          )}
        </div>
      ) : null}
      {visible.length > 0 ? (
        <div className={library ? "folder-grid" : "task-rows"}>
          {visible.map((task) => (
            <TaskCard
              key={task.sessionId}
              task={task}
              library={library}
              onOpen={() => (library ? setChosen(task.sessionId) : navigate(`tasks/${encodeURIComponent(task.sessionId)}`))}
            />
          ))}
        </div>
      ) : null}
      {jobs.cursor ? (
        <button type="button" className="secondary-button load-older" disabled={jobs.loading} onClick={jobs.more}>
          {jobs.loading ? "Loading…" : "Load older tasks"}
        </button>
      ) : null}
      {library && chosen !== null ? (
        <LibraryDrawer key={chosen} client={client} sessionId={chosen} onClose={() => setChosen(null)} />
      ) : null}
    </section>
  );
}
