import { describe, expect, it } from "vitest";
import { frontmatterValue, skillDescription } from "./frontmatter";

describe("frontmatterValue", () => {
  it.each([
    ["a plain value", "---\nname: release-notes\n---\n", "release-notes"],
    ["single quotes", "---\nname: 'release-notes'\n---\n", "release-notes"],
    ["double quotes", '---\nname: "Release notes"\n---\n', "Release notes"],
    ["unmatched quotes", "---\nname: 'release\"\n---\n", "'release\""],
    ["a lone quote", "---\nname: '\n---\n", "'"],
    ["CRLF line ends", "---\r\nname: crlf-skill\r\ndescription: x\r\n---\r\nBody", "crlf-skill"],
    ["a closing line at the end", "---\nname: last\n---", "last"],
    ["the first of two keys", "---\nname: one\nname: two\n---\n", "one"],
    ["a longer key with the same start", "---\nnames: many\n---\n", ""],
    ["no frontmatter", "name: loose\n", ""],
    ["frontmatter not at the start", "\n---\nname: late\n---\n", ""],
    ["an unclosed frontmatter", "---\nname: open\n", ""],
    ["a key in the body only", "---\ntitle: x\n---\nname: body\n", ""],
  ])("reads %s", (_, text, expected) => {
    expect(frontmatterValue(text, "name")).toBe(expected);
  });

  it.each([
    ["folded", ">", "  Writes the\n  release notes\n  of a sprint.\nname: x", "Writes the release notes of a sprint."],
    ["folded without the final break", ">-", "  Two\n  lines", "Two lines"],
    ["literal", "|", "  First line\n  Second line\n\nname: x", "First line\nSecond line"],
    ["literal without the final break", "|-", "  One\n  Two", "One\nTwo"],
    ["folded with a blank line inside", ">", "  One\n\n  Two   words", "One Two words"],
    ["folded with CRLF", ">", "  One\r\n  Two\r\nname: x", "One Two"],
  ])("reads a %s block", (_, marker, block, expected) => {
    const text = `---\ndescription: ${marker}\n${block}\n---\nBody`;
    expect(frontmatterValue(text, "description")).toBe(expected);
  });

  it("stops a block at the first unindented line", () => {
    expect(frontmatterValue("---\ndescription: >\n  indented\nnext: y\n  more\n---\n", "description")).toBe("indented");
  });
});

describe("skillDescription", () => {
  it.each([
    ["the frontmatter description with its runs collapsed", "---\nname: a\ndescription: Sums  up\tthings.\n---\n# Title\n\nBody.", "Sums up things."],
    ["the first prose paragraph after a heading", "---\nname: a\n---\n# Title\n\nWrites release notes.\n\nMore.", "Writes release notes."],
    ["a paragraph after a code fence", "```\ncode\n```\n\nAfter   the\nfence.", "After the fence."],
    ["the body without frontmatter, CRLF", "# H\r\n\r\nFirst.\r\n\r\nSecond.", "First."],
    ["nothing when the body has only headings", "---\nname: a\n---\n# One\n\n## Two\n", ""],
  ])("takes %s", (_, text, expected) => {
    expect(skillDescription(text)).toBe(expected);
  });

  it("cuts a body paragraph to 280 characters but not the frontmatter description", () => {
    const long = "word ".repeat(100).trim();
    expect(skillDescription(`---\nname: a\n---\n${long}`)).toBe(long.slice(0, 280));
    expect(skillDescription(`---\nname: a\ndescription: ${long}\n---\n`)).toBe(long);
  });
});
