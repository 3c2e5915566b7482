// The page's folders import one way only: a folder never imports one that imports it back,
// directly or around a circle. Test files and test helpers are left out.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, normalize, relative, sep } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = join(import.meta.dirname, "..");
const IMPORT = /(?:^|\s)(?:import|export)\s[^;]*?from\s+["'](\.[^"']+)["']|import\(\s*["'](\.[^"']+)["']\s*\)/g;

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !/^testing\.tsx?$/.test(name) ? [path] : [];
  });
}

const folderOf = (path: string) => relative(SRC, path).split(sep)[0];

/** Folder to the folders its modules import. */
function folderGraph(): Map<string, Set<string>> {
  const graph = new Map<string, Set<string>>();
  for (const file of sources(SRC)) {
    const from = folderOf(file);
    if (from === "test") continue;
    for (const match of readFileSync(file, "utf8").matchAll(IMPORT)) {
      const to = folderOf(normalize(join(dirname(file), match[1] ?? match[2])));
      if (to !== from && !to.includes(".")) graph.set(from, (graph.get(from) ?? new Set()).add(to));
    }
  }
  return graph;
}

/** Every circle of folders, each as the path that closes it. */
function circles(graph: Map<string, Set<string>>): string[] {
  const found: string[] = [];
  const visit = (folder: string, path: string[]) => {
    for (const next of graph.get(folder) ?? []) {
      if (next === path[0]) found.push([...path, next].join(" → "));
      else if (!path.includes(next) && next > path[0]) visit(next, [...path, next]);
    }
  };
  for (const folder of graph.keys()) visit(folder, [folder]);
  return found;
}

describe("the page's folders", () => {
  it("import one way only", () => {
    const graph = folderGraph();
    expect(graph.get("shell")?.has("ui")).toBe(true);
    expect(circles(graph)).toEqual([]);
  });

  it("find a circle when there is one", () => {
    const graph = new Map([
      ["ui", new Set(["cloud"])],
      ["cloud", new Set(["tasks"])],
      ["tasks", new Set(["ui"])],
    ]);
    expect(circles(graph)).toEqual(["cloud → tasks → ui → cloud"]);
  });
});
