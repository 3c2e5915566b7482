#!/usr/bin/python3
"""The installed client as a person starts it, on a display with a window manager and the
accessibility bus: the page loads and shows its sign-in, the Chrome host manifest names the
installed executable, nothing is registered for the user that the package declares, Chrome's host
relays to the running client, and closing the window ends the client and every host.

Run inside packaging/test-package.sh's display and session; prints one line per check."""

import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

ORIGIN = "chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/"
INSTALLED = "/usr/lib/corvanta-client/corvanta"
HOME = os.environ["HOME"]
DATA = os.environ.get("XDG_DATA_HOME", os.path.join(HOME, ".local/share"))
CONFIG = os.environ.get("XDG_CONFIG_HOME", os.path.join(HOME, ".config"))
outcomes = []


def check(name, ok, detail=""):
    outcomes.append(bool(ok))
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)


def until(probe, seconds):
    """The first truthy answer of probe, or None once the deadline passed."""
    deadline = time.monotonic() + seconds
    while True:
        answer = probe()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(0.1)


def frame(value):
    body = json.dumps(value, separators=(",", ":"), sort_keys=True).encode()
    return struct.pack("=I", len(body)) + body


def nodes(node, depth=0):
    """Every accessible below node, depth first; nodes that vanish meanwhile are skipped."""
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except gi.repository.GLib.Error:
            continue
        yield from nodes(child, depth + 1)


def page_with_sign_in():
    """The client's web document once it shows its "Sign in" button."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_name() != "corvanta":
            continue
        found = {}
        for node in nodes(app):
            try:
                role, name = node.get_role(), node.get_name()
            except gi.repository.GLib.Error:
                continue
            if role == Atspi.Role.DOCUMENT_WEB:
                found["document"] = name
            if role == Atspi.Role.PUSH_BUTTON and name == "Sign in":
                found["sign in"] = True
        if "document" in found and "sign in" in found:
            return found["document"]
    return None


def ask_helper(socket_path, command):
    """One request line to the helper and its answer line, parsed."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(20)
        connection.connect(socket_path)
        connection.sendall(json.dumps({"cmd": command, "id": "req_1"}, separators=(",", ":")).encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            piece = connection.recv(65536)
            if not piece:
                break
            answer += piece
    return json.loads(answer)


def status_within(process, seconds):
    """The exit status, or "still running" (and the process killed) once the time is up."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return "still running"


def window_of_client():
    listed = subprocess.run(["xdotool", "search", "--name", "^Corvanta$"], capture_output=True, text=True)
    return listed.stdout.split()[0] if listed.stdout.split() else None


def main():
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    managed = until(
        lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout,
        20,
    )
    check("a window manager runs on the display", managed)

    probe = tempfile.NamedTemporaryFile(prefix="load-probe-", delete=False).name
    client = subprocess.Popen(["corvanta"], env={**os.environ, "FRAMEWORK_LOAD_PROBE": probe},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    loaded = until(lambda: "main" in open(probe).read().split(), 60)
    check("corvanta from PATH loads the page of window main", loaded)
    document = until(page_with_sign_in, 60)
    check("the page shows the workspace with its Sign in button", document == "Corvanta — Your growth workspace", document)

    manifest_path = os.path.join(CONFIG, "google-chrome/NativeMessagingHosts/io.corvanta.browser.json")
    try:
        manifest = json.load(open(manifest_path))
    except (OSError, ValueError) as error:
        manifest = {"error": str(error)}
    check("the Chrome host manifest names the installed executable", manifest.get("path") == INSTALLED, manifest)

    own_entry = os.path.join(DATA, "applications/io.corvanta.client.desktop")
    mimeapps = os.path.join(CONFIG, "mimeapps.list")
    listed = open(mimeapps).read() if os.path.exists(mimeapps) else ""
    check("no desktop entry or default handler is written for the user",
          not os.path.exists(own_entry) and "corvanta" not in listed, f"{own_entry} exists or {mimeapps}: {listed!r}")

    helper_socket = os.path.join(tempfile.mkdtemp(prefix="helper-"), "cu.sock")
    helper = subprocess.Popen([os.path.join(os.path.dirname(INSTALLED), "ternix-computer-use-bridge"), "serve", "--socket", helper_socket],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    until(lambda: os.path.exists(helper_socket), 20)
    try:
        diagnostics = ask_helper(helper_socket, "diagnostics")
        apps = ask_helper(helper_socket, "listApps")
    except (OSError, ValueError) as error:
        diagnostics, apps = {"error": str(error)}, {}
    check("the installed helper answers diagnostics with protocol 6",
          diagnostics.get("ok") is True and diagnostics.get("result", {}).get("protocolVersion") == 6, diagnostics)
    bundles = [app.get("bundleId") for app in apps.get("result", {}).get("apps", [])]
    check("the installed helper sees this desktop, not a simulated one", apps.get("ok") is True and "com.apple.finder" not in bundles, apps)
    helper.terminate()
    status_within(helper, 20)

    hello = frame({"type": "hello", "version": 1, "profileId": "Default", "label": "Person 1"})
    host = subprocess.Popen([INSTALLED, ORIGIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    host.stdin.write(hello)
    host.stdin.close()
    status = status_within(host, 20)
    check("a host that Chrome closes after its hello ends with 0 (it reached the client)", status == 0, status)

    staying = subprocess.Popen([INSTALLED, ORIGIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    staying.stdin.write(hello)
    staying.stdin.flush()

    window = until(window_of_client, 20)
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"], check=False)
    ended = status_within(client, 20)
    check("closing the window ends the client with 0", ended == 0, ended)
    host_status = status_within(staying, 20)
    check("a host still connected ends with 0 when the client quits", host_status == 0, host_status)

    wm.terminate()
    wm.wait()
    os.unlink(probe)
    failed = outcomes.count(False)
    print(f"installed client: {len(outcomes) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
