import { useMemo } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { Button } from "../ui/Button";
import { Choice, Field, FieldGroup, TextArea, TextInput } from "../ui/Field";
import { Modal, ModalActions } from "../ui/Modal";
import text from "../ui/text.module.css";
import { CadenceFields } from "./CadenceFields";
import { ChatTarget } from "./ChatTarget";
import { ConflictReview } from "./ConflictReview";
import { zoneSuggestions } from "./editorDraft";
import { GithubTriggerEditor } from "./GithubTriggerEditor";
import type { Schedule } from "./records";
import styles from "./ScheduleForm.module.css";
import { SkillChoice } from "./SkillChoice";
import { useChats } from "./useChats";
import { useScheduleEditor } from "./useScheduleEditor";
import { Warning } from "./Warning";

interface Props {
  client: CloudClient;
  schedule?: Schedule;
  onClose: () => void;
  onSaved: (schedule: Schedule, revisionKnown?: boolean) => void;
}

/** The dialog that creates a schedule, or edits one against the revision it was opened at. */
export function ScheduleForm({ client, schedule, onClose, onSaved }: Props) {
  const editor = useScheduleEditor({ client, schedule, onClose, onSaved });
  const { draft, update, saving, conflict, creationUnconfirmed } = editor;
  const clock = draft.triggerKind === "schedule";
  const chats = useChats(client, clock && draft.targetMode === "existing_chat");
  const zones = useMemo(() => zoneSuggestions(editor.initialZone), [editor.initialZone]);
  const skillNames = useMemo(() => new Map((editor.skills ?? []).map((skill) => [skill.id, skill.name])), [editor.skills]);
  const locked = saving || creationUnconfirmed || conflict !== undefined;

  return (
    <Modal
      title={schedule ? "Edit schedule" : "Create schedule"}
      width={640}
      closeText="Close"
      closeDisabled={saving}
      escapeCloses={!saving}
      onClose={onClose}
    >
      <form
        className={styles.form}
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void editor.save();
        }}
      >
        {editor.formError !== "" ? (
          <p role="alert" className={text.error}>
            {editor.formError}
          </p>
        ) : null}
        {conflict ? (
          <ConflictReview
            latest={conflict}
            chats={chats.chats}
            skillNames={skillNames}
            onKeep={editor.keepMine}
            onDiscard={editor.discardMine}
          />
        ) : null}
        {creationUnconfirmed ? (
          <Warning>
            Creation could not be confirmed.{" "}
            <Button onClick={editor.checkScheduled}>Check Scheduled before creating again</Button>
          </Warning>
        ) : null}
        <fieldset className={styles.fields} disabled={locked}>
          <Field label="Name">
            <TextInput
              data-autofocus
              maxLength={120}
              required={!schedule}
              value={draft.name}
              onChange={(event) => update({ name: event.target.value })}
            />
          </Field>
          <Field label="Prompt">
            <TextArea rows={5} required value={draft.prompt} onChange={(event) => update({ prompt: event.target.value })} />
          </Field>
          {schedule ? null : (
            <FieldGroup legend="Select a trigger">
              {(
                [
                  ["schedule", "Schedule", "Run on a recurring schedule."],
                  ["github", "GitHub event", "Run when a matching GitHub event arrives."],
                ] as const
              ).map(([kind, label, line]) => (
                <Choice
                  key={kind}
                  type="radio"
                  name="trigger-kind"
                  label={label}
                  line={line}
                  checked={draft.triggerKind === kind}
                  onChange={() => update({ triggerKind: kind })}
                />
              ))}
            </FieldGroup>
          )}
          {clock ? (
            <>
              <CadenceFields form={draft.cadence} onChange={(cadence) => update({ cadence })} />
              <Field label="Time zone">
                <TextInput required list="schedule-zones" value={draft.timezone} onChange={(event) => update({ timezone: event.target.value })} />
                <datalist id="schedule-zones">
                  {zones.map((zone) => (
                    <option key={zone} value={zone} />
                  ))}
                </datalist>
              </Field>
              <p className={text.muted}>
                Clock-based schedules skip missing daylight-saving times and run once at the first repeated time. Intervals use
                elapsed time.
              </p>
              <ChatTarget
                mode={draft.targetMode}
                sessionId={draft.sessionId}
                chats={chats}
                onMode={(targetMode) => update({ targetMode })}
                onSession={(sessionId) => update({ sessionId })}
              />
            </>
          ) : (
            <GithubTriggerEditor client={client} trigger={draft.trigger} onChange={(trigger) => update({ trigger })} />
          )}
          <SkillChoice
            selection={draft.skillIds}
            skills={editor.skills}
            loadError={editor.skillsError}
            onChange={(skillIds) => update({ skillIds })}
          />
        </fieldset>
        <ModalActions>
          <Button type="submit" variant="primary" disabled={locked}>
            {saving ? "Saving…" : schedule ? "Save changes" : "Create schedule"}
          </Button>
          <Button disabled={saving} onClick={onClose}>
            Cancel
          </Button>
        </ModalActions>
      </form>
    </Modal>
  );
}
