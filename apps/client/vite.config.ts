import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

const root = resolve(__dirname, "../..");
const profile = process.env.PROFILE ?? "development";
const settings = JSON.parse(readFileSync(resolve(root, "config/build-settings.json"), "utf8"))[profile];
if (!settings) throw new Error(`unknown build profile ${profile}`);

// The two variable fonts come from the geist package under fixed names.
function fonts(): Plugin {
  const files = {
    "fonts/Geist-Variable.woff2": "node_modules/geist/dist/fonts/geist-sans/Geist-Variable.woff2",
    "fonts/GeistMono-Variable.woff2": "node_modules/geist/dist/fonts/geist-mono/GeistMono-Variable.woff2",
  };
  return {
    name: "corvanta-fonts",
    generateBundle() {
      for (const [fileName, from] of Object.entries(files)) {
        this.emitFile({ type: "asset", fileName, source: readFileSync(resolve(root, from)) });
      }
    },
  };
}

export default defineConfig({
  root: __dirname,
  plugins: [react(), fonts()],
  define: { __BUILD_SETTINGS__: JSON.stringify(settings) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: false,
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // A busy two-core machine runs the whole shell's tests well past the default 5 s.
    testTimeout: 15_000,
  },
});
