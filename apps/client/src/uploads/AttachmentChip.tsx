import { FileText, X } from "lucide-react";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import styles from "./AttachmentChip.module.css";
import type { AttachmentItem } from "./attachmentItems";

function statusOf(item: AttachmentItem): string {
  if (item.error !== undefined) return item.error;
  if (item.descriptor) return "Ready";
  return item.progress > 0 ? `${item.progress}%` : "Uploading…";
}

export function AttachmentChip({ item, onRemove }: { item: AttachmentItem; onRemove: () => void }) {
  const uploading = item.error === undefined && !item.descriptor;
  return (
    <li className={cx(styles.chip, item.error !== undefined && styles.failed)}>
      <FileText aria-hidden="true" size={14} />
      <span className={styles.name}>{item.name}</span>
      <span className={styles.status} data-testid="attachment-status" role={item.error !== undefined ? "alert" : undefined}>
        {statusOf(item)}
      </span>
      {uploading ? (
        <progress className={styles.progress} max={100} value={item.progress} aria-label={`Uploading ${item.name}`} />
      ) : null}
      <Button variant="icon" className={styles.remove} aria-label={`Remove ${item.name}`} onClick={onRemove}>
        <X aria-hidden="true" size={13} />
      </Button>
    </li>
  );
}
