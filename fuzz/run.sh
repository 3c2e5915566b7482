#!/usr/bin/env bash
# Runs every fuzz target for SECONDS from its committed seeds in fuzz/corpus/<name>/, with the
# dictionary fuzz/<name>.dict when there is one.
# With "grow", what a run discovers is kept in BUILD/corpus/<name> for the next run; otherwise
# each run starts from the seeds alone. A crash leaves its input in BUILD/artifacts/ and fails.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR SECONDS [grow]}" && pwd)
seconds=${2:?usage: run.sh BUILD_DIR SECONDS [grow]}
mode=${3:-smoke}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0 passed=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds=$root/fuzz/corpus/${name%_fuzz}
  if [ "$mode" = grow ]; then work=$build/corpus/$name; else work=$scratch/$name; fi
  mkdir -p "$work"
  dictionary=()
  if [ -f "$root/fuzz/${name%_fuzz}.dict" ]; then dictionary=(-dict="$root/fuzz/${name%_fuzz}.dict"); fi
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=40000 "${dictionary[@]}" \
      -print_final_stats=0 -artifact_prefix="$build/artifacts/$name-" "$work" "$seeds" \
      >"$scratch/$name.log" 2>&1; then
    # libFuzzer's last line; the "#N" status lines are no use here, as the recommended dictionary
    # it prints after them may hold "#" too.
    echo "fuzz $name: $(grep -Eo '^Done [0-9]+ runs' "$scratch/$name.log" | grep -Eo '[0-9]+') runs, no finding"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED"; tail -60 "$scratch/$name.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
