import { File, Folder } from "lucide-react";
import text from "../ui/text.module.css";
import styles from "./FolderList.module.css";
import { sizeLabel, type WorkspaceFileEntry } from "./listing";

interface Props {
  folder: string;
  entries: WorkspaceFileEntry[];
  error: string;
  onOpen: (entry: WorkspaceFileEntry) => void;
}

export function FolderList({ folder, entries, error, onOpen }: Props) {
  return (
    <div className={styles.folder}>
      <p className={styles.path}>{folder === "." ? "All workspace files" : folder}</p>
      {entries.length === 0 && error === "" ? <p className={text.muted}>Files created by this task will appear here.</p> : null}
      {entries.map((entry) => (
        <button key={entry.id} type="button" className={styles.row} onClick={() => onOpen(entry)}>
          {entry.kind === "directory" ? <Folder aria-hidden="true" size={16} /> : <File aria-hidden="true" size={16} />}
          <span className={styles.lines}>
            <span className={styles.name}>{entry.name}</span>
            <span className={styles.size}>{sizeLabel(entry)}</span>
          </span>
        </button>
      ))}
    </div>
  );
}
