// The page: the main module's Brotli size as the asset store keeps it, against its 145,820-byte
// budget and the target of 0.85 of it, and the time from the start of the page's load to the first
// paint of the home screen in the real client (median of several launches). Prints; asserts nothing.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { startClient } from "../apps/client/e2e/driver";

const BUDGET = 145_820;
// The main module holds the shell and the start screen; every other screen loads on first visit.
const TARGET = 123_900;
const RUNS = 5;
const dist = join(import.meta.dirname, "../apps/client/dist");

function mainModule(): string {
  const index = readFileSync(join(dist, "index.html"), "utf8");
  const src = /<script[^>]*type="module"[^>]*src="([^"]+)"/.exec(index)?.[1];
  if (!src) throw new Error("index.html names no module script");
  return src;
}

// The asset store compresses at the highest quality with the default window.
function storedSize(path: string): { stored: number; served: number } {
  const bytes = readFileSync(join(dist, path));
  const stored = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY, [constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;
  return { stored, served: bytes.length };
}

interface Timing {
  firstPaint: number | null;
  loadEvent: number;
  home: boolean;
}

async function launch(): Promise<Timing> {
  const client = await startClient();
  try {
    return await client.execute<Timing>(
      `const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")
         ?? performance.getEntriesByType("paint")[0];
       const navigation = performance.getEntriesByType("navigation")[0];
       return { firstPaint: paint ? paint.startTime : null, loadEvent: navigation ? navigation.loadEventEnd : -1,
                home: document.querySelector("h1")?.textContent === "What can I grow for you?" };`,
    );
  } finally {
    await client.close();
  }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const module = mainModule();
const { stored, served } = storedSize(module);
console.log(
  `main module ${module}: ${stored} bytes stored (${served} served), budget ${BUDGET}, ratio ${(stored / BUDGET).toFixed(3)} (target ${TARGET}, ${(TARGET / BUDGET).toFixed(2)})`,
);

const timings: Timing[] = [];
for (let i = 0; i < RUNS; i++) timings.push(await launch());
const painted = timings.filter((t) => t.firstPaint !== null && t.home);
if (painted.length === 0) {
  console.log("home screen first paint: not reported by this web view");
} else {
  const paint = median(painted.map((t) => t.firstPaint!));
  const load = median(painted.map((t) => t.loadEvent));
  const afterLoad = median(painted.map((t) => t.firstPaint! - t.loadEvent));
  console.log(
    `home screen first painted ${paint.toFixed(0)} ms after the page's load began, ${afterLoad.toFixed(0)} ms after its load event (load event at ${load.toFixed(0)} ms; median of ${painted.length} launches)`,
  );
}
