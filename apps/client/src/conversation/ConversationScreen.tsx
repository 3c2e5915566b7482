import { ArrowDown, FolderOpen, RefreshCw } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { isActiveStatus } from "../cloud/statuses";
import { FilesPanel } from "../files/FilesPanel";
import type { ComposerSession } from "../tasks/choice";
import { Composer } from "../tasks/Composer";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { Notice } from "../ui/Notice";
import { Spinner } from "../ui/Spinner";
import styles from "./ConversationScreen.module.css";
import { Turn } from "./Turn";
import { composerSession, turnViews } from "./turns";
import { useConversationSync } from "./useConversationSync";
import { useStickToBottom } from "./useStickToBottom";

interface Props {
  client: CloudClient;
  sessionId: string;
  onChanged: () => void;
}

interface FilesTarget {
  path?: string;
}

export function ConversationScreen({ client, sessionId, onChanged }: Props) {
  const { timeline, error, retry, older, loadingOlder } = useConversationSync(client, sessionId);
  const [target, setTarget] = useState<FilesTarget | null>(null);
  const [linkError, setLinkError] = useState("");
  const area = useRef<HTMLDivElement>(null);
  const { showNew, onScroll, jumpToEnd, stick } = useStickToBottom(area, timeline);
  const turns = useMemo(() => (timeline ? turnViews(timeline) : []), [timeline]);
  // Kept by value, so the composer sees one session object for as long as its fields stay.
  const sessionText = timeline ? JSON.stringify(composerSession(timeline.session)) : "";
  const session = useMemo(() => (sessionText === "" ? null : (JSON.parse(sessionText) as ComposerSession)), [sessionText]);
  const last = timeline?.jobs.at(-1);
  const running = last !== undefined && isActiveStatus(last.status);

  const openFile = useCallback((path: string) => setTarget({ path }), []);
  const closeFiles = useCallback(() => setTarget(null), []);

  const stop = async () => {
    if (last) await client.json(`/api/jobs/${encodeURIComponent(last.id)}/stop`, {});
    retry();
  };
  const accepted = () => {
    retry();
    onChanged();
    stick();
  };

  return (
    <section className={cx(styles.screen, target && styles.withFiles)}>
      <header className={styles.header}>
        <h1>{timeline?.session.title || "Your task"}</h1>
        <Button variant="icon" aria-label="Refresh conversation" onClick={retry}>
          <RefreshCw aria-hidden="true" size={16} />
        </Button>
        <Button onClick={() => setTarget({})}>
          <FolderOpen aria-hidden="true" size={16} />
          Files
        </Button>
      </header>
      <Notice message={error || linkError} onRetry={retry} className={styles.notice} />
      <div className={styles.turnArea} ref={area} onScroll={onScroll} data-testid="turn-area">
        <div className={styles.column}>
          {!timeline && !error ? (
            <p className={styles.opening}>
              <Spinner size={18} />
              Opening your conversation…
            </p>
          ) : null}
          {timeline ? (
            <div className={styles.history}>
              {timeline.hasEarlierJobs ? (
                <Button disabled={loadingOlder} onClick={() => void older("jobs")}>
                  Load earlier messages
                </Button>
              ) : null}
              {timeline.hasEarlier ? (
                <Button disabled={loadingOlder} onClick={() => void older("events")}>
                  Load earlier updates
                </Button>
              ) : null}
            </div>
          ) : null}
          {turns.map((view) => (
            <Turn key={view.turn.id} view={view} disconnected={error !== ""} onFile={openFile} onLinkError={setLinkError} />
          ))}
        </div>
      </div>
      {showNew ? (
        <button type="button" className={styles.newActivity} onClick={jumpToEnd}>
          <ArrowDown aria-hidden="true" size={14} />
          New activity
        </button>
      ) : null}
      {timeline ? (
        <div className={styles.followUp}>
          <Composer client={client} session={session} running={running} onAccepted={accepted} onStop={stop} />
        </div>
      ) : null}
      {target ? (
        <FilesPanel
          key={target.path === undefined ? "folder" : `file:${target.path}`}
          client={client}
          sessionId={sessionId}
          initialPath={target.path}
          onClose={closeFiles}
          className={styles.files}
        />
      ) : null}
    </section>
  );
}
