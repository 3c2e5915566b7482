import { useState } from "react";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { controlClass, Field } from "../ui/Field";
import { Modal, ModalActions, modalFormClass } from "../ui/Modal";
import { Notice } from "../ui/Notice";
import text from "../ui/text.module.css";
import fields from "./Fields.module.css";

interface Props {
  open: boolean;
  error: string;
  uploading: boolean;
  onClose: () => void;
  /** Resolves true once the skill was added. */
  onUpload: (file: File) => Promise<boolean>;
}

/** The "Add a skill" dialog: one SKILL.md file. */
export function SkillUpload({ open, error, uploading, onClose, onUpload }: Props) {
  const [file, setFile] = useState<File | null>(null);
  const [pickerKey, setPickerKey] = useState(0);

  async function submit(event: React.FormEvent) {
    event.preventDefault();
    if (!file || uploading) return;
    if (await onUpload(file)) {
      setFile(null);
      setPickerKey((key) => key + 1);
      onClose();
    }
  }

  return (
    <Modal open={open} title="Add a skill" closeLabel="Close add skill" onClose={onClose}>
      <form className={cx(modalFormClass, fields.fields)} onSubmit={submit}>
        <p className={text.muted}>Upload a SKILL.md package to this workspace.</p>
        {open ? <Notice message={error} /> : null}
        <Field label="SKILL.md">
          <input
            key={pickerKey}
            className={controlClass}
            type="file"
            accept=".md,text/markdown"
            onChange={(event) => setFile(event.target.files?.[0] ?? null)}
          />
        </Field>
        <ModalActions>
          <Button type="submit" variant="primary" disabled={!file || uploading}>
            {uploading ? "Uploading…" : "Add skill"}
          </Button>
        </ModalActions>
      </form>
    </Modal>
  );
}
