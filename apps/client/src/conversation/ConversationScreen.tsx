import { ArrowDown, FolderOpen, Loader2, RefreshCw } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { isActiveStatus } from "../cloud/statuses";
import { FilesPanel } from "../files/FilesPanel";
import { Composer } from "../tasks/Composer";
import type { ComposerSession } from "../tasks/choice";
import { Notice } from "../ui/Notice";
import { Turn } from "./Turn";
import { composerSession, turnViews } from "./turns";
import { useConversationSync } from "./useConversationSync";
import { useStickToBottom } from "./useStickToBottom";
import "./conversation.css";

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
    <div className={target ? "conversation-screen with-files" : "conversation-screen"}>
      <section className="conversation">
        <header className="conversation-header">
          <h1>{timeline?.session.title || "Your task"}</h1>
          <button type="button" className="icon-button" aria-label="Refresh conversation" onClick={retry}>
            <RefreshCw aria-hidden="true" size={16} />
          </button>
          <button type="button" className="text-button" onClick={() => setTarget({})}>
            <FolderOpen aria-hidden="true" size={16} />
            Files
          </button>
        </header>
        <Notice message={error || linkError} onRetry={retry} />
        <div className="turn-area" ref={area} onScroll={onScroll}>
          <div className="turn-column">
            {!timeline && !error ? (
              <p className="conversation-opening">
                <Loader2 className="spin" aria-hidden="true" size={18} />
                Opening your conversation…
              </p>
            ) : null}
            {timeline ? (
              <div className="history-row">
                {timeline.hasEarlierJobs ? (
                  <button type="button" className="text-button" disabled={loadingOlder} onClick={() => void older("jobs")}>
                    Load earlier messages
                  </button>
                ) : null}
                {timeline.hasEarlier ? (
                  <button type="button" className="text-button" disabled={loadingOlder} onClick={() => void older("events")}>
                    Load earlier updates
                  </button>
                ) : null}
              </div>
            ) : null}
            {turns.map((view) => (
              <Turn key={view.turn.id} view={view} disconnected={error !== ""} onFile={openFile} onLinkError={setLinkError} />
            ))}
          </div>
        </div>
        {showNew ? (
          <button type="button" className="new-activity" onClick={jumpToEnd}>
            <ArrowDown aria-hidden="true" size={14} />
            New activity
          </button>
        ) : null}
        {timeline ? (
          <div className="follow-up">
            <Composer client={client} session={session} running={running} onAccepted={accepted} onStop={stop} />
          </div>
        ) : null}
      </section>
      {target ? (
        <FilesPanel
          key={target.path === undefined ? "folder" : `file:${target.path}`}
          client={client}
          sessionId={sessionId}
          initialPath={target.path}
          onClose={closeFiles}
        />
      ) : null}
    </div>
  );
}
