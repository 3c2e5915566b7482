import { FileText, X } from "lucide-react";
import type { AttachmentItem } from "./attachmentItems";

function statusOf(item: AttachmentItem): string {
  if (item.error !== undefined) return item.error;
  if (item.descriptor) return "Ready";
  return item.progress > 0 ? `${item.progress}%` : "Uploading…";
}

export function AttachmentChip({ item, onRemove }: { item: AttachmentItem; onRemove: () => void }) {
  const uploading = item.error === undefined && !item.descriptor;
  return (
    <li className={`attachment-chip${item.error !== undefined ? " attachment-failed" : ""}`}>
      <FileText aria-hidden="true" size={14} />
      <span className="attachment-name">{item.name}</span>
      <span className="attachment-status" role={item.error !== undefined ? "alert" : undefined}>
        {statusOf(item)}
      </span>
      {uploading ? (
        <progress className="attachment-progress" max={100} value={item.progress} aria-label={`Uploading ${item.name}`} />
      ) : null}
      <button type="button" className="icon-button attachment-remove" aria-label={`Remove ${item.name}`} onClick={onRemove}>
        <X aria-hidden="true" size={13} />
      </button>
    </li>
  );
}
