#!/usr/bin/env bash
# Runs every benchmark once, each inside a virtual display and a private session; each prints its
# own ratios.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
for bench in "$build"/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  # The look bench needs a desktop: a window manager and the accessibility bus.
  desktop=
  [ "$(basename "$bench")" = look_bench ] && desktop=--desktop
  CORVANTA_BIN_DIR=$build/bin CORVANTA_TEST_HELPER_DIR=$build/tests/standin CORVANTA_HELPER_DIR=$build/bin \
    HELPER_FIXTURES_DIR=$build/helper-fixtures \
    bash "$root/cmake/gui-env.sh" $desktop "$bench" 2>/dev/null
done
echo "== page_bench"
CORVANTA_BIN_DIR=$build/bin bash "$root/cmake/gui-env.sh" npx --prefix "$root" tsx "$root/bench/page_bench.ts" 2>/dev/null
