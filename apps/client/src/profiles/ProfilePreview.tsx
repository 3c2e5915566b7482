import { memo, type MouseEvent } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openExternal } from "../cloud/external";

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

/** Raw HTML in a profile is shown as the text it is, never rendered. */
function htmlAsText() {
  const walk = (node: MdNode) => {
    if (node.type === "html") node.type = "text";
    node.children?.forEach(walk);
  };
  return walk;
}

function isWebAddress(href: string): boolean {
  try {
    const url = new URL(href);
    return url.protocol === "https:" || url.protocol === "http:";
  } catch {
    return false;
  }
}

const COMPONENTS: Components = {
  a: ({ href = "", children }) => {
    const click = (event: MouseEvent<HTMLAnchorElement>) => {
      event.preventDefault();
      if (isWebAddress(href)) openExternal(href).catch(() => undefined);
    };
    return (
      <a href={href} onClick={click}>
        {children}
      </a>
    );
  },
  img: ({ alt }) => <span className="muted">{alt || "Image"}</span>,
};

const PLUGINS = [remarkGfm, htmlAsText];

/** The Markdown of a profile as the agents will read it. */
export const ProfilePreview = memo(function ProfilePreview({ text }: { text: string }) {
  return (
    <div className="markdown">
      <Markdown remarkPlugins={PLUGINS} components={COMPONENTS}>
        {text}
      </Markdown>
    </div>
  );
});
