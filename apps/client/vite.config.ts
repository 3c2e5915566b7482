import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Plugin, ResolvedConfig } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

const root = resolve(__dirname, "../..");
const profile = process.env.PROFILE ?? "development";
const settings = JSON.parse(readFileSync(resolve(root, "config/build-settings.json"), "utf8"))[profile];
if (!settings) throw new Error(`unknown build profile ${profile}`);

// The style sheet names the two variable fonts by their served paths; Vite takes them from the
// geist package and keeps those fixed names in the build.
const fonts = {
  "/fonts/Geist-Variable.woff2": resolve(root, "node_modules/geist/dist/fonts/geist-sans/Geist-Variable.woff2"),
  "/fonts/GeistMono-Variable.woff2": resolve(root, "node_modules/geist/dist/fonts/geist-mono/GeistMono-Variable.woff2"),
};

// A build that printed a warning fails once it has written everything, so a new warning is fixed
// where it starts instead of being read past (or taken for an error) by the next person.
function warningsFail(): Plugin {
  let config: ResolvedConfig | undefined;
  return {
    name: "corvanta:warnings-fail",
    apply: "build",
    configResolved(resolved) {
      config = resolved;
    },
    closeBundle: {
      order: "post",
      handler() {
        if (config?.logger.hasWarned) {
          throw new Error("the page build printed a warning (above); fix its cause instead of hiding it");
        }
      },
    },
  };
}

export default defineConfig({
  root: __dirname,
  plugins: [react(), warningsFail()],
  resolve: { alias: Object.entries(fonts).map(([find, replacement]) => ({ find, replacement })) },
  define: { __BUILD_SETTINGS__: JSON.stringify(settings) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".woff2")) ? "fonts/[name][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    // Worker threads instead of a process per worker: the same isolation of each file's modules,
    // at about a seventh less CPU on a two-core machine.
    pool: "threads",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // A busy two-core machine runs the whole shell's tests well past the default 5 s.
    testTimeout: 15_000,
  },
});
