#!/usr/bin/python3
# SPDX-License-Identifier: MIT

"""Drives the Windows build of tiempo under Wine as a person would.

On a private Xvfb display with openbox, tiempo.exe runs through the build's emulator
(Wine). Presses are mouse clicks from xdotool; what the window shows is read back
through the clipboard (select all, Ctrl+C, xclip), as nothing reads a Wine window the
way a screen reader does. The service is weather_server.py on 127.0.0.1:

1. over HTTP: one press, one GET, the worked example's fields and six lines (a screenshot
   of the window goes to windows-press.png in the output folder); then Alt+F4 ends the
   program with exit code 0;
2. over HTTPS with a certificate authority made for this run, first not trusted: Windows
   refuses the server, Wine does not check its certificate; which of them happened is
   logged (see untrusted_press);
3. the same authority added to the machine's trusted roots (trust-certificate.exe, as an
   administrator would): the press over HTTPS shows the worked example; the authority is
   taken out again however the run ends.

    python3 tests/e2e/e2e_windows.py --emulator build/windows-cross/wine-run \\
        --tiempo build/windows/src/app/tiempo.exe \\
        --trust build/windows/tests/e2e/trust-certificate.exe --data tests/data --out DIR

Exits 0 when every check holds, 1 with the failed check, 77 when a tool is missing
(unless TIEMPO_CHECKS_REQUIRED=1).
"""

import argparse
import contextlib
import os
import pathlib
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from e2e_support import (QUERY, WORKED_LINES, WORKED_MAIN, WORKED_WEATHER, CheckFailed, Display,  # noqa: E402
                         Processes, check, check_exit, log, wait_for)
from weather_server import WeatherServer  # noqa: E402

TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "xclip", "import", "openssl")
KEY = "e2e-key"
# the window's client area and where its controls sit in it (src/ui/Unit1.ui)
CLIENT = (578, 372)
BUTTON = (24 + 40, 32 + 20)
EDIT_WEATHER = (200 + 180, 32 + 11)
EDIT_MAIN = (200 + 180, 80 + 11)
MEMO = (200 + 180, 144 + 10)
# Wine starts slowly the first time in a prefix
STARTUP_SECONDS = 90


def make_authority(workdir):
    """A certificate authority and a certificate for 127.0.0.1 it signed: (authority in
    DER, certificate file, key file)."""
    def openssl(*args):
        subprocess.run(["openssl"] + list(args), cwd=workdir, check=True, capture_output=True, timeout=60)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=tiempo end-to-end authority",
            "-addext", "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    (workdir / "server.ext").write_text("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                                        "basicConstraints=critical,CA:false\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "1", "-extfile", "server.ext", "-out", "server.pem")
    openssl("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")
    return workdir / "ca.der", workdir / "server.pem", workdir / "server.key"


class WindowsApp:
    """tiempo.exe under the emulator, and its window on the display."""

    def __init__(self, display, processes, args, server, name):
        self.display = display
        self.name = name
        env = dict(display.env, TIEMPO_BASE_URL=server.base_url, TIEMPO_API_KEY=KEY)
        # the unit tests' offscreen platform (WINEQT_ reaches the program as QT_) is not for the window
        env.pop("WINEQT_QPA_PLATFORM", None)
        self.output_path = display.workdir / ("%s.log" % name)
        self.process = processes.start([args.emulator, args.tiempo], env=env, stdin=subprocess.DEVNULL,
                                       stdout=open(self.output_path, "wb"), stderr=subprocess.STDOUT)
        self.window = wait_for(lambda: self.only_window("B"), STARTUP_SECONDS, "%s: the window titled B" % name)
        # the client area: the window manager's frame, if any, is around it
        x, y, width, height = display.geometry(self.window)
        border = (width - CLIENT[0]) // 2
        self.origin = (x + border, y + height - CLIENT[1] - border)
        log("%s: window %s, client area at %s" % (name, self.window, self.origin))

    def only_window(self, title):
        found = self.display.search("--name", "^%s$" % title)
        if len(found) > 1:
            raise CheckFailed("%s: %d windows titled %r" % (self.name, len(found), title))
        return found[0] if found else None

    def click(self, point):
        self.display.click(self.origin[0] + point[0], self.origin[1] + point[1])

    def copied(self, point, window=None):
        """What select-all and Ctrl+C copy from the control at point (or from window)."""
        if point:
            self.click(point)
        self.display.key(window or self.window, "ctrl+a", "ctrl+c")
        try:
            return self.display.run(["xclip", "-selection", "clipboard", "-o"], timeout=5).replace("\r\n", "\n")
        except subprocess.CalledProcessError:
            return ""  # nothing copied yet

    def lines(self):
        return [line for line in self.copied(MEMO).split("\n") if line]

    def close(self):
        self.display.key(self.window, "alt+F4")
        check_exit(self.process, self.name, "Alt+F4", self.display, self.window)


def press_shows_worked_example(display, processes, args, server, name, screenshot=None):
    app = WindowsApp(display, processes, args, server, name)
    app.click(BUTTON)
    wait_for(lambda: server.recorded(), 20, "%s: the press's request" % name)
    lines = wait_for(lambda: (lambda now: now if len(now) >= 6 else None)(app.lines()), 20,
                     "%s: six lines in RESULTADO" % name, interval=0.5)
    check(lines == WORKED_LINES, "%s: a click on \"Iniciar\" shows the worked example's lines: %s" % (name, lines))
    if screenshot:
        display.run(["import", "-frame", "-window", app.window, str(screenshot)], timeout=30)
        log("%s: screenshot %s" % (name, screenshot))
    fields = (app.copied(EDIT_WEATHER), app.copied(EDIT_MAIN))
    check(fields == (WORKED_WEATHER, WORKED_MAIN), "%s: the two fields show %s" % (name, list(fields)))
    requests = [(r["method"], r["target"]) for r in server.recorded()]
    check(requests == [("GET", QUERY + KEY)], "%s: the press sent one GET: %s" % (name, requests))
    app.close()


def untrusted_press(display, processes, args, server, name):
    """A press over HTTPS to a server no trusted authority vouches for. Windows' own TLS
    refuses it, and the press ends in the error box; Wine's does not check the server's
    certificate at all, and the press succeeds. Which of the two happened is logged, not
    checked: the refusal cannot be shown under Wine."""
    app = WindowsApp(display, processes, args, server, name)
    app.click(BUTTON)
    wait_for(lambda: server.recorded() or app.only_window("Error"), 30, "%s: the error box or a request" % name)
    box = app.only_window("Error")
    if box:
        text = app.copied(None, box)
        log("%s: refused, the error box says: %s" % (name, " | ".join(text.split("\n"))))
        display.key(box, "Return")
        wait_for(lambda: not app.only_window("Error"), 10, "%s: the error box to close" % name)
    else:
        log("%s: accepted: this system's TLS does not check the server's certificate (Wine)" % name)
        wait_for(lambda: len(app.lines()) >= 6, 20, "%s: six lines in RESULTADO" % name, interval=0.5)
    app.close()


@contextlib.contextmanager
def serving(data, tls=None):
    server = WeatherServer(data, ["ok"], tls=tls).start()
    try:
        yield server
    finally:
        server.stop()


def run(args, display, processes, workdir):
    authority, certificate, key = make_authority(workdir)
    screenshot = workdir / "windows-press.png"
    with serving(args.data) as server:
        press_shows_worked_example(display, processes, args, server, "http", screenshot)
    with serving(args.data, (certificate, key)) as server:
        untrusted_press(display, processes, args, server, "https untrusted")

    def trust(action):
        with open(authority, "rb") as der:
            subprocess.run([args.emulator, args.trust, action], stdin=der, check=True, timeout=STARTUP_SECONDS)
    trust("add")
    try:
        with serving(args.data, (certificate, key)) as server:
            press_shows_worked_example(display, processes, args, server, "https trusted")
    finally:
        trust("remove")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emulator", required=True, help="runs a Windows program (build/windows-cross/wine-run)")
    parser.add_argument("--tiempo", required=True)
    parser.add_argument("--trust", required=True, help="trust-certificate.exe")
    parser.add_argument("--data", required=True, help="directory holding worked_example.json")
    parser.add_argument("--out", required=True, help="directory for logs, certificates and the screenshot")
    args = parser.parse_args()
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        required = os.environ.get("TIEMPO_CHECKS_REQUIRED") == "1"
        print("e2e: %s, missing: %s" % ("cannot run" if required else "skipped", " ".join(missing)))
        return 1 if required else 77
    signal.signal(signal.SIGTERM, lambda *unused: sys.exit("e2e: terminated"))
    workdir = pathlib.Path(args.out).resolve()
    shutil.rmtree(workdir, ignore_errors=True)
    workdir.mkdir(parents=True)
    processes = Processes()
    display = Display(processes, workdir)
    try:
        display.start()
        run(args, display, processes, workdir)
    except CheckFailed as failure:
        log("FAILED: %s (logs in %s)" % (failure, workdir))
        return 1
    finally:
        processes.stop_all()
        if display.runtime:
            shutil.rmtree(display.runtime, ignore_errors=True)
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
