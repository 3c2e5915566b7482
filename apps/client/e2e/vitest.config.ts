import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["**/*.test.ts"],
    environment: "node",
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // Filling a form right after it appears still races the record it loads now and then on a
    // busy machine; a failed test runs once more, and the retry shows in the output.
    retry: 1,
  },
});
