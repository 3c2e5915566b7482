import type { CloudClient } from "../cloud/CloudClient";
import { FilesPanel } from "../files/FilesPanel";

interface Props {
  client: CloudClient;
  sessionId: string;
  onClose: () => void;
}

/** The chosen task's files, in a drawer at the window's right edge above the page. */
export function LibraryDrawer({ client, sessionId, onClose }: Props) {
  return (
    <div className="library-drawer" data-session={sessionId}>
      <FilesPanel client={client} sessionId={sessionId} onClose={onClose} />
    </div>
  );
}
