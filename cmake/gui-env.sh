#!/usr/bin/env bash
# Runs a command inside a virtual X display and a private D-Bus session whose keyring is unlocked,
# with a private HOME so nothing of the user's own files is touched.
set -euo pipefail
export HOME=$(mktemp -d)
export XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache XDG_CONFIG_HOME=$HOME/.config
export XDG_RUNTIME_DIR=$HOME/.run && mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1
trap 'rm -rf "$HOME"' EXIT
inner='eval "$(printf "test" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; export GNOME_KEYRING_CONTROL; "$@"'
xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- bash -c "$inner" bash "$@"
