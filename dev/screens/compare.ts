// Compares two folders written by shoot.ts: for each screen, the elements that moved, changed
// size or are drawn differently, and those only one build shows.
//
//   npx tsx dev/screens/compare.ts BEFORE_DIR AFTER_DIR [SCREEN]
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

interface Element {
  key: string;
  box: number[];
  style: Record<string, string>;
}

const [before, after, only] = process.argv.slice(2);
if (!before || !after) throw new Error("usage: compare.ts BEFORE_DIR AFTER_DIR [SCREEN]");

const read = (dir: string, file: string) => new Map((JSON.parse(readFileSync(join(dir, file), "utf8")) as Element[]).map((e) => [e.key, e]));

for (const file of readdirSync(after).filter((name) => name.endsWith(".json")).sort()) {
  if (only && file !== `${only}.json`) continue;
  const was = read(before, file);
  const now = read(after, file);
  const lines: string[] = [];
  for (const [key, element] of now) {
    const old = was.get(key);
    if (!old) {
      lines.push(`  + ${key} ${element.box.join(",")}`);
      continue;
    }
    if (old.box.join() !== element.box.join()) lines.push(`  ~ ${key} box ${old.box.join(",")} -> ${element.box.join(",")}`);
    for (const [name, value] of Object.entries(element.style)) {
      if (old.style[name] !== value) lines.push(`  ~ ${key} ${name}: ${old.style[name]} -> ${value}`);
    }
  }
  for (const key of was.keys()) if (!now.has(key)) lines.push(`  - ${key} ${was.get(key)!.box.join(",")}`);
  if (lines.length > 0) console.log(`${file.replace(/\.json$/, "")}\n${lines.join("\n")}`);
}
