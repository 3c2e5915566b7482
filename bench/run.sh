#!/usr/bin/env bash
# Runs every benchmark once, each inside a virtual display and a private session; each prints its
# own ratios. A table at the end gives every road with a goal, its figure and whether it meets
# the goal; a bench that failed or printed no figure shows as missing. Exits 1 when a bench
# failed, never for a figure that missed its goal (figures move with the machine's load).
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores" | tee -a "$log"
for bench in "$build"/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")" | tee -a "$log"
  # The look bench needs a desktop: a window manager and the accessibility bus.
  desktop=
  [ "$(basename "$bench")" = look_bench ] && desktop=--desktop
  CORVANTA_BIN_DIR=$build/bin CORVANTA_TEST_HELPER_DIR=$build/tests/standin CORVANTA_HELPER_DIR=$build/bin \
    HELPER_FIXTURES_DIR=$build/helper-fixtures \
    bash "$root/cmake/gui-env.sh" $desktop "$bench" 2>/dev/null | tee -a "$log" ||
    { echo "$(basename "$bench") failed" | tee -a "$log"; failed=1; }
done
echo "== page_bench" | tee -a "$log"
CORVANTA_BIN_DIR=$build/bin bash "$root/cmake/gui-env.sh" npx --prefix "$root" tsx "$root/bench/page_bench.ts" 2>/dev/null |
  tee -a "$log" || { echo "page_bench failed" | tee -a "$log"; failed=1; }

echo
bash "$root/bench/summary.sh" "$log"
exit "$failed"
