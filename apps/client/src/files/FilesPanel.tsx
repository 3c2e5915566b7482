import { ArrowLeft, Download, RefreshCw, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { Notice } from "../ui/Notice";
import text from "../ui/text.module.css";
import { FilePreview } from "./FilePreview";
import styles from "./FilesPanel.module.css";
import { FolderList } from "./FolderList";
import { lastSegment, parentFolder, type WorkspaceFileEntry } from "./listing";
import { useDownload } from "./useDownload";
import { useFilesView } from "./useFilesView";

interface Props {
  client: CloudClient;
  sessionId: string;
  initialPath?: string;
  onClose: () => void;
  /** Places the panel in its host. */
  className?: string;
}

/** The task's workspace: browse its folders, preview a file, download any file. */
export function FilesPanel({ client, sessionId, initialPath, onClose, className }: Props) {
  const [folder, setFolder] = useState(".");
  const [selected, setSelected] = useState(initialPath ?? "");
  const [reload, setReload] = useState(0);
  const { view, setError } = useFilesView(client, sessionId, folder, selected, reload);
  const download = useDownload(client, sessionId);
  const panel = useRef<HTMLElement>(null);

  useEffect(() => panel.current?.focus(), []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      onClose();
    }
  };
  const back = () => (selected !== "" ? setSelected("") : setFolder(parentFolder(folder)));
  const open = (entry: WorkspaceFileEntry) => (entry.kind === "directory" ? setFolder(entry.path) : setSelected(entry.path));
  const refresh = () => setReload((count) => count + 1);

  return (
    <aside
      className={cx(styles.panel, className)}
      aria-label="Workspace files"
      tabIndex={-1}
      ref={panel}
      onKeyDown={onKeyDown}
    >
      <header className={styles.header}>
        <h2>{selected !== "" ? lastSegment(selected) : "Workspace files"}</h2>
        <Button variant="icon" aria-label="Close files" onClick={onClose}>
          <X aria-hidden="true" size={16} />
        </Button>
      </header>
      <div className={styles.tools}>
        <Button disabled={selected === "" && folder === "."} onClick={back}>
          <ArrowLeft aria-hidden="true" size={16} />
          Back
        </Button>
        <Button variant="icon" aria-label="Refresh files" onClick={refresh}>
          <RefreshCw aria-hidden="true" size={16} />
        </Button>
      </div>
      {selected !== "" ? (
        <div className={styles.tools}>
          <Button disabled={download.downloading} onClick={() => void download.start(selected)}>
            <Download aria-hidden="true" size={16} />
            Download
          </Button>
          {download.downloading ? <Button onClick={download.cancel}>Cancel download</Button> : null}
        </div>
      ) : null}
      {download.status !== "" ? (
        <p className={styles.status} role="status">
          {download.status}
        </p>
      ) : null}
      <Notice message={view.error} onRetry={refresh} className={styles.notice} />
      <div className={styles.body}>
        {view.loading ? (
          <p className={text.muted}>Loading files…</p>
        ) : selected !== "" ? (
          <FilePreview path={selected} view={view} onFile={setSelected} onError={setError} />
        ) : (
          <FolderList folder={folder} entries={view.entries} error={view.error} onOpen={open} />
        )}
      </div>
    </aside>
  );
}
