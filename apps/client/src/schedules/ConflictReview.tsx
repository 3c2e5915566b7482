import { Button } from "../ui/Button";
import { ModalActions } from "../ui/Modal";
import styles from "./ConflictReview.module.css";
import { scheduleSummary, statusLabel } from "./model";
import { scheduleName, type Schedule } from "./records";
import { ruleLines, skillsText } from "./ScheduleFacts";
import type { Chat } from "./useChats";

interface Props {
  latest: Schedule;
  chats: Chat[];
  skillNames: Map<string, string>;
  onKeep: () => void;
  onDiscard: () => void;
}

/** A save refused as stale: the latest saved schedule beside the kept draft, and the user's choice. */
export function ConflictReview({ latest, chats, skillNames, onKeep, onDiscard }: Props) {
  const skills = skillsText(latest.skillIds, skillNames);
  const chat =
    latest.targetMode === "existing_chat"
      ? (chats.find((item) => item.sessionId === latest.sessionId)?.prompt ?? latest.sessionId)
      : "Dedicated schedule chat";
  return (
    <section className={styles.review} aria-labelledby="conflict-title">
      <h3 id="conflict-title">Review the latest saved version</h3>
      <p>{`Your draft is preserved. The saved schedule is revision ${latest.revision}.`}</p>
      <div className={styles.latest}>
        <strong>{`${scheduleName(latest)} · ${statusLabel(latest.status)}`}</strong>
        <span>{scheduleSummary(latest)}</span>
        {latest.kind === "github"
          ? (latest.trigger?.rules ?? []).map((rule, index) => <span key={index}>{ruleLines(rule).join(" · ")}</span>)
          : null}
        <span className={styles.prompt}>{latest.prompt}</span>
        {latest.kind === "schedule" ? <span>{`Chat: ${chat}`}</span> : null}
        <span>{`Skills: ${typeof skills === "string" ? skills : skills.join(", ")}`}</span>
      </div>
      <ModalActions>
        <Button variant="secondary" onClick={onKeep}>
          Keep my changes against this revision
        </Button>
        <Button onClick={onDiscard}>Discard draft and use latest</Button>
      </ModalActions>
    </section>
  );
}
