#!/usr/bin/env bash
# Starts the cloud stand-in and the client built with the development profile.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
npx --prefix "$root" tsx "$root/dev/cloud/src/main.ts" &
cloud=$!
trap 'kill $cloud 2>/dev/null || true' EXIT
"$build/bin/corvanta"
