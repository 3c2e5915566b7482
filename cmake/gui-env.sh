#!/usr/bin/env bash
# Runs a command inside a virtual X display and a private D-Bus session whose keyring is unlocked,
# with a private HOME so nothing of the user's own files is touched.
# With --desktop first, the display also gets a window manager (openbox) and applications expose
# their accessibility trees on the session's AT-SPI bus, as on a user's desktop.
set -euo pipefail
desktop=false
if [ "${1:-}" = "--desktop" ]; then desktop=true; shift; fi
export HOME=$(mktemp -d)
export XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache XDG_CONFIG_HOME=$HOME/.config
export XDG_RUNTIME_DIR=$HOME/.run && mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1
unset XAUTHORITY

# The server picks a free display itself and names it once it accepts clients. Choosing the number
# beforehand, as xvfb-run -a does, lets parallel runs pick the same one, and then one of them
# finds no display to open.
# -noreset: by default the server starts over whenever its last client leaves, and a client that
# connects meanwhile (openbox right after an xprop that probed for it) is refused and exits.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1600x1200x24 -nolisten tcp -noreset 2>"$HOME/xvfb.log"; }
xvfb_pid=$XVFB_PID
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$HOME"' EXIT
if ! read -r -t 30 -u "${XVFB[0]}" display; then
  echo "gui-env: Xvfb did not start:" >&2
  cat "$HOME/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$display

if $desktop; then
  unset NO_AT_BRIDGE
  # Now and then (1 start in 30 on a busy machine) openbox cannot open the display the server has
  # just named, and ends at once: it is started again, and without a window manager the run
  # stops here with its message instead of running every test against a bare display.
  wm_pid=
  trap 'kill "$wm_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$HOME"' EXIT
  managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  for _ in 1 2 3; do
    openbox --sm-disable >"$HOME/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 300); do
      managed && break 2
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
    done
  done
  if ! managed; then
    echo "gui-env: the window manager did not start:" >&2
    cat "$HOME/openbox.log" >&2
    exit 1
  fi
fi

inner='eval "$(printf "test" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; export GNOME_KEYRING_CONTROL; "$@"'
dbus-run-session -- bash -c "$inner" bash "$@"
