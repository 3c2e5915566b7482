import { ArrowLeft, Download, RefreshCw, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { Notice } from "../ui/Notice";
import { FilePreview } from "./FilePreview";
import { FolderList } from "./FolderList";
import { lastSegment, parentFolder, type WorkspaceFileEntry } from "./listing";
import { useDownload } from "./useDownload";
import { useFilesView } from "./useFilesView";
import "./files.css";

interface Props {
  client: CloudClient;
  sessionId: string;
  initialPath?: string;
  onClose: () => void;
}

/** The task's workspace: browse its folders, preview a file, download any file. */
export function FilesPanel({ client, sessionId, initialPath, onClose }: Props) {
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
    <aside className="files-panel" aria-label="Workspace files" tabIndex={-1} ref={panel} onKeyDown={onKeyDown}>
      <header className="files-header">
        <h2>{selected !== "" ? lastSegment(selected) : "Workspace files"}</h2>
        <button type="button" className="icon-button" aria-label="Close files" onClick={onClose}>
          <X aria-hidden="true" size={16} />
        </button>
      </header>
      <div className="files-tools">
        <button type="button" className="text-button" disabled={selected === "" && folder === "."} onClick={back}>
          <ArrowLeft aria-hidden="true" size={16} />
          Back
        </button>
        <button type="button" className="icon-button" aria-label="Refresh files" onClick={refresh}>
          <RefreshCw aria-hidden="true" size={16} />
        </button>
      </div>
      {selected !== "" ? (
        <div className="files-tools">
          <button type="button" className="text-button" disabled={download.downloading} onClick={() => void download.start(selected)}>
            <Download aria-hidden="true" size={16} />
            Download
          </button>
          {download.downloading ? (
            <button type="button" className="text-button" onClick={download.cancel}>
              Cancel download
            </button>
          ) : null}
        </div>
      ) : null}
      {download.status !== "" ? (
        <p className="files-status" role="status">
          {download.status}
        </p>
      ) : null}
      <Notice message={view.error} onRetry={refresh} />
      <div className="files-body">
        {view.loading ? (
          <p className="muted">Loading files…</p>
        ) : selected !== "" ? (
          <FilePreview path={selected} view={view} onFile={setSelected} onError={setError} />
        ) : (
          <FolderList folder={folder} entries={view.entries} error={view.error} onOpen={open} />
        )}
      </div>
    </aside>
  );
}
