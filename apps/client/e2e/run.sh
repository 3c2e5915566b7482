#!/usr/bin/env bash
# End-to-end tests: WebKitWebDriver drives the real executable against the cloud stand-in.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/../../.." && pwd)
tests=$(ls "$root"/apps/client/e2e/*.test.ts 2>/dev/null || true)
if [ -z "$tests" ]; then echo "e2e: no end-to-end tests yet"; exit 0; fi
export CORVANTA_BIN_DIR=$(cd "$build" && pwd)/bin
export HELPER_FIXTURES_DIR=$(cd "$build" && pwd)/helper-fixtures
# The clients started here find the helper stand-in there, a development build's test-only folder.
export CORVANTA_TEST_HELPER_DIR=$(cd "$build" && pwd)/tests/standin
# The cloud stand-in listens on the fixed ports of the development build, so runs on one
# machine take turns.
exec flock "${TMPDIR:-/tmp}/corvanta-e2e.lock" bash "$root/cmake/gui-env.sh" npx --prefix "$root" vitest run --root "$root/apps/client/e2e" --config "$root/apps/client/e2e/vitest.config.ts"
