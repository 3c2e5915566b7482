#!/usr/bin/python3
"""The installed client as a person starts it, on a display with a window manager and the
accessibility bus: the desktop finds its entry, its handler for corvanta: links and its icons at
every size; the page loads and shows its sign-in, a corvanta: link opened through the desktop
(gio open, xdg-open) reaches the running client, the Chrome host manifest names the installed
executable, nothing is registered for the user that the package declares, Chrome's host relays to
the running client and keeps its exit rules, and closing the window ends the client and every host.

Run inside packaging/test-package.sh's display and session; prints one line per check."""

import array
import fcntl
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Atspi, GdkPixbuf, Gio, Gtk  # noqa: E402

ORIGIN = "chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/"
INSTALLED = "/usr/lib/corvanta-client/corvanta"
DESKTOP_ID = "io.corvanta.client.desktop"
ICON = "io.corvanta.client"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
MARK_GREEN = (0x8F, 0xCF, 0xA2)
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


def page_shows_notice():
    """Whether the client's page shows a notice. (WebKit gives the notice's text to no one on the
    accessibility bus, so its arrival is what can be seen.)"""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_name() != "corvanta":
            continue
        for node in nodes(app):
            try:
                if node.get_role() == Atspi.Role.NOTIFICATION:
                    return True
            except gi.repository.GLib.Error:
                continue
    return False


def check_link_reaches_client(opener):
    """A corvanta: link opened through the desktop starts the entry's command, which hands the link
    to the running client: a sign-in callback that carries an error makes its page show a notice."""
    before = page_shows_notice()
    try:
        opened = subprocess.run(opener + ["corvanta://auth/callback?error=denied"], capture_output=True, text=True, timeout=30)
        outcome = (opened.returncode, opened.stderr.strip())
    except subprocess.TimeoutExpired:
        outcome = ("still running", "")
    reached = until(page_shows_notice, 30)
    check(f"a corvanta: link opened with {' '.join(opener)} reaches the running client",
          not before and outcome[0] == 0 and reached, (f"a notice before: {before}", outcome, f"a notice after: {reached}"))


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


def windows_of_client():
    listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Corvanta$"], capture_output=True, text=True)
    return listed.stdout.split()


def window_of_client():
    windows = windows_of_client()
    return windows[0] if windows else None


def icon_faults():
    """What is wrong with the icon the theme gives at each size: not the package's own file of
    exactly that size, or without the mark's green."""
    theme = Gtk.IconTheme.get_default()
    faults = []
    for size in ICON_SIZES:
        found = theme.lookup_icon(ICON, size, 0)
        path = found.get_filename() if found else None
        if path != f"/usr/share/icons/hicolor/{size}x{size}/apps/{ICON}.png":
            faults.append(f"{size}: {path}")
            continue
        image = GdkPixbuf.Pixbuf.new_from_file(path)
        pixels, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
        green = any(
            all(abs(pixels[y * stride + x * channels + c] - MARK_GREEN[c]) <= 2 for c in range(3))
            and pixels[y * stride + x * channels + 3] == 255
            for y in range(image.get_height()) for x in range(image.get_width()))
        if (image.get_width(), image.get_height()) != (size, size) or channels != 4 or not green:
            faults.append(f"{size}: {image.get_width()}x{image.get_height()}, {channels} channels, mark green {green}")
    return faults


def unread_bytes(pipe):
    count = array.array("i", [0])
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, count)
    return count[0]


def host_ending(stdin_bytes, argument=ORIGIN):
    """The exit status of a host that Chrome starts, feeds these bytes and then closes."""
    host = subprocess.Popen([INSTALLED, argument], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    host.stdin.write(stdin_bytes)
    host.stdin.close()
    return status_within(host, 20)


def main():
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    managed = until(
        lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout,
        20,
    )
    check("a window manager runs on the display", managed)

    entry = Gio.DesktopAppInfo.new(DESKTOP_ID)
    check("the desktop entry starts corvanta with the link, under the product's name",
          entry is not None and entry.get_commandline() == "corvanta %u" and entry.get_name() == "Corvanta"
          and "x-scheme-handler/corvanta" in entry.get_supported_types(),
          entry and (entry.get_commandline(), entry.get_name(), entry.get_supported_types()))
    handler = Gio.AppInfo.get_default_for_uri_scheme("corvanta")
    check("GIO opens corvanta: links with the package's entry", handler is not None and handler.get_id() == DESKTOP_ID,
          handler and handler.get_id())
    faults = icon_faults()
    check("the icon theme gives the mark at every size the desktop asks for", not faults, faults)

    probe = tempfile.NamedTemporaryFile(prefix="load-probe-", delete=False).name
    client = subprocess.Popen(["corvanta"], env={**os.environ, "FRAMEWORK_LOAD_PROBE": probe},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    loaded = until(lambda: "main" in open(probe).read().split(), 60)
    check("corvanta from PATH loads the page of window main", loaded)
    document = until(page_with_sign_in, 60)
    check("the page shows the workspace with its Sign in button", document == "Corvanta — Your growth workspace", document)

    check_link_reaches_client(["gio", "open"])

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
    # A host that reached the running client ends with 0 however Chrome's side ends; one that
    # could not reach it ends with 1.
    endings = [
        ("Chrome closes it after its hello", hello),
        ("a frame of length 0", struct.pack("=I", 0)),
        ("a length above 32768", struct.pack("=I", 32769) + b"{}"),
        ("a body shorter than its length", struct.pack("=I", 10) + b'{"a"'),
        ("a body that is not JSON", struct.pack("=I", 5) + b"{nope"),
    ]
    for name, fed in endings:
        status = host_ending(fed)
        check(f"a host connected to the client ends with 0 on {name}", status == 0, status)
    before = windows_of_client()
    other_case = "CHROME-EXTENSION://kcbnhafolgmejpdiabkhnlecgfomjpdb/"
    status = host_ending(b"", other_case)
    check("the prefix in another case starts the GUI, which hands over to the running client",
          status == 0 and windows_of_client() == before, (status, before, windows_of_client()))

    # The host reads the next frame's length only once it has passed the hello on, so an empty
    # pipe means the hello reached the client's socket before the window closes.
    staying = subprocess.Popen([INSTALLED, ORIGIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    staying.stdin.write(hello + struct.pack("=I", 2))
    staying.stdin.flush()
    drained = until(lambda: unread_bytes(staying.stdin) == 0, 20)
    check("a second host takes its hello to the client", drained)

    window = until(window_of_client, 20)
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"], check=False)
    ended = status_within(client, 20)
    check("closing the window ends the client with 0", ended == 0, ended)
    host_status = status_within(staying, 20)
    check("a host still connected ends with 0 when the client quits", host_status == 0, host_status)

    # The other opener needs a page without a notice: a client started afresh.
    client = subprocess.Popen(["corvanta"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check("corvanta starts again once it has quit", until(page_with_sign_in, 60), "no page with its Sign in button")
    check_link_reaches_client(["xdg-open"])
    window = until(window_of_client, 20)
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"], check=False)
    ended = status_within(client, 20)
    check("closing the window of the second start ends the client with 0", ended == 0, ended)

    wm.terminate()
    wm.wait()
    os.unlink(probe)
    failed = outcomes.count(False)
    print(f"installed client: {len(outcomes) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
