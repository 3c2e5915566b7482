// A tree plugin of the Markdown renderer: workspace file references in text and inline code
// become links, which the view then opens in the files panel.
import { hasWorkspacePrefix, parseWorkspacePath, WORKSPACE_PREFIX } from "./workspacePath";

interface MdNode {
  type: string;
  value?: string;
  url?: string;
  children?: MdNode[];
}

const LEFT_ALONE: ReadonlySet<string> = new Set(["link", "code", "linkReference"]);
const RUN = new RegExp(`${WORKSPACE_PREFIX}[^\\s<>\`'"\\[\\]]*`, "gi");

function trimRun(run: string): string {
  let trimmed = run.replace(/[.,;!]+$/, "");
  const count = (text: string, char: string) => text.split(char).length - 1;
  while (trimmed.endsWith(")") && count(trimmed, ")") > count(trimmed, "(")) trimmed = trimmed.slice(0, -1);
  return trimmed;
}

const text = (value: string): MdNode => ({ type: "text", value });
const link = (url: string, child: MdNode): MdNode => ({ type: "link", url, children: [child] });

function splitText(node: MdNode): MdNode[] {
  const value = node.value ?? "";
  const pieces: MdNode[] = [];
  let consumed = 0;
  RUN.lastIndex = 0;
  for (let match = RUN.exec(value); match !== null; match = RUN.exec(value)) {
    const run = trimRun(match[0]);
    if (run === "" || parseWorkspacePath(run) === null) continue;
    if (match.index > consumed) pieces.push(text(value.slice(consumed, match.index)));
    pieces.push(link(run, text(run)));
    consumed = match.index + run.length;
    RUN.lastIndex = consumed;
  }
  if (pieces.length === 0) return [node];
  if (consumed < value.length) pieces.push(text(value.slice(consumed)));
  return pieces;
}

function walk(node: MdNode): void {
  if (!node.children || LEFT_ALONE.has(node.type)) return;
  const children: MdNode[] = [];
  for (const child of node.children) {
    if (child.type === "inlineCode" && hasWorkspacePrefix(child.value ?? "") && parseWorkspacePath(child.value ?? "")) {
      children.push(link(child.value ?? "", child));
    } else if (child.type === "text") {
      children.push(...splitText(child));
    } else {
      walk(child);
      children.push(child);
    }
  }
  node.children = children;
}

export function workspaceLinks() {
  return (tree: MdNode) => walk(tree);
}

const BLOCK_PARENTS: ReadonlySet<string> = new Set(["root", "blockquote", "listItem"]);

function literalHtml(node: MdNode): void {
  if (!node.children) return;
  node.children = node.children.map((child) => {
    if (child.type !== "html") {
      literalHtml(child);
      return child;
    }
    const literal = text(child.value ?? "");
    return BLOCK_PARENTS.has(node.type) ? { type: "paragraph", children: [literal] } : literal;
  });
}

/** Raw HTML from the cloud is shown as the text it is, never rendered. */
export function htmlAsText() {
  return (tree: MdNode) => literalHtml(tree);
}
