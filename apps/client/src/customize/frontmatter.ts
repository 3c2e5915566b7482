// Reading a SKILL.md: its name and description come from the YAML-style frontmatter, and the
// description falls back to the body's first paragraph.

const FRONTMATTER = /^---\r?\n(?:([\s\S]*?)\r?\n)?---(?:\r?\n|$)/;
const BLOCK_MARKERS = new Set([">", ">-", "|", "|-"]);
const DESCRIPTION_LIMIT = 280;

function split(text: string): { frontmatter: string; body: string } {
  const match = FRONTMATTER.exec(text);
  if (!match) return { frontmatter: "", body: text };
  return { frontmatter: match[1] ?? "", body: text.slice(match[0].length) };
}

function unquote(value: string): string {
  if (value.length >= 2) {
    const first = value[0];
    if ((first === '"' || first === "'") && value.endsWith(first)) return value.slice(1, -1);
  }
  return value;
}

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

/** The value of one frontmatter key: plain, quoted, or a folded (">") or literal ("|") block. */
export function frontmatterValue(text: string, key: string): string {
  const lines = split(text).frontmatter.split(/\r?\n/);
  const at = lines.findIndex((line) => line.startsWith(`${key}:`));
  if (at < 0) return "";
  const value = lines[at].slice(key.length + 1).trim();
  if (!BLOCK_MARKERS.has(value)) return unquote(value);
  const block: string[] = [];
  for (const line of lines.slice(at + 1)) {
    if (line.trim() !== "" && !/^\s/.test(line)) break;
    block.push(line.trim());
  }
  return value.startsWith(">") ? collapse(block.join(" ")) : block.join("\n").trim();
}

/** The frontmatter description, else the body's first paragraph of prose, cut to 280 characters. */
export function skillDescription(text: string): string {
  const described = collapse(frontmatterValue(text, "description"));
  if (described !== "") return described;
  const paragraphs = split(text).body.split(/\r?\n[ \t]*(?=\r?\n)/);
  const first = paragraphs
    .map((paragraph) => paragraph.trim())
    .find((paragraph) => paragraph !== "" && !paragraph.startsWith("#") && !paragraph.startsWith("```"));
  return collapse(first ?? "").slice(0, DESCRIPTION_LIMIT);
}
