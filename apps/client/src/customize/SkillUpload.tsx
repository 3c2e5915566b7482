import { useState } from "react";
import { Notice } from "../ui/Notice";
import { Modal } from "./Modal";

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
      <form className="modal-form" onSubmit={submit}>
        <p className="muted">Upload a SKILL.md package to this workspace.</p>
        {open ? <Notice message={error} /> : null}
        <label className="field">
          <span>SKILL.md</span>
          <input
            key={pickerKey}
            type="file"
            accept=".md,text/markdown"
            onChange={(event) => setFile(event.target.files?.[0] ?? null)}
          />
        </label>
        <div className="modal-actions">
          <button type="submit" className="primary-button" disabled={!file || uploading}>
            {uploading ? "Uploading…" : "Add skill"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
