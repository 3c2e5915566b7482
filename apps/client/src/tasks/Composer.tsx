import { ArrowUp, Bot, Square } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useAgentOptions } from "../agents/useAgentOptions";
import { useAuth } from "../auth/useAuth";
import type { CloudClient } from "../cloud/CloudClient";
import { readDraft, writeDraft } from "../navigation/draft";
import { Notice } from "../ui/Notice";
import { Spinner } from "../ui/Spinner";
import { Attachments } from "../uploads/Attachments";
import type { AttachmentDescriptor } from "../uploads/uploadAttachment";
import { AgentChoice } from "./AgentChoice";
import { BrowserButton } from "./BrowserButton";
import { chosenOption, initialSelection, type ComposerSession } from "./choice";
import styles from "./Composer.module.css";
import { MAX_TASK_LENGTH } from "./submission";
import type { Task } from "./task";
import { useComposerBrowser } from "./useComposerBrowser";
import { useSubmission } from "./useSubmission";

interface Props {
  client: CloudClient | null;
  session?: ComposerSession | null;
  initialPrompt?: string;
  onAccepted?: (task: Task) => void;
  running?: boolean;
  onStop?: () => Promise<void>;
}

/** The one form for a new task and for a follow-up in a conversation. */
export function Composer({ client, session = null, initialPrompt = "", onAccepted, running = false, onStop }: Props) {
  const auth = useAuth();
  const followUp = session !== null;
  const [text, setText] = useState(() => (followUp ? initialPrompt : initialPrompt || readDraft()));
  const [attachments, setAttachments] = useState<AttachmentDescriptor[]>([]);
  const [uploading, setUploading] = useState(false);
  const [pickerKey, setPickerKey] = useState(0);
  const [selection, setSelection] = useState(() => initialSelection(session));
  const area = useRef<HTMLTextAreaElement>(null);
  const latestText = useRef(text);
  const seenPrompt = useRef(initialPrompt);
  const { store, snapshot } = useAgentOptions(client);
  const browser = useComposerBrowser();
  const submission = useSubmission(client, session);

  const change = useCallback(
    (next: string) => {
      latestText.current = next;
      setText(next);
      if (!followUp) writeDraft(next);
    },
    [followUp],
  );

  useEffect(() => {
    if (initialPrompt === seenPrompt.current) return;
    seenPrompt.current = initialPrompt;
    if (initialPrompt === "") return;
    change(initialPrompt);
    area.current?.focus();
  }, [initialPrompt, change]);

  async function send() {
    if (submission.busy() || uploading || running || text.trim() === "") return;
    if (!client) {
      auth.signIn();
      return;
    }
    const task = await submission.submit({ text, selection, attachments }, snapshot.options);
    if (!task) return;
    // What was typed while the message was on its way is the next one; it stays.
    if (latestText.current === text) change("");
    setAttachments([]);
    setPickerKey((key) => key + 1);
    onAccepted?.(task);
  }

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    const composing = event.nativeEvent.isComposing || event.nativeEvent.keyCode === 229;
    if (event.key !== "Enter" || !(event.metaKey || event.ctrlKey) || event.shiftKey || composing) return;
    event.preventDefault();
    void send();
  }

  const { submitting } = submission;
  const harness = chosenOption(snapshot.options, selection)?.harnessId ?? selection.harness;
  const optionsFailed = client !== null && Object.keys(snapshot.errors).length > 0;

  return (
    <div className={styles.block}>
      <form
        className={styles.composer}
        onSubmit={(event) => {
          event.preventDefault();
          void send();
        }}
      >
        <Notice message={submission.error} />
        {browser.connected && harness !== "ternix" ? (
          <p className={styles.note}>My Browser tools are currently available with the Ternix agent.</p>
        ) : null}
        <textarea
          ref={area}
          className={styles.text}
          aria-label="Your task"
          placeholder={followUp ? "Keep the conversation going…" : "Give Corvanta a task to work on…"}
          rows={3}
          maxLength={MAX_TASK_LENGTH}
          value={text}
          onChange={(event) => change(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className={styles.toolbar}>
          {client ? (
            <>
              <Attachments
                key={pickerKey}
                client={client}
                disabled={submitting || running}
                onBusy={setUploading}
                onChange={setAttachments}
              />
              <BrowserButton connected={browser.connected} />
              <AgentChoice
                options={snapshot.options}
                selection={selection}
                fixedAgent={followUp}
                disabled={submitting}
                onChange={setSelection}
              />
            </>
          ) : (
            <span className={styles.brand}>
              <Bot aria-hidden="true" size={15} />
              Corvanta
            </span>
          )}
          <span className={styles.spacer} />
          {running ? (
            <button
              type="button"
              className={styles.send}
              aria-label="Stop task"
              disabled={submitting}
              onClick={() => onStop && void submission.stop(onStop)}
            >
              <Square aria-hidden="true" size={14} />
            </button>
          ) : (
            <button
              type="submit"
              className={styles.send}
              aria-label={client ? "Send task" : "Sign in to send task"}
              disabled={submitting || uploading || auth.busy || text.trim() === ""}
            >
              {submitting ? <Spinner /> : <ArrowUp aria-hidden="true" size={16} />}
            </button>
          )}
        </div>
      </form>
      {optionsFailed ? (
        <Notice
          message="Some agent choices could not be refreshed."
          className={styles.optionsNotice}
          onRetry={() => void store.refresh("connections")}
        />
      ) : null}
      <p className={styles.footnote}>
        {running ? "Working in the cloud. You can close the app and come back later." : "A little direction. A lot done."}
      </p>
    </div>
  );
}
