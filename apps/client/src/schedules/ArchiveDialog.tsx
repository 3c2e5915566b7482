import { Modal } from "./Modal";

interface Props {
  busy: boolean;
  archiving: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ArchiveDialog({ busy, archiving, onConfirm, onCancel }: Props) {
  return (
    <Modal labelledBy="archive-title" className="archive-dialog" onEscape={busy ? undefined : onCancel}>
      <h2 id="archive-title">Archive schedule?</h2>
      <p>This will stop future runs and retain the schedule&apos;s run history.</p>
      <div className="modal-actions">
        <button type="button" className="secondary-button" disabled={busy} onClick={onConfirm}>
          {archiving ? "Archiving…" : "Confirm archive"}
        </button>
        <button type="button" className="text-button" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
