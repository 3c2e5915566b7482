import { Button } from "../ui/Button";
import { Modal, ModalActions } from "../ui/Modal";

interface Props {
  busy: boolean;
  archiving: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ArchiveDialog({ busy, archiving, onConfirm, onCancel }: Props) {
  return (
    <Modal title="Archive schedule?" focusDialog escapeCloses={!busy} onClose={onCancel}>
      <p>This will stop future runs and retain the schedule&apos;s run history.</p>
      <ModalActions>
        <Button variant="secondary" disabled={busy} onClick={onConfirm}>
          {archiving ? "Archiving…" : "Confirm archive"}
        </Button>
        <Button disabled={busy} onClick={onCancel}>
          Cancel
        </Button>
      </ModalActions>
    </Modal>
  );
}
