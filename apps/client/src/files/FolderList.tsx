import { File, Folder } from "lucide-react";
import { sizeLabel, type WorkspaceFileEntry } from "./listing";

interface Props {
  folder: string;
  entries: WorkspaceFileEntry[];
  error: string;
  onOpen: (entry: WorkspaceFileEntry) => void;
}

export function FolderList({ folder, entries, error, onOpen }: Props) {
  return (
    <div className="files-folder">
      <p className="files-folder-path">{folder === "." ? "All workspace files" : folder}</p>
      {entries.length === 0 && error === "" ? <p className="muted">Files created by this task will appear here.</p> : null}
      {entries.map((entry) => (
        <button key={entry.id} type="button" className="files-row" onClick={() => onOpen(entry)}>
          {entry.kind === "directory" ? <Folder aria-hidden="true" size={16} /> : <File aria-hidden="true" size={16} />}
          <span className="files-row-lines">
            <span className="files-row-name">{entry.name}</span>
            <span className="files-row-size muted">{sizeLabel(entry)}</span>
          </span>
        </button>
      ))}
    </div>
  );
}
