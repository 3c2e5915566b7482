import { describe, expect, it } from "vitest";
import { parseFileListing, parentFolder, sizeLabel } from "./listing";

describe("parseFileListing", () => {
  it.each([{}, { entries: {} }, null, []])("refuses %o", (reply) => {
    expect(() => parseFileListing(reply)).toThrow("The workspace returned an invalid file listing.");
  });

  it("cleans paths and drops rows outside the workspace", () => {
    const rows = parseFileListing({
      entries: [
        { path: "/workspace/reports/q1.md", sizeBytes: 10, mediaType: "text/markdown" },
        { path: "./charts", kind: "directory", name: "Charts" },
        { path: "/etc/passwd" },
        { path: "a//b.txt" },
        { path: "a/../b.txt" },
        { path: "a\\b.txt" },
        { path: "bad\u0001.txt" },
        { path: 7 },
        "junk",
      ],
    });
    expect(rows).toEqual([
      { id: "reports/q1.md", path: "reports/q1.md", name: "q1.md", kind: "file", mediaType: "text/markdown", sizeBytes: 10 },
      { id: "charts", path: "charts", name: "Charts", kind: "directory" },
    ]);
  });

  it.each([
    [1, "1 KB"],
    [2048, "2 KB"],
    [2049, "3 KB"],
    [undefined, "File"],
  ])("shows %s bytes as %s", (sizeBytes, label) => {
    expect(sizeLabel({ id: "a", path: "a", name: "a", kind: "file", sizeBytes })).toBe(label);
  });

  it.each([
    ["a/b/c", "a/b"],
    ["a", "."],
  ])("goes from %s up to %s", (folder, parent) => {
    expect(parentFolder(folder)).toBe(parent);
  });
});
