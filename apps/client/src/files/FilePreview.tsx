import { MarkdownView } from "../ui/markdown/MarkdownView";
import text from "../ui/text.module.css";
import styles from "./FilePreview.module.css";
import { lastSegment } from "./listing";
import type { FilesView } from "./useFilesView";

interface Props {
  path: string;
  view: FilesView;
  onFile: (path: string) => void;
  onError: (message: string) => void;
}

export function FilePreview({ path, view, onFile, onError }: Props) {
  if (view.notice !== "") return <p className={text.muted}>{view.notice}</p>;
  const { media } = view;
  if (media) {
    if (media.mediaType.startsWith("video/")) return <video className={styles.media} src={media.url} controls playsInline />;
    if (media.mediaType.startsWith("audio/")) return <audio className={styles.media} src={media.url} controls />;
    return <img className={styles.media} src={media.url} alt={lastSegment(path)} />;
  }
  if (path.endsWith(".md")) return <MarkdownView text={view.text} onFile={onFile} onError={onError} />;
  return <pre className={styles.text}>{view.text}</pre>;
}
