import { memo, useMemo, type MouseEvent } from "react";
import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openExternal } from "../../cloud/external";
import { failureText } from "../../cloud/readers";
import { cx } from "../cx";
import styles from "./MarkdownView.module.css";
import { htmlAsText, workspaceLinks } from "./workspaceLinks";
import { parseWorkspacePath } from "./workspacePath";

interface Props {
  text: string;
  onFile?: (path: string) => void;
  onError?: (message: string) => void;
  /** How its host frames it (the profile preview's box). */
  className?: string;
}

const PLUGINS = [remarkGfm, workspaceLinks, htmlAsText];

/** Safe schemes only; workspace references keep their own forms so they stay clickable. */
export function transformUrl(url: string): string {
  return parseWorkspacePath(url) !== null ? url : defaultUrlTransform(url);
}

export const MarkdownView = memo(function MarkdownView({ text, onFile, onError, className }: Props) {
  const components = useMemo<Components>(
    () => ({
      a: ({ href = "", children }) => {
        const click = (event: MouseEvent<HTMLAnchorElement>) => {
          event.preventDefault();
          if (href === "") return;
          const path = parseWorkspacePath(href);
          if (path !== null && onFile) {
            onFile(path);
            return;
          }
          openExternal(href).catch((error: unknown) => onError?.(failureText(error, "This link could not be opened.")));
        };
        return (
          <a href={href} onClick={click}>
            {children}
          </a>
        );
      },
      img: ({ alt }) => <span className={styles.image}>{alt || "Image attachment"}</span>,
    }),
    [onFile, onError],
  );
  return (
    <div className={cx("markdown", styles.markdown, className)}>
      <Markdown remarkPlugins={PLUGINS} urlTransform={transformUrl} components={components}>
        {text}
      </Markdown>
    </div>
  );
});
