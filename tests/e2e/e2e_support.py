#!/usr/bin/python3
# SPDX-License-Identifier: MIT

"""What the end-to-end runs share: the worked example's expected display, checks and
waits that say what failed, the processes started (stopped however a run ends), and a
private Xvfb display with openbox, driven by xdotool."""

import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

WORKED_LINES = ["id=800", "main=Clear", "description=clearsky", "icon=01d",
                "temp=291.150", "humidity=40"]
WORKED_WEATHER = '[{"id":800,"main":"Clear","description":"clear sky","icon":"01d"}]'
WORKED_MAIN = '{"temp":291.150,"humidity":40}'
QUERY = "/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID="


class CheckFailed(Exception):
    pass


def log(message):
    print("e2e: " + message, flush=True)


def check(condition, message):
    if not condition:
        raise CheckFailed(message)
    log("ok: " + message)


def wait_for(predicate, timeout, what, interval=0.1, retry_on=(subprocess.SubprocessError,)):
    """Polls predicate until it returns a true value; fails naming what after timeout s.
    An error of retry_on counts as not yet."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except retry_on as error:
            last_error = error
        if time.monotonic() >= deadline:
            detail = " (last error: %s)" % last_error if last_error else ""
            raise CheckFailed("timed out after %gs waiting for %s%s" % (timeout, what, detail))
        # a poll's pause: the condition is asked again, nothing is concluded from the time
        time.sleep(interval)


def check_exit(process, what, how, display, window, timeout=20):
    """Checks that process ends with exit code 0 within timeout s of how, the close just
    made to window on display; what names the run in the messages. When it does not end,
    says whether the window manager left the window mapped or the program went on without
    it, and then logs the threads' backtraces."""
    try:
        code = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        mapped = display.is_mapped(window)
        if mapped:
            raise CheckFailed("%s: the window manager did not act on %s: window %s still mapped %ds after it"
                              % (what, how, window, timeout))
        path = display.workdir / ("%s-backtraces.txt" % what.replace(" ", "-"))
        path.write_text(backtraces(process.pid))
        log("%s: the backtraces of what still runs (%s):\n%s" % (what, path, path.read_text()))
        raise CheckFailed("%s: %sstill running %ds after %s; backtraces in %s"
                          % (what, "its window is gone but it is " if mapped is False else "", timeout, how, path))
    check(code == 0, "%s: %s ends it with exit code 0 (got %s)" % (what, how, code))


def process_group(pgid):
    """The processes of a process group (each run started here leads its own)."""
    pids = []
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue  # ended meanwhile
        if int(fields[2]) == pgid:
            pids.append(int(stat.parent.name))
    return sorted(pids)


def backtraces(pgid):
    """Every thread's backtrace in the process group, by gdb when it is installed; else
    each thread's kernel stack and wait channel."""
    parts = []
    for pid in process_group(pgid):
        proc = pathlib.Path("/proc/%d" % pid)
        try:
            parts.append("--- pid %d: %s" % (pid, (proc / "cmdline").read_text().replace("\0", " ").strip()))
        except OSError:
            continue
        if shutil.which("gdb"):
            try:
                result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
                parts.append(result.stdout + result.stderr)
            except subprocess.TimeoutExpired:
                parts.append("(gdb did not finish within 120s)")
            continue
        for task in sorted(proc.glob("task/*"), key=lambda t: int(t.name)):
            for name in ("comm", "wchan", "stack"):
                try:
                    text = (task / name).read_text().strip()
                except OSError as error:
                    text = "(%s)" % error.strerror
                parts.append("thread %s %s: %s" % (task.name, name, text))
    return "\n".join(parts) + "\n"


class Processes:
    """Every process started here, stopped in reverse order however the run ends."""

    def __init__(self):
        self.started = []

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self.started.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.started):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(timeout=5)


class DisplayServer:
    """A private display server: the environment its clients get (set by start) and the
    private runtime folder to remove afterwards."""

    platform = None  # QT_QPA_PLATFORM for the program

    def __init__(self, processes, workdir):
        self.processes = processes
        self.workdir = workdir
        self.env = None
        self.runtime = None

    def is_mapped(self, window):
        return None  # no protocol here to ask about a window


class Display(DisplayServer):
    """A private Xvfb display with openbox managing its windows."""

    platform = "xcb"

    def start(self):
        read_end, write_end = os.pipe()
        xvfb_log = open(self.workdir / "xvfb.log", "wb")
        self.processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset"],
                             pass_fds=(write_end,), stdout=xvfb_log, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            if not select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise CheckFailed("Xvfb did not report its display within 15s (see xvfb.log)")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise CheckFailed("Xvfb exited before reporting its display (see xvfb.log)")
            number += chunk
        os.close(read_end)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        self.env.pop("WAYLAND_DISPLAY", None)
        # short and private: sockets live here, and socket paths are limited to 107 bytes
        self.runtime = tempfile.mkdtemp(prefix="tiempo-e2e-")
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.processes.start(["openbox", "--sm-disable"], env=self.env,
                             stdout=open(self.workdir / "openbox.log", "wb"), stderr=subprocess.STDOUT)
        wait_for(lambda: "window id #" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]),
                 15, "openbox to manage the display")
        log("display %s with openbox" % self.env["DISPLAY"])

    def run(self, argv, timeout=10):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True,
                              timeout=timeout, check=True).stdout

    def key(self, window, *keys, clear_modifiers=True):
        """Sends keys to window, once it is the active and the focused window."""
        self.focus_on(window)
        options = ["--clearmodifiers", "--delay", "60"] if clear_modifiers else []
        self.run(["xdotool", "key"] + options + list(keys))

    def type_text(self, window, text):
        self.focus_on(window)
        self.run(["xdotool", "type", "--delay", "40", text])

    def describe(self, window):
        """The window's id, title and process, as far as the window tells them."""
        parts = [window]
        for command, form in (("getwindowname", "%r"), ("getwindowpid", "(pid %s)")):
            try:
                parts.append(form % self.run(["xdotool", command, window]).strip())
            except subprocess.CalledProcessError:
                pass  # a window without a title or _NET_WM_PID
        return " ".join(parts)

    def focus_on(self, window):
        """Activates window and waits until the window manager made it the active window and
        it holds the input focus: xdotool sends keys to whichever window has the focus."""
        self.run(["xdotool", "windowactivate", "--sync", window])
        seen = {}

        def there():
            seen["active"] = self.run(["xdotool", "getactivewindow"]).strip()
            seen["focus"] = self.run(["xdotool", "getwindowfocus"]).strip()
            return seen["active"] == window and seen["focus"] == window

        try:
            wait_for(there, 10, "window %s to be active and focused" % window)
        except CheckFailed as failure:
            raise CheckFailed("%s: no keys sent; active: %s, focused: %s" % (
                failure, self.describe(seen.get("active", "none")), self.describe(seen.get("focus", "none"))))

    def click(self, x, y):
        # no --sync: it waits for pointer motion, forever when the pointer is already there
        self.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])

    def search(self, *conditions):
        """The visible windows that meet every condition (xdotool search's arguments)."""
        try:
            # --all: without it xdotool takes a window that meets any one condition
            found = self.run(["xdotool", "search", "--all", "--onlyvisible"] + list(conditions))
        except subprocess.CalledProcessError:
            return []  # none found
        return found.split()

    def window_of(self, pid, title="B"):
        """The one visible top-level window of this process with this title, or None."""
        ids = self.search("--pid", str(pid), "--name", "^%s$" % re.escape(title))
        if len(ids) > 1:
            raise CheckFailed("process %d shows %d windows titled %r: %s" % (pid, len(ids), title, ids))
        return ids[0] if ids else None

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", window])
        value = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))  # noqa: E731
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"),
                value("Width"), value("Height"))

    def press(self, app):
        app.press_by_mouse()
        return "a mouse click on \"Iniciar\""

    def alt_f4(self, window):
        """Closes window as a user does: brought to the front, then Alt+F4."""
        self.key(window, "alt+F4")
        return "Alt+F4"

    def close(self, app):
        return self.alt_f4(app.window)

    def is_mapped(self, window):
        """Whether the window still exists and is mapped (it may be covered or iconified)."""
        try:
            info = self.run(["xwininfo", "-id", window])
        except subprocess.CalledProcessError:
            return False  # destroyed
        return "IsUnMapped" not in info

    def frame_extents(self, window):
        text = self.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"])
        left, right, top, bottom = (int(n) for n in re.findall(r"\d+", text.split("=", 1)[1]))
        return left, right, top, bottom
