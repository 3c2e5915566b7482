import { MessageSquare, Search } from "lucide-react";
import { useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { navigate } from "../navigation/route";
import { Button } from "../ui/Button";
import { EmptyState } from "../ui/EmptyState";
import { Notice } from "../ui/Notice";
import { PageFrame, PageHeading } from "../ui/Page";
import text from "../ui/text.module.css";
import { latestPerSession } from "./latestPerSession";
import { LibraryDrawer } from "./LibraryDrawer";
import { TaskCard } from "./TaskCard";
import styles from "./TaskList.module.css";
import type { Jobs } from "./useJobs";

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
    <PageFrame>
      <PageHeading
        eyebrow="YOUR WORKSPACE"
        title={library ? "Your library" : "Your tasks"}
        line={library ? "Every idea, with a place for what comes next." : "Pick up where you left off."}
        actions={<Button onClick={jobs.reload}>Refresh</Button>}
      />
      <label className={styles.search}>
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
      {jobs.loading && jobs.jobs.length === 0 ? <p className={text.muted}>Loading your tasks…</p> : null}
      {!jobs.loading && visible.length === 0 && jobs.error === "" ? (
        <EmptyState>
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
              <Button variant="primary" onClick={() => navigate("")}>
                Create a task
              </Button>
            </>
          )}
        </EmptyState>
      ) : null}
      {visible.length > 0 ? (
        <div className={library ? styles.grid : styles.rows}>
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
        <Button variant="secondary" className={styles.older} disabled={jobs.loading} onClick={jobs.more}>
          {jobs.loading ? "Loading…" : "Load older tasks"}
        </Button>
      ) : null}
      {library && chosen !== null ? (
        <LibraryDrawer key={chosen} client={client} sessionId={chosen} onClose={() => setChosen(null)} />
      ) : null}
    </PageFrame>
  );
}
