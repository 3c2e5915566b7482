import type { CloudClient } from "../cloud/CloudClient";
import { FilesPanel } from "../files/FilesPanel";
import styles from "./LibraryDrawer.module.css";

interface Props {
  client: CloudClient;
  sessionId: string;
  onClose: () => void;
}

/** The chosen task's files, in a drawer at the window's right edge above the page. */
export function LibraryDrawer({ client, sessionId, onClose }: Props) {
  return (
    <div className={styles.drawer} data-session={sessionId} data-testid="library-drawer">
      <FilesPanel client={client} sessionId={sessionId} onClose={onClose} className={styles.panel} />
    </div>
  );
}
