import { memo } from "react";
import { isActiveStatus } from "../cloud/statuses";
import { BrandMark } from "../ui/BrandMark";
import { MarkdownView } from "../ui/markdown/MarkdownView";
import { Notice } from "../ui/Notice";
import { ActivityLine } from "./ActivityLine";
import { PlanCard } from "./PlanCard";
import styles from "./Turn.module.css";
import type { TurnView } from "./turns";

interface Props {
  view: TurnView;
  disconnected: boolean;
  onFile: (path: string) => void;
  onLinkError: (message: string) => void;
}

/** One task run: the prompt, the assistant's messages, its plan and its live status. */
export const Turn = memo(function Turn({ view, disconnected, onFile, onLinkError }: Props) {
  const { turn, events, messages, plan } = view;
  return (
    <article className={styles.turn} data-job={turn.id}>
      <div className={styles.bubble} data-testid="user-bubble">
        {turn.prompt}
      </div>
      <div className={styles.assistant}>
        <div className={styles.heading}>
          <BrandMark compact />
          <span>Corvanta</span>
        </div>
        {messages.map((text, index) => (
          <MarkdownView key={index} text={text} onFile={onFile} onError={onLinkError} />
        ))}
        {plan ? <PlanCard plan={plan} running={isActiveStatus(turn.status)} /> : null}
        <ActivityLine job={turn} events={events} disconnected={disconnected} />
        {turn.lastError ? <Notice message={turn.lastError.message} /> : null}
      </div>
    </article>
  );
});
