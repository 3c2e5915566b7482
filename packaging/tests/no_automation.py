#!/usr/bin/python3
"""The installed client cannot be driven: a WebDriver asks for it exactly as the end-to-end tests
ask a development build (the "--automation" switch, CORVANTA_ALLOW_AUTOMATION=1), the client
starts and loads its page, and no session comes. The executable holds neither the switch nor the
variables.

Run inside packaging/test-package.sh's display and session: no_automation.py [EXECUTABLE]
(a development build's executable fails the checks of the switch and of the session). Prints one line per check."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

from installed_client import check, outcomes, until

EXECUTABLE = sys.argv[1] if len(sys.argv) > 1 else "/usr/lib/corvanta-client/corvanta"
# A development build answers within a few seconds once its page has loaded.
SESSION_WAIT_S = 20


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def driver_status(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2) as answer:
            return answer.status == 200
    except OSError:
        return False


def running(pid):
    """Whether the process exists and has not ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def session_asked(port):
    """The driver's answer to a new session for the client, or why none came."""
    body = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": EXECUTABLE, "args": ["--automation"]}}}}
    request = urllib.request.Request(f"http://127.0.0.1:{port}/session", data=json.dumps(body).encode(),
                                     headers={"content-type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=SESSION_WAIT_S) as answer:
            return f"a session: {answer.read()[:200]!r}"
    except urllib.error.HTTPError as refusal:
        return f"refused with {refusal.code}"
    except (TimeoutError, urllib.error.URLError, OSError) as error:
        return f"none ({error})"


def main():
    executable = open(EXECUTABLE, "rb").read()
    for text in (b"--automation", b"CORVANTA_ALLOW_AUTOMATION", b"CORVANTA_AUTOMATION_SAVE_DIR"):
        check(f"the executable holds no {text.decode()}", text not in executable)

    probe = tempfile.NamedTemporaryFile(prefix="load-probe-", delete=False).name
    saves = tempfile.mkdtemp(prefix="saves-")
    port = free_port()
    env = {**os.environ, "CORVANTA_ALLOW_AUTOMATION": "1", "CORVANTA_AUTOMATION_SAVE_DIR": saves, "FRAMEWORK_LOAD_PROBE": probe}
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ready = until(lambda: driver_status(port), 10)
        check("the WebDriver runs", ready)
        answer = session_asked(port)
        check("the client it started loads the page of window main", until(lambda: "main" in open(probe).read().split(), 20))
        check("no WebDriver session drives the client", not answer.startswith("a session"), answer)
    finally:
        clients = children_of(driver.pid)
        driver.terminate()
        driver.wait()
        for pid in clients:
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        check("the client ends when asked", until(lambda: not any(running(pid) for pid in clients), 10), clients)
        os.unlink(probe)
        os.rmdir(saves)
    failed = outcomes.count(False)
    print(f"no automation: {len(outcomes) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
