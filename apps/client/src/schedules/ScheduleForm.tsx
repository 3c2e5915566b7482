import { useMemo } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { CadenceFields } from "./CadenceFields";
import { ChatTarget } from "./ChatTarget";
import { ConflictReview } from "./ConflictReview";
import { zoneSuggestions } from "./editorDraft";
import { GithubTriggerEditor } from "./GithubTriggerEditor";
import { Modal } from "./Modal";
import type { Schedule } from "./records";
import { SkillChoice } from "./SkillChoice";
import { useChats } from "./useChats";
import { useScheduleEditor } from "./useScheduleEditor";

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
    <Modal labelledBy="schedule-form-title" className="schedule-form" onEscape={saving ? undefined : onClose}>
      <form
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void editor.save();
        }}
      >
        <div className="modal-heading">
          <h2 id="schedule-form-title">{schedule ? "Edit schedule" : "Create schedule"}</h2>
          <button type="button" className="text-button" disabled={saving} onClick={onClose}>
            Close
          </button>
        </div>
        {editor.formError !== "" ? (
          <p role="alert" className="schedule-error">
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
          <p role="alert" className="schedule-warning">
            Creation could not be confirmed.{" "}
            <button type="button" className="text-button" onClick={editor.checkScheduled}>
              Check Scheduled before creating again
            </button>
          </p>
        ) : null}
        <fieldset className="form-fields" disabled={locked}>
          <label className="form-field">
            <span>Name</span>
            <input
              autoFocus
              maxLength={120}
              required={!schedule}
              value={draft.name}
              onChange={(event) => update({ name: event.target.value })}
            />
          </label>
          <label className="form-field">
            <span>Prompt</span>
            <textarea rows={5} required value={draft.prompt} onChange={(event) => update({ prompt: event.target.value })} />
          </label>
          {schedule ? null : (
            <fieldset className="form-group">
              <legend>Select a trigger</legend>
              {(
                [
                  ["schedule", "Schedule", "Run on a recurring schedule."],
                  ["github", "GitHub event", "Run when a matching GitHub event arrives."],
                ] as const
              ).map(([kind, label, line]) => (
                <label key={kind} className="form-choice">
                  <input
                    type="radio"
                    name="trigger-kind"
                    checked={draft.triggerKind === kind}
                    onChange={() => update({ triggerKind: kind })}
                  />
                  <span>
                    {label}
                    <small className="muted">{line}</small>
                  </span>
                </label>
              ))}
            </fieldset>
          )}
          {clock ? (
            <>
              <CadenceFields form={draft.cadence} onChange={(cadence) => update({ cadence })} />
              <label className="form-field">
                <span>Time zone</span>
                <input required list="schedule-zones" value={draft.timezone} onChange={(event) => update({ timezone: event.target.value })} />
                <datalist id="schedule-zones">
                  {zones.map((zone) => (
                    <option key={zone} value={zone} />
                  ))}
                </datalist>
              </label>
              <p className="muted">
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
        <div className="modal-actions">
          <button type="submit" className="primary-button" disabled={locked}>
            {saving ? "Saving…" : schedule ? "Save changes" : "Create schedule"}
          </button>
          <button type="button" className="text-button" disabled={saving} onClick={onClose}>
            Cancel
          </button>
        </div>
      </form>
    </Modal>
  );
}
