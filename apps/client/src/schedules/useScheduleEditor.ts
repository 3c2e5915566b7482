import { useEffect, useRef, useState } from "react";
import { ApiError } from "../cloud/ApiError";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { useRouter } from "../navigation/links/router";
import { appliedEdit, editScheduleBody, initialDraft, localTimeZone, newScheduleBody, validateDraft, type Draft } from "./editorDraft";
import { patchSchedule, scheduleErrorMessage } from "./model";
import { readScheduleReply, schedulePath, type Schedule } from "./records";
import type { SkillOption } from "./SkillChoice";

interface Options {
  client: CloudClient;
  schedule?: Schedule;
  onClose: () => void;
  /** revisionKnown is false when the change was saved but the schedule could not be loaded again. */
  onSaved: (schedule: Schedule, revisionKnown?: boolean) => void;
}

function readSkills(reply: unknown): SkillOption[] {
  const skills = asRecord(reply).skills;
  return (Array.isArray(skills) ? skills : []).map(asRecord).map((skill) => ({
    id: asText(skill.id),
    name: asText(skill.name),
    status: asText(skill.status),
    source: asText(skill.source),
  }));
}

/** The editor's draft, its save (whole for a new schedule, changed fields for an edit) and its conflict. */
export function useScheduleEditor({ client, schedule: given, onClose, onSaved }: Options) {
  const api = useApi(client);
  const router = useRouter();
  // The edit is made against the schedule as it was opened: a later load of the page behind
  // the dialog changes neither the draft nor what the draft is compared with.
  const [schedule] = useState(given);
  const [draft, setDraft] = useState<Draft>(() => initialDraft(schedule, localTimeZone()));
  const [initialZone] = useState(draft.timezone);
  const [baseRevision, setBaseRevision] = useState(schedule?.revision ?? 0);
  const [conflict, setConflict] = useState<Schedule | undefined>(undefined);
  const [creationUnconfirmed, setCreationUnconfirmed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [formError, setFormError] = useState("");
  const [skills, setSkills] = useState<SkillOption[] | undefined>(undefined);
  const [skillsError, setSkillsError] = useState("");
  const savingNow = useRef(false);
  const lifetime = useRef(new AbortController());

  useEffect(() => {
    const controller = lifetime.current;
    api("/skills", undefined, { signal: controller.signal }).then(
      (reply) => {
        if (!controller.signal.aborted) setSkills(readSkills(reply));
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) setSkillsError(scheduleErrorMessage(failure));
      },
    );
    return () => controller.abort();
  }, [api]);

  const update = (fields: Partial<Draft>) => setDraft((current) => ({ ...current, ...fields }));
  const signal = lifetime.current.signal;

  const saveEdit = async (saved: Schedule) => {
    const body = editScheduleBody(draft, saved, baseRevision);
    if (Object.keys(body).length === 1) {
      onClose();
      return;
    }
    const result = await patchSchedule(api, saved.id, body);
    if ("error" in result) {
      if (result.code === "schedule_revision_conflict") {
        try {
          setConflict(readScheduleReply(await api(schedulePath(saved.id), undefined, { signal })));
        } catch {
          // The error below still tells the user to reload.
        }
      }
      setFormError(scheduleErrorMessage(result));
      return;
    }
    let latest: Schedule;
    try {
      latest = readScheduleReply(await api(schedulePath(saved.id), undefined, { signal }));
    } catch {
      // The change is saved; only its new revision is unknown until the schedule loads again.
      if (!signal.aborted) onSaved(appliedEdit(saved, body), false);
      return;
    }
    onSaved(latest);
  };

  const saveNew = async () => {
    try {
      const created = readScheduleReply(await api("/schedules", newScheduleBody(draft), { signal }));
      router.push(`/scheduled/${encodeURIComponent(created.id)}`);
      onSaved(created);
    } catch (failure) {
      if (!(failure instanceof ApiError) || failure.status >= 500) setCreationUnconfirmed(true);
      throw failure;
    }
  };

  const save = async () => {
    if (savingNow.current || creationUnconfirmed || conflict) return;
    const invalid = validateDraft(draft, schedule === undefined);
    if (invalid !== "") {
      setFormError(invalid);
      return;
    }
    savingNow.current = true;
    setSaving(true);
    setFormError("");
    try {
      await (schedule ? saveEdit(schedule) : saveNew());
    } catch (failure) {
      if (!signal.aborted) setFormError(scheduleErrorMessage(failure));
    } finally {
      savingNow.current = false;
      if (!signal.aborted) setSaving(false);
    }
  };

  const keepMine = () => {
    if (!conflict) return;
    setBaseRevision(conflict.revision);
    setConflict(undefined);
    setFormError("");
  };

  const checkScheduled = () => {
    onClose();
    router.refresh();
  };

  return {
    draft,
    update,
    initialZone,
    conflict,
    creationUnconfirmed,
    saving,
    formError,
    skills,
    skillsError,
    save,
    keepMine,
    discardMine: () => conflict && onSaved(conflict),
    checkScheduled,
  };
}
