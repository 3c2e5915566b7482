#!/usr/bin/env bash
# Starts the cloud stand-in, waits until it serves, then runs the client built with the development
# profile in the foreground. However the client ends (its window closed, Ctrl-C, a crash), the
# stand-in ends with it, every process of it.
set -euo pipefail
build=$(realpath "${1:?usage: run.sh BUILD_DIR}")
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
ready=$(mktemp)
cloud=

stop_cloud() {
  [ -n "$cloud" ] || return 0
  # The stand-in leads a process group of its own; a polite end first, then a certain one.
  kill -TERM -- "-$cloud" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 -- "-$cloud" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$cloud" 2>/dev/null || true
  wait "$cloud" 2>/dev/null || true
  cloud=
}
# Ended by a signal, the script ends by the same signal once the stand-in is gone, so make
# reports an interrupt (as for any Ctrl-C) rather than a failed command.
end_by() {
  stop_cloud
  rm -f "$ready"
  trap - "$1" EXIT
  kill -"$1" $$
}
trap 'stop_cloud; rm -f "$ready"' EXIT
trap 'end_by INT' INT
trap 'end_by TERM' TERM
trap 'end_by HUP' HUP

# Its own session keeps Ctrl-C away from it, so it ends only when this script ends it, or when it
# sees this script gone (killed outright, with no chance to end it).
CORVANTA_CLOUD_PARENT_PID=$$ setsid node --import tsx "$root/dev/cloud/src/main.ts" >"$ready" &
cloud=$!
# The stand-in's first line names what it serves; a stand-in that exits first could not start.
until [ -s "$ready" ]; do
  if ! kill -0 "$cloud" 2>/dev/null; then
    wait "$cloud" || true
    cloud=
    echo "run: the cloud stand-in did not start; see its message above." >&2
    for port in "${CORVANTA_CLOUD_HTTP_PORT:-8787}" "${CORVANTA_CLOUD_HTTPS_PORT:-8788}" "${CORVANTA_CLOUD_UPLOADS_PORT:-8790}"; do
      [ "$port" != off ] || continue
      listening=$(ss -Hltnp "sport = :$port" 2>/dev/null || true)
      [ -n "$listening" ] || continue
      # ss names only this user's processes.
      holder=$(grep -o 'users:.*' <<<"$listening" || true)
      echo "run: port $port is held by ${holder:-a process of another user}; end that process (an earlier run?) and try again." >&2
    done
    exit 1
  fi
  sleep 0.1
done
echo "cloud stand-in: $(head -n 1 "$ready")"
"$build/bin/corvanta"
