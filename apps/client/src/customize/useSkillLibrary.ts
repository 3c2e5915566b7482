import { useCallback, useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, failureText, messageOf, type JsonRecord } from "../cloud/readers";
import { confirmDialog } from "../cloud/external";
import { useApi } from "../cloud/useApi";
import { withFirst, withLoaded } from "./lists";
import { fileProblem, skillTitle, uploadBody } from "./skills";

/** The file's text; FileReader because not every engine's File has text(). */
function readText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("Could not read SKILL.md."));
    reader.readAsText(file);
  });
}

const skillPath = (skill: JsonRecord) => `/skills/${encodeURIComponent(String(skill.id ?? ""))}`;

/** The Skills tab's list and its actions; every failure lands in the one error line. */
export function useSkillLibrary(client: CloudClient) {
  const api = useApi(client);
  const [skills, setSkills] = useState<JsonRecord[] | undefined>(undefined);
  const [busy, setBusy] = useState("");
  const [error, setError] = useState("");

  useEffect(() => {
    const controller = new AbortController();
    api("/skills", undefined, { signal: controller.signal }).then(
      (reply) => {
        if (controller.signal.aborted) return;
        const list = asRecord(reply).skills;
        const loaded = Array.isArray(list) ? list.map(asRecord) : [];
        setSkills((uploaded = []) => withLoaded(uploaded, loaded));
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) setError(messageOf(failure, "Could not load skills."));
      },
    );
    return () => controller.abort();
  }, [api]);

  const toggle = useCallback(
    async (skill: JsonRecord) => {
      setBusy(String(skill.id));
      setError("");
      try {
        const status = skill.status === "ready" ? "disabled" : "ready";
        const updated = asRecord(asRecord(await api(skillPath(skill), { status }, { method: "PATCH" })).skill);
        const next = typeof updated.id === "string" ? updated : skill;
        setSkills((list) => list?.map((entry) => (entry.id === skill.id ? next : entry)));
      } catch (failure) {
        setError(messageOf(failure, "Could not update the skill."));
      } finally {
        setBusy("");
      }
    },
    [api],
  );

  const remove = useCallback(
    async (skill: JsonRecord) => {
      let confirmed: boolean;
      try {
        confirmed = await confirmDialog(`Remove ${skillTitle(skill)}? Its uploaded package will be removed.`);
      } catch (failure) {
        setError(failureText(failure, "Could not update the skill."));
        return;
      }
      if (!confirmed) return;
      setBusy(String(skill.id));
      setError("");
      try {
        await api(skillPath(skill), undefined, { method: "DELETE" });
        setSkills((list) => list?.filter((entry) => entry.id !== skill.id));
      } catch (failure) {
        setError(messageOf(failure, "Could not update the skill."));
      } finally {
        setBusy("");
      }
    },
    [api],
  );

  /** Resolves true once the skill was added. */
  const upload = useCallback(
    async (file: File): Promise<boolean> => {
      setBusy("upload");
      setError("");
      try {
        const problem = fileProblem(file);
        if (problem !== "") throw new Error(problem);
        const body = uploadBody(await readText(file), file.size, new Date());
        const skill = asRecord(asRecord(await api("/skills", body)).skill);
        setSkills((list) => withFirst(list ?? [], skill));
        return true;
      } catch (failure) {
        setError(messageOf(failure, "Could not add the skill."));
        return false;
      } finally {
        setBusy("");
      }
    },
    [api],
  );

  return { skills, busy, error, toggle, remove, upload };
}
