import { X } from "lucide-react";
import type { CloudClient } from "../cloud/CloudClient";

interface Props {
  client: CloudClient;
  sessionId: string;
  onClose: () => void;
}

/** The chosen task's files, in a drawer at the window's right edge above the page. */
export function LibraryDrawer({ sessionId, onClose }: Props) {
  return (
    <aside className="library-drawer" aria-label="Task files" data-session={sessionId}>
      <div className="library-drawer-head">
        <h2>Files</h2>
        <button type="button" className="icon-button" aria-label="Close" onClick={onClose}>
          <X aria-hidden="true" size={16} />
        </button>
      </div>
    </aside>
  );
}
