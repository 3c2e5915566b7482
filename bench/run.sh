#!/usr/bin/env bash
# Runs every benchmark once; each prints its own ratios.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
for bench in "$build"/bench/*; do [ -x "$bench" ] && "$bench"; done
