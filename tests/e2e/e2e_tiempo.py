#!/usr/bin/python3
# SPDX-License-Identifier: MIT

"""Drives the built tiempo binary as a person (and a screen reader) would.

Runs inside its own D-Bus session (run-e2e.sh starts it) on a private Xvfb display with
openbox as window manager. Presses go through the X server with xdotool (mouse and
keyboard); what the window shows is read back through AT-SPI, the way a screen reader
reads it, and through the clipboard with xclip. The service is weather_server.py on
127.0.0.1; the settings come from the INI file (in a private $XDG_CONFIG_HOME or
~/.config) and from the environment, as the README gives them.

    bash tests/e2e/run-e2e.sh --tiempo build/default/src/app/tiempo --data tests/data --out DIR
    bash tests/e2e/run-e2e.sh --run-sh scripts/run.sh --data tests/data --out DIR
    bash tests/e2e/run-e2e.sh --tiempo /usr/bin/tiempo --smoke --data tests/data --out DIR

Both runs of a binary end with a short smoke run on a headless weston, on Qt's Wayland
platform, where the press goes through AT-SPI (the compositor has no input devices).

Exits 0 when every check holds, 1 with the failed check otherwise.
"""

import argparse
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import e2e_support  # noqa: E402
from e2e_support import (QUERY, WORKED_LINES, WORKED_MAIN, WORKED_WEATHER, CheckFailed, Display,  # noqa: E402
                         DisplayServer, Processes, check, check_exit, log)
from weather_server import SLOW_SECONDS, WeatherServer  # noqa: E402

SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")


def wait_for(predicate, timeout, what, interval=0.1):
    """wait_for of e2e_support, where an AT-SPI error also counts as not yet."""
    return e2e_support.wait_for(predicate, timeout, what, interval, retry_on=(GLib.Error, subprocess.SubprocessError))


class WaylandDisplay(DisplayServer):
    """A private headless weston: the program's window on Qt's Wayland platform, with no X
    server to fall back to. It has no input devices: presses go through AT-SPI."""

    platform = "wayland"

    def start(self):
        # private and 0700, as Wayland clients require of $XDG_RUNTIME_DIR
        self.runtime = tempfile.mkdtemp(prefix="tiempo-wl-")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        name = "wayland-tiempo"
        # module file names: Debian 12's weston 10 knows no other, Debian 13's weston 14
        # takes them besides its short names
        self.processes.start(["weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so",
                              "--socket=" + name, "--idle-time=0"], env=env,
                             stdout=open(self.workdir / "weston.log", "wb"), stderr=subprocess.STDOUT)
        socket_path = pathlib.Path(self.runtime) / name
        wait_for(socket_path.exists, 15, "weston to open its socket (see weston.log)")
        self.env = dict(env, WAYLAND_DISPLAY=name)
        if "ASAN_OPTIONS" in env:
            # libwayland-client has no frame pointers; past it only the slow unwinder finds
            # the Qt functions that sanitizers/lsan-suppressions.txt names
            self.env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        log("headless weston at %s" % socket_path)

    def window_of(self, pid):
        """The Wayland platform plugin the process has loaded, or None."""
        maps = pathlib.Path("/proc/%d/maps" % pid).read_text()
        found = re.search(r"\S*/platforms/libqwayland[^/\s]*\.so", maps)
        return found.group(0) if found else None

    def press(self, app):
        app.press_by_screen_reader()
        return "the screen reader's press action on \"Iniciar\""

    def close(self, app):
        # nothing can ask a window on a compositor without input to close; a session that
        # ends sends SIGTERM, which tiempo answers by closing its window
        app.process.send_signal(signal.SIGTERM)
        return "SIGTERM"


# --- AT-SPI: the window as a screen reader sees it ------------------------------------

def children(accessible):
    return [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]


def descendants(accessible):
    for child in children(accessible):
        yield child
        yield from descendants(child)


def role(accessible):
    return accessible.get_role()


def text_of(accessible):
    # through the text interface: Debian 13's bindings read accessible.get_text(0, -1) as
    # the accessible's own get_text(), which takes no range
    return Atspi.Text.get_text(accessible, 0, -1)


def lines_of(text):
    # every line of the results area ends in a line break, which opens no further line
    if text.endswith("\n"):
        text = text[:-1]
    return text.split("\n") if text else []


def extents(accessible):
    box = Atspi.Component.get_extents(accessible, Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def has_state(accessible, state):
    return accessible.get_state_set().contains(state)


class App:
    """One run of the tiempo binary on the display."""

    def __init__(self, display, processes, argv, env, name):
        self.display = display
        self.name = name
        self.log_path = display.workdir / ("%s.log" % name)
        self.process = processes.start(argv, env=env, stdin=subprocess.DEVNULL,
                                       stdout=open(self.log_path, "wb"), stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        self.window = wait_for(lambda: self.running() and display.window_of(self.pid), 30,
                               "the tiempo window titled \"B\" to appear (%s)" % name)
        self.accessible = wait_for(self.find_application, 30, "tiempo on the accessibility bus")
        self.form = wait_for(lambda: self.top_level("B"), 10, "the window \"B\" in the accessibility tree")
        self.button = self.find(self.form, Atspi.Role.PUSH_BUTTON, "Iniciar")
        self.edit_weather = self.find(self.form, Atspi.Role.TEXT, "Campo: weather")
        self.edit_main = self.find(self.form, Atspi.Role.TEXT, "Campo: main")
        self.memo = self.find(self.form, Atspi.Role.TEXT, "RESULTADO")
        log("%s: window %s, pid %d" % (name, self.window, self.pid))

    def running(self):
        return self.process.poll() is None

    def find_application(self):
        desktop = Atspi.get_desktop(0)
        for application in children(desktop):
            if application is not None and application.get_process_id() == self.pid:
                return application
        return None

    def top_level(self, name):
        for child in children(self.accessible):
            if child.get_name() == name:
                return child
        return None

    def find(self, root, wanted_role, name):
        for accessible in descendants(root):
            if role(accessible) == wanted_role and accessible.get_name() == name:
                return accessible
        raise CheckFailed("no %s named %r in the window" % (Atspi.role_get_name(wanted_role), name))

    def lines(self):
        return lines_of(text_of(self.memo))

    def fields(self):
        return text_of(self.edit_weather), text_of(self.edit_main)

    def error_box(self):
        """(box, texts) of the open error box, or None."""
        box = self.top_level("Error")
        if box is None:
            return None
        texts = [a.get_name() for a in descendants(box) if role(a) == Atspi.Role.LABEL and a.get_name()]
        return box, texts

    def error_window(self):
        """The error box's window on the display, once it is mapped."""
        return wait_for(lambda: self.display.window_of(self.pid, "Error"), 10, "the error box's window")

    def press_by_screen_reader(self):
        with warnings.catch_warnings():
            # Debian 12's bindings call it deprecated but have no other name for it
            warnings.simplefilter("ignore", DeprecationWarning)
            actions = [Atspi.Action.get_action_name(self.button, i).lower()
                       for i in range(Atspi.Action.get_n_actions(self.button))]
        if "press" not in actions:
            raise CheckFailed("\"Iniciar\" offers no press action to a screen reader: %s" % actions)
        Atspi.Action.do_action(self.button, actions.index("press"))

    def press_by_mouse(self):
        x, y, width, height = extents(self.button)
        self.display.click(x + width // 2, y + height // 2)

    def focus_field_by_click(self):
        x, y, width, height = extents(self.edit_weather)
        self.display.click(x + width // 2, y + height // 2)
        wait_for(lambda: has_state(self.edit_weather, Atspi.StateType.FOCUSED), 5,
                 "\"Campo: weather\" to take the focus from a click")

    def focus_button_by_keyboard(self):
        # start from a field and walk back through the tab order: Button1, Edit2, Edit1
        self.focus_field_by_click()
        self.display.key(self.window, "shift+Tab", "shift+Tab")
        wait_for(lambda: has_state(self.button, Atspi.StateType.FOCUSED), 5,
                 "\"Iniciar\" to take the focus after Shift+Tab twice from \"Campo: weather\"")

    def clipboard_of(self, accessible):
        """Selects everything in a text control and copies it, as a person would."""
        before = self.clipboard()
        x, y, width, height = extents(accessible)
        self.display.click(x + width // 2, y + min(height // 2, 10))
        self.display.key(self.window, "ctrl+a", "ctrl+c")
        # the copy lands when the program has handled the keys; it differs from before
        return wait_for(lambda: (lambda now: now if now != before else None)(self.clipboard()),
                        10, "the clipboard to change after Ctrl+C")

    def clipboard(self):
        try:
            return self.display.run(["xclip", "-selection", "clipboard", "-o"], timeout=5)
        except subprocess.CalledProcessError:
            return ""  # nothing copied yet

    def activate(self):
        self.display.run(["xdotool", "windowactivate", "--sync", self.window])

    def check_closed(self, how, timeout=20):
        check_exit(self.process, self.name, how, self.display, self.window, timeout)

    def output(self):
        return self.log_path.read_text(errors="replace")

    def check_no_sanitizer_report(self):
        report = SANITIZER_REPORT.search(self.output())
        check(report is None, "%s: no sanitizer report in the program's output%s"
              % (self.name, "" if report is None else " (see %s)" % self.log_path))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def app_environment(display, workdir, name, settings_file=None, env_settings=None, xdg_config=True):
    """A private home; the INI file in $XDG_CONFIG_HOME, or in ~/.config when xdg_config is false."""
    home = workdir / ("home-" + name)
    config = workdir / ("config-" + name) if xdg_config else home / ".config"
    home.mkdir()
    config.mkdir()
    if settings_file is not None:
        (config / "tiempo").mkdir()
        ini = config / "tiempo" / "tiempo.ini"
        ini.write_text("[service]\nbase_url=%s\napi_key=%s\n" % settings_file)
        ini.chmod(0o600)
    env = dict(display.env, HOME=str(home), LANG="C.UTF-8",
               QT_QPA_PLATFORM=display.platform, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("XDG_CONFIG_HOME", None)
    if xdg_config:
        env["XDG_CONFIG_HOME"] = str(config)
    for variable in ("TIEMPO_BASE_URL", "TIEMPO_API_KEY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                     "LC_ALL", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"):
        env.pop(variable, None)
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1"
    if env_settings is not None:
        env["TIEMPO_BASE_URL"], env["TIEMPO_API_KEY"] = env_settings
    return env


def targets(server, since=0):
    return [(r["method"], r["target"]) for r in server.recorded()[since:]]


def counts(app, server):
    """The requests the server has seen and the lines of the results area, for press_once_more."""
    return len(server.recorded()), len(app.lines())


def press_once_more(app, server, since, before, at_field=None):
    """Shows that nothing happened since what `since` names, when counts() were before: one
    real press, by keyboard, makes exactly one more request and exactly six more lines.
    at_field, when given, checks the window once the click into a field that begins the
    press has been handled."""
    requests, lines = before
    # the program drops this click while a press waits, and handles input in order: once
    # the field has the focus, whatever came before has been handled and no press waits
    try:
        app.focus_field_by_click()
    except CheckFailed as failure:
        raise CheckFailed("%s; %d more requests since %s" % (failure, len(server.recorded()) - requests, since))
    if at_field is not None:
        at_field()
    app.display.key(app.window, "shift+Tab", "shift+Tab")
    wait_for(lambda: has_state(app.button, Atspi.StateType.FOCUSED), 5,
             "\"Iniciar\" to take the focus after Shift+Tab twice from \"Campo: weather\"")
    server.queue("ok")
    app.display.key(app.window, "Return")
    wait_for(lambda: len(server.recorded()) > requests and len(app.lines()) >= lines + 6, 15,
             "a request and six more lines after Return on the focused button")
    check(len(server.recorded()) == requests + 1 and len(app.lines()) == lines + 6,
          "since %s, nothing but one press: one Return on the button made exactly one more request "
          "(%d) and six more lines (%d)" % (since, len(server.recorded()) - requests, len(app.lines()) - lines))


# --- the runs --------------------------------------------------------------------------

def run_worked_example(display, processes, args, server):
    """Settings from the INI file as the README shows it; presses by mouse and keyboard."""
    key = "0123456789abcdef0123456789abcdef"
    env = app_environment(display, display.workdir, "worked", settings_file=(server.base_url, key))
    app = App(display, processes, [args.tiempo], env, "worked")

    check(app.fields() == ("", "") and app.lines() == [],
          "at start both fields and the results area are empty")
    wm_class = display.run(["xprop", "-id", app.window, "WM_CLASS", "_NET_WM_ICON"])
    check("_NET_WM_ICON(CARDINAL)" in wm_class and "Icon (" in wm_class,
          "the window carries an icon for the task bar")
    window_x, window_y, window_width, window_height = display.geometry(app.window)
    check((window_width, window_height) == (578, 372), "the window's client area is 578 x 372")
    bx, by, bw, bh = extents(app.button)
    check((bx - window_x, by - window_y, bw, bh) == (24, 32, 81, 41),
          "\"Iniciar\" stands at 24,32 and is 81 x 41 (saw %d,%d %dx%d)" % (bx - window_x, by - window_y, bw, bh))

    server.queue("ok")
    app.press_by_mouse()
    wait_for(lambda: len(app.lines()) >= 6, 15, "six lines after a mouse click on \"Iniciar\"")
    check(app.lines() == WORKED_LINES, "a mouse click appends the worked example's lines: %s" % app.lines())
    check(app.fields() == (WORKED_WEATHER, WORKED_MAIN),
          "the fields show the compact JSON of \"weather\" and \"main\": %s" % (app.fields(),))
    check(targets(server) == [("GET", QUERY + key)],
          "one GET of the current-weather address with the key from the INI file")
    shot = display.workdir / "screenshot.png"
    display.run(["import", "-frame", "-window", app.window, str(shot)], timeout=20)
    if args.screenshot:
        shutil.copyfile(shot, args.screenshot)
    log("screenshot: %s" % (args.screenshot or shot))

    app.focus_button_by_keyboard()
    server.queue("ok")
    display.key(app.window, "Return")
    wait_for(lambda: len(app.lines()) >= 12, 15, "six more lines after Return on the focused button")
    server.queue("ok")
    display.key(app.window, "space")
    wait_for(lambda: len(app.lines()) >= 18, 15, "six more lines after Space on the focused button")
    check(app.lines() == WORKED_LINES * 3, "Return and Space each append the lines again, after the earlier ones")

    before = counts(app, server)
    for chord in ("ctrl+Return", "shift+space", "alt+Return"):
        display.key(app.window, chord, clear_modifiers=False)
    press_once_more(app, server, "Ctrl+Return, Shift+Space and Alt+Return", before)
    check(app.lines() == WORKED_LINES * 4,
          "Ctrl+Return, Shift+Space and Alt+Return on the button do not press it")

    copied = app.clipboard_of(app.memo)
    check(lines_of(copied) == WORKED_LINES * 4,
          "select-all and Ctrl+C in \"RESULTADO\" copy the same twenty-four lines")
    copied = app.clipboard_of(app.edit_main)
    check(copied == WORKED_MAIN, "select-all and Ctrl+C in \"Campo: main\" copy %s" % WORKED_MAIN)

    app.check_closed(display.alt_f4(app.window))
    app.check_no_sanitizer_report()


def run_error_replies(display, processes, args, server):
    """Environment over the INI file; error replies shown in the box, dismissed by keyboard."""
    file_port = free_port()
    env = app_environment(display, display.workdir, "errors",
                          settings_file=("http://127.0.0.1:%d" % file_port, "filekey"),
                          env_settings=(server.base_url, "envkey"))
    app = App(display, processes, [args.tiempo], env, "errors")
    start = len(server.recorded())

    cases = [
        ("unauthorized", "FDMemTable1: Field 'main' not found.", "Return"),
        ("unavailable", "HTTP/1.1 503 Service Unavailable.", "Escape"),
        ("notjson", "Response content is not valid JSON.", "space"),
    ]
    for number, (reply, expected, dismiss) in enumerate(cases):
        server.queue(reply)
        if number == 0:
            app.press_by_mouse()
        else:
            app.focus_button_by_keyboard()
            display.key(app.window, "Return")
        box, texts = wait_for(app.error_box, 15, "the error box after a %s reply" % reply)
        check(expected in texts, "the %s reply shows the box \"Error\" with %r (read: %s)" % (reply, expected, texts))
        buttons = [(a.get_name(), has_state(a, Atspi.StateType.IS_DEFAULT))
                   for a in descendants(box) if role(a) == Atspi.Role.PUSH_BUTTON]
        check(role(box) == Atspi.Role.ALERT and buttons == [("OK", True)],
              "the box is an alert with one button, OK, the default (read: %s)" % buttons)
        check(app.lines() == [], "the results area is unchanged after the %s reply" % reply)
        display.key(app.error_window(), dismiss)
        wait_for(lambda: app.error_box() is None, 10, "the box to close on %s" % dismiss)
        log("ok: %s dismisses the box" % dismiss)

    check(app.fields() == ("", ""), "the fields are empty after replies without \"weather\" and \"main\"")
    server.queue("ok")
    app.press_by_mouse()
    wait_for(lambda: len(app.lines()) >= 6, 15, "six lines after the error boxes")
    check(app.lines() == WORKED_LINES, "after the error boxes the window goes on working")
    check(targets(server, start) == [("GET", QUERY + "envkey")] * 4,
          "the environment's base address and key win over the INI file's")

    # the close button at the right end of openbox's title bar
    x, y, width, height = display.geometry(app.window)
    left, right, top, bottom = display.frame_extents(app.window)
    display.click(x + width + right - 12, y - top // 2)
    app.check_closed("a click on the title bar's close button")
    app.check_no_sanitizer_report()


def run_failing_address(display, processes, args, name, base_url, expect, what):
    """A base address that fails before any reply: the box says why and never shows the key.

    The settings come from ~/.config/tiempo/tiempo.ini, the README's default place."""
    key = "e2eSecretKey4711"
    env = app_environment(display, display.workdir, name, settings_file=(base_url, key), xdg_config=False)
    app = App(display, processes, [args.tiempo], env, name)
    app.press_by_mouse()
    box, texts = wait_for(app.error_box, 40, "the error box for %s" % what)
    check(any(re.fullmatch(expect, t) for t in texts),
          "%s: the box \"Error\" reads %s (expected /%s/)" % (what, texts, expect))
    check(not any(key in t for t in texts), "the box does not show the API key")
    check(app.lines() == [] and app.fields() == ("", ""), "nothing is added to the window")
    display.key(app.error_window(), "Return")
    wait_for(lambda: app.error_box() is None, 10, "the box to close on Return")
    app.check_closed(display.alt_f4(app.window) + " after an error box")
    app.check_no_sanitizer_report()


def run_smoke(display, processes, args, server, name="smoke"):
    """The short run: window up on the display's platform, one press, closed with exit 0."""
    key = "0123456789abcdef0123456789abcdef"
    env = app_environment(display, display.workdir, name, settings_file=(server.base_url, key))
    app = App(display, processes, [args.tiempo], env, name)
    check(has_state(app.form, Atspi.StateType.SHOWING),
          "%s: the window shows on the %s platform (%s)" % (name, display.platform, app.window))
    start = len(server.recorded())
    server.queue("ok")
    how = display.press(app)
    wait_for(lambda: len(app.lines()) >= 6, 15, "six lines after %s" % how)
    check(app.lines() == WORKED_LINES, "%s: %s appends the worked example's lines: %s" % (name, how, app.lines()))
    check(targets(server, start) == [("GET", QUERY + key)], "%s: one GET of the current-weather address" % name)
    if args.user_agent:
        agents = [v for k, v in server.recorded()[start]["headers"] if k.lower() == "user-agent"]
        check(agents == [args.user_agent], "the request says User-Agent: %s (saw %s)" % (args.user_agent, agents))
    app.check_closed(display.close(app))
    app.check_no_sanitizer_report()


def run_wayland_smoke(processes, args, server, displays):
    """The short run again on a headless Wayland compositor, as Debian 13's desktops run it."""
    display = WaylandDisplay(processes, displays[0].workdir)
    displays.append(display)
    display.start()
    run_smoke(display, processes, args, server, "wayland")


def window_pixels(display, window):
    """The window's pixels as the X server holds them now: width, height and RGB rows."""
    data = subprocess.run(["import", "-window", window, "ppm:-"], env=display.env, capture_output=True,
                          timeout=20, check=True).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height, top = (int(n) for n in header.groups())
    samples = data[header.end():]
    if top > 255:
        samples = samples[::2]  # two bytes a sample: the high one is enough
    return width, height, samples


def drawn_share(display, window, area):
    """The share of pixels in area (x, y, width, height, relative to the window) that are
    not black: an unmapped window mapped again stays black until the program repaints it."""
    width, height, samples = window_pixels(display, window)
    x0, y0, w, h = area
    lit = total = 0
    for y in range(max(0, y0), min(height, y0 + h)):
        row = samples[3 * width * y:3 * width * (y + 1)]
        for x in range(max(0, x0), min(width, x0 + w)):
            total += 1
            if max(row[3 * x:3 * x + 3]) > 24:
                lit += 1
    return lit / total if total else 0.0


def run_stalled_press(display, processes, args, server):
    """A server that takes the request and stalls: the waiting window repaints, answers a
    screen reader and drops input; closing it mid-press ends the program at once."""
    key = "stallkey"
    env = app_environment(display, display.workdir, "stall", env_settings=(server.base_url, key))
    app = App(display, processes, [args.tiempo], env, "stall")
    start = len(server.recorded())
    window_x, window_y, window_width, window_height = display.geometry(app.window)
    bx, by, bw, bh = extents(app.button)
    button_area = (bx - window_x, by - window_y, bw, bh)

    server.queue("stall")
    app.press_by_mouse()
    wait_for(lambda: len(server.recorded()) > start, 15, "the request to reach the stalling server")
    try:
        fields, memo, button = app.fields(), app.lines(), extents(app.button)
    except GLib.Error as error:
        raise CheckFailed("mid-press, the window does not answer a screen reader: %s" % error)
    check(fields == ("", "") and memo == [] and button[2:] == (81, 41),
          "mid-press, the window answers a screen reader (fields, results area, button size)")

    # what a user does to a window that seems slow: a click into a field, typing, another press
    x, y, width, height = extents(app.edit_weather)
    display.click(x + width // 2, y + height // 2)
    display.type_text(app.window, "typed")
    app.press_by_mouse()
    display.key(app.window, "space")

    # the window hidden and shown again while the press waits
    display.run(["xdotool", "windowminimize", "--sync", app.window])
    app.activate()
    wait_for(lambda: drawn_share(display, app.window, button_area) > 0.9
             and drawn_share(display, app.window, (0, 0, window_width, window_height)) > 0.9,
             10, "the window to be drawn again after it was hidden and shown mid-press")
    shot = display.workdir / "stalled-press.png"
    display.run(["import", "-window", app.window, str(shot)], timeout=20)
    log("ok: mid-press, the window hidden and shown again is drawn again (%s)" % shot)
    # the program handles its X events in order, so it drew the window again only after it
    # had handled, or set aside, the clicks and keys sent before it was hidden
    check(app.fields() == ("", "") and has_state(app.button, Atspi.StateType.FOCUSED)
          and len(server.recorded()) == start + 1,
          "mid-press, clicks and keys are not acted on: no text typed, the focus stays, one request")

    before = counts(app, server)
    server.release()
    wait_for(lambda: len(app.lines()) >= 6, 15, "six lines once the stalled reply comes")
    check(app.lines() == WORKED_LINES and app.fields() == (WORKED_WEATHER, WORKED_MAIN)
          and targets(server, start) == [("GET", QUERY + key)],
          "after the stalled reply: the lines once, the fields as replied")
    before = (before[0], before[1] + 6)  # the stalled press's own lines
    press_once_more(app, server, "the stalled reply", before,
                    at_field=lambda: check(app.fields() == (WORKED_WEATHER, WORKED_MAIN),
                                           "after the stalled reply, nothing typed mid-press reached a field"))
    check(app.lines() == WORKED_LINES * 2 and app.fields() == (WORKED_WEATHER, WORKED_MAIN)
          and targets(server, start) == [("GET", QUERY + key)] * 2,
          "after the stalled reply, nothing typed or pressed mid-press came back: the next press "
          "appends the lines once more, the fields as replied")

    hangups = server.hung_up()
    server.queue("stall")
    app.press_by_mouse()
    wait_for(lambda: len(server.recorded()) > start + 2, 15, "the second stalled request to reach the server")
    check(app.error_box() is None, "no error box while the second press waits")
    # at once: a press still waiting does not hold the program up. The bound only tells that
    # from a hang or the press's 30 s read time-out; it is the unit test's for the same close
    # (tst_pressresponsive's closeEndsTheProgram), with room for the exit (under ASan, its
    # leak check) on a loaded machine.
    app.check_closed(display.alt_f4(app.window) + " during a press", timeout=15)
    wait_for(lambda: server.hung_up() > hangups, 5, "the server to see the connection closed")
    log("ok: the abandoned press closed its connection")
    app.check_no_sanitizer_report()


def run_activations(display, processes, args, server):
    """One activation is one press in every hand: a key held down on the button, a screen
    reader's press inside a mouse click, two screen reader's presses at once."""
    key = "activationkey"
    env = app_environment(display, display.workdir, "activations", env_settings=(server.base_url, key))
    app = App(display, processes, [args.tiempo], env, "activations")
    start = len(server.recorded())
    pressed = lambda: has_state(app.button, Atspi.StateType.PRESSED)  # noqa: E731

    # the X server repeats a held key as releases and presses, flagged or not
    app.focus_button_by_keyboard()
    for held, seconds, reply in (("space", 1.5, "ok"), ("Return", 3, "slow")):
        before = counts(app, server)
        server.queue(*[reply] * 60)  # a reply for every press the repeats might make
        display.focus_on(app.window)
        display.run(["xdotool", "keydown", held])
        time.sleep(seconds)
        display.run(["xdotool", "keyup", held])
        wait_for(lambda: len(app.lines()) >= before[1] + 6, 15, "six lines after %s held %s s" % (held, seconds))
        what = "%s held %s s on the focused button, the reply %s" % (
            held, seconds, "at once" if reply == "ok" else "%d s late" % SLOW_SECONDS)
        press_once_more(app, server, what, (before[0] + 1, before[1] + 6))
        server.drop_queued()
        log("ok: %s: one press" % what)

    # a screen reader's press while the mouse holds the button down: the mouse's click
    # first, then the screen reader's, once the first press has ended; the button up after.
    # (The other way round, a mouse click within the 100 ms before a screen reader's press
    # clicks, is a race on a real display: tests/ui/tst_pressresponsive holds its order.)
    x, y, width, height = extents(app.button)
    before = counts(app, server)
    server.queue("slow", "slow")
    display.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "mousedown", "1"])
    wait_for(pressed, 10, "\"Iniciar\" down while the mouse button holds it")
    app.press_by_screen_reader()
    check(len(server.recorded()) == before[0], "a screen reader's press while the mouse holds the button waits")
    display.run(["xdotool", "mouseup", "1"])
    wait_for(lambda: len(app.lines()) >= before[1] + 12 and not pressed(), 3 * SLOW_SECONDS + 15,
             "twelve lines and the button up after a mouse click with a screen reader's press inside it")
    press_once_more(app, server, "a mouse click with a screen reader's press inside it",
                    (before[0] + 2, before[1] + 12))

    # the second call returns at once, while the first press's request is still held
    before = counts(app, server)
    server.queue("stall", "ok")
    app.press_by_screen_reader()
    try:
        app.press_by_screen_reader()
    except GLib.Error as error:
        raise CheckFailed("a second screen reader's press right after the first waits for the first "
                          "press's request: %s" % error)
    wait_for(lambda: len(server.recorded()) > before[0], 15, "the first screen reader's press's request")
    server.release()
    wait_for(lambda: len(app.lines()) >= before[1] + 12 and not pressed(), 15,
             "twelve lines after two screen reader's presses")
    press_once_more(app, server, "two screen reader's presses at once", (before[0] + 2, before[1] + 12))
    check(targets(server, start) == [("GET", QUERY + key)] * len(targets(server, start)),
          "every press asked for the current weather")

    app.check_closed(display.alt_f4(app.window))
    app.check_no_sanitizer_report()


def tiempo_windows(display, title):
    """The visible windows of tiempo's class with this title (xdotool search matches one
    pattern, against the class or the title)."""
    return [window for window in display.search("--classname", "^tiempo$")
            if display.run(["xdotool", "getwindowname", window]).strip() == title]


def start_run_sh(display, processes, args, env, log_path, what):
    """Starts run.sh and waits for the tiempo window it opens (a build may come first)."""
    script = processes.start(["bash", args.run_sh], env=env, stdin=subprocess.DEVNULL,
                             stdout=open(log_path, "wb"), stderr=subprocess.STDOUT)

    def tiempo_window():
        if script.poll() is not None:
            raise CheckFailed("run.sh ended (code %s) without opening a window; see %s" % (script.returncode, log_path))
        # the main window: without a key a dialog of tiempo's comes over it
        found = tiempo_windows(display, "B")
        if len(found) > 1:
            raise CheckFailed("more than one visible tiempo window titled \"B\": %s" % found)
        return found[0] if found else None

    return script, wait_for(tiempo_window, 600, what)


def run_script(display, processes, args):
    """scripts/run.sh as the README gives it: opens the window, or says there is no display.

    Without a key, the window asks for one; Escape cancels."""
    workdir = display.workdir
    bare = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    result = subprocess.run(["bash", args.run_sh], env=bare, capture_output=True, text=True, timeout=1200)
    complaint = result.stderr.strip().splitlines()
    check(result.returncode != 0, "run.sh without a display exits non-zero (%d)" % result.returncode)
    check(len(complaint) == 1 and "display" in complaint[0],
          "run.sh without a display says so in one line: %s" % complaint)

    env = app_environment(display, workdir, "runsh")
    env.pop("QT_QPA_PLATFORM")
    script, window = start_run_sh(display, processes, args, env, workdir / "runsh.log",
                                  "run.sh to open the tiempo window")
    title = display.run(["xdotool", "getwindowname", window]).strip()
    check(title == "B", "run.sh opens the tiempo window, titled \"B\"")

    # without a key the window asks for one; Escape leaves everything as it was
    def key_dialogs():
        return tiempo_windows(display, "OpenWeatherMap API key")

    dialog = wait_for(lambda: (key_dialogs() or [None])[0], 20, "the API key dialog over the window")
    display.key(dialog, "Escape")
    wait_for(lambda: not key_dialogs(), 10, "the API key dialog to close on Escape")
    check(not (workdir / "config-runsh" / "tiempo").exists(),
          "the API key dialog, cancelled with Escape, makes no settings folder or file")
    check_exit(script, "run.sh", display.alt_f4(window), display, window)


def run_script_key_hint(display, processes, args):
    """tiempo, started by run.sh, says in one line where the API key goes when neither place has one.

    The run of run_script had no key; this one has the key in the settings file."""
    workdir = display.workdir
    settings = workdir / "config-runsh" / "tiempo" / "tiempo.ini"
    hints = [line for line in (workdir / "runsh.log").read_text(errors="replace").splitlines() if "API key" in line]
    check(len(hints) == 1 and "TIEMPO_API_KEY" in hints[0] and str(settings) in hints[0],
          "tiempo from run.sh without a key names both places for it in one line: %s" % hints)

    env = app_environment(display, workdir, "runsh-key", settings_file=("http://127.0.0.1:9", "0123456789abcdef"))
    env.pop("QT_QPA_PLATFORM")
    log_path = workdir / "runsh-key.log"
    script, window = start_run_sh(display, processes, args, env, log_path,
                                  "run.sh with a key to open the tiempo window")
    check_exit(script, "run.sh with a key", display.alt_f4(window), display, window)
    hints = [line for line in log_path.read_text(errors="replace").splitlines() if "API key" in line]
    check(hints == [], "tiempo from run.sh with a key in the settings file says nothing about it: %s" % hints)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tiempo", help="the tiempo binary to drive")
    parser.add_argument("--run-sh", help="check scripts/run.sh instead of a binary")
    parser.add_argument("--data", required=True, help="tests/data, holding worked_example.json")
    parser.add_argument("--out", required=True, help="directory for logs and the screenshot")
    parser.add_argument("--screenshot", help="also copy the screenshot after a press here")
    parser.add_argument("--smoke", action="store_true",
                        help="with --tiempo: only start it, press once and close it")
    parser.add_argument("--user-agent", help="with --smoke: the User-Agent the request must carry")
    args = parser.parse_args()
    if bool(args.tiempo) == bool(args.run_sh):
        parser.error("give exactly one of --tiempo and --run-sh")
    if (args.smoke or args.user_agent) and not args.tiempo:
        parser.error("--smoke and --user-agent go with --tiempo")
    if args.user_agent and not args.smoke:
        parser.error("--user-agent goes with --smoke")

    # one directory per kind of run, emptied first, so reruns do not pile up logs
    workdir = pathlib.Path(args.out) / ("run-sh" if args.run_sh else "smoke" if args.smoke else "binary")
    shutil.rmtree(workdir, ignore_errors=True)
    workdir.mkdir(parents=True)
    log("logs in %s" % workdir)
    Atspi.set_timeout(5000, 10000)

    processes = Processes()
    server = None
    signal.signal(signal.SIGTERM, lambda *unused: sys.exit("e2e: terminated"))
    display = Display(processes, workdir)
    displays = [display]
    try:
        display.start()
        if args.run_sh:
            run_script(display, processes, args)
            run_script_key_hint(display, processes, args)
        elif args.smoke:
            server = WeatherServer(args.data).start()
            run_smoke(display, processes, args, server)
            run_wayland_smoke(processes, args, server, displays)
        else:
            server = WeatherServer(args.data).start()
            run_worked_example(display, processes, args, server)
            run_error_replies(display, processes, args, server)
            run_failing_address(display, processes, args, "refused", "http://127.0.0.1:%d" % free_port(),
                                r"Error sending data: \(\d+\) .+", "a refused connection")
            run_failing_address(display, processes, args, "invalid", "http://bad host",
                                re.escape('Invalid URL: "http://bad host/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=***"'),
                                "a host name with a blank")
            run_stalled_press(display, processes, args, server)
            run_activations(display, processes, args, server)
            run_wayland_smoke(processes, args, server, displays)
            unexpected = [r for r in server.recorded() if not r["target"].startswith(QUERY)]
            check(unexpected == [], "no request but the current-weather GET reached the server")
    except (CheckFailed, subprocess.SubprocessError) as failure:
        log("FAILED: %s (logs in %s)" % (failure, workdir))
        return 1
    finally:
        processes.stop_all()
        for each in displays:
            if each.runtime:
                shutil.rmtree(each.runtime, ignore_errors=True)
        if server is not None:
            server.stop()
    log("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
