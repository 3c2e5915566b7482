import { describe, expect, it } from "vitest";
import { parseWorkspacePath } from "./workspacePath";

describe("parseWorkspacePath", () => {
  it.each([
    ["sandbox:/workspace/reports/plan.md", "reports/plan.md"],
    ["SANDBOX:///mnt/data/chart.png", "chart.png"],
    ["computer://mnt/user-data/outputs/deck.pptx", "deck.pptx"],
    ["/workspace/notes/a.txt", "notes/a.txt"],
    ["/mnt/data/x.csv", "x.csv"],
    ["/mnt/user-data/outputs/y.pdf", "y.pdf"],
    ["FILE:///workspace/z.json", "z.json"],
    ["./docs/read%20me.md", "docs/read me.md"],
    ["docs/summary.md", "docs/summary.md"],
  ])("accepts %s as %s", (reference, path) => {
    expect(parseWorkspacePath(reference)).toBe(path);
  });

  it.each([
    ["a scheme without a slash", "sandbox:notes.md"],
    ["a web address", "https://example.com/a.md"],
    ["an absolute path elsewhere", "/etc/passwd.txt"],
    ["a fragment", "#top.md"],
    ["no extension", "/workspace/README"],
    ["a parent segment", "/workspace/../secret.txt"],
    ["an empty segment", "/workspace/a//b.txt"],
    ["an encoded percent sign", "/workspace/a%2525b.txt"],
    ["a broken escape", "/workspace/a%zz.txt"],
    ["a backslash", "/workspace/a\\b.txt"],
    ["a control character", "/workspace/a%0Ab.txt"],
    ["a query", "notes.md?x=1"],
    ["a trailing dot", "/workspace/file."],
    ["a path that is too long", `/workspace/${"a".repeat(4097)}.md`],
  ])("refuses %s", (_name, reference) => {
    expect(parseWorkspacePath(reference)).toBeNull();
  });
});
