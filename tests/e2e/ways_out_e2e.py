#!/usr/bin/env python3
"""End-to-end cases of how the real `tamrel` ends and starts: every way out
ends the whole program at once with nothing set after it; the command line
is ignored; closed standard descriptors and a missing display; and the
panel under a real window manager (openbox).

Runs inside tests/harness/sandbox.py like panel_e2e.py, and starts the
program as it does (tests/harness/linux_panel.py):

    ways_out_e2e.py CASE --tamrel PATH --probe PATH [--port N]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from checks import CaseFailed, check, wait_until  # noqa: E402
from display import screenshot  # noqa: E402
from linux_panel import LAYOUT, SCREEN_H, SCREEN_W, Panel, serve  # noqa: E402
from page import page_body  # noqa: E402
from panel_pixels import geometry_problems, pixel_problems  # noqa: E402
from ways_out import WAYS, check_all_gone, run_ways_out_cases  # noqa: E402
from wm_ready import serving  # noqa: E402

HOUR = 3600
DAY = 86400


# Every setting refused for a reason other than the right, so that the
# program tries again each pass (a refused right it asks about only once).
FAILING = {"TAMREL_PROBE_SET": "fail"}


def case_way_out(way, args, xvfb):
    """The program sets (tries to set) the clock on every pass; then a pass
    waits for its page and the way out comes. No process is left within a
    second, and the page that comes after it finds nothing to show or set."""
    how, launcher, status = WAYS[way]
    server = serve(args, lambda now: page_body(now + HOUR))
    panel = Panel(args, xvfb.display, launcher=launcher, env_changes=FAILING)
    try:
        window = panel.window_id()
        check(wait_until(lambda: len(panel.clock_settings()) >= 2, 10),
              "the clock was not being set")
        server.release.clear()  # the next request waits
        check(wait_until(lambda: server.active >= 1, 5), "no pass waited for its page")
        events = panel.events()
        started = time.monotonic()
        how(panel, window, xvfb)
        check_all_gone(started, [xvfb.proc.pid], way)
        code = panel.wait_exit(5)
        check(code == status, f"exit status {code}, wanted {status}")
        # Nothing of the program is left to write: the answer changes nothing.
        server.release.set()
        check(panel.events() == events,
              f"after the way out: {panel.events()[len(events):]}")
    finally:
        panel.kill()
        server.close()


def case_agreement(args, xvfb):
    """The lines agree: the program ends by itself and as a whole."""
    server = serve(args, page_body)
    panel = Panel(args, xvfb.display)
    try:
        code = panel.wait_exit(15)
        check(code == 0, f"did not end by itself on agreement ({code})")
        check_all_gone(time.monotonic(), [xvfb.proc.pid], "agreement")
        events = panel.events()
        check(panel.events() == events, "something was written after the end")
    finally:
        panel.kill()
        server.close()


# --- the command line -----------------------------------------------------------

COMMAND_LINES = [
    ["-platform", "offscreen"],
    ["-platform", "minimal", "-display", ":77"],
    ["-qwindowgeometry", "60x40+0+0", "-name", "other", "-reverse"],
    ["--help"],
]


def case_command_line(args, xvfb):
    """Whatever the command line, Qt's options included, the panel shows on
    the display at its place and size, and Esc ends it."""
    server = serve(args, lambda now: page_body(now + HOUR))
    try:
        for argv in COMMAND_LINES:
            panel = Panel(args, xvfb.display, argv=argv)
            try:
                window = panel.window_id()
                place = panel.geometry(window)
                problems = geometry_problems(LAYOUT, place, (SCREEN_W, SCREEN_H), 96)
                check(not problems, f"{argv}: the panel is at {place}: {'; '.join(problems)}")
                panel.press_escape_and_wait(" ".join(argv))
            finally:
                panel.kill()
    finally:
        server.close()


# --- how it is started ---------------------------------------------------------

# In the sandbox the program holds the right to set the clock (for its own
# namespace only), and so does its helper; setpriv takes it away.
WITHOUT_RIGHT = ["setpriv", "--bounding-set=-sys_time", "--"]
CLOSED = {"2": "2>&-", "1_2": "1>&- 2>&-", "0_1_2": "0<&- 1>&- 2>&-"}
# Qt then writes plenty to descriptor 2, wherever that leads.
CHATTY = {"QT_LOGGING_RULES": "qt.*.debug=true"}
RUNS = 5


def closing_launcher(which, right):
    return [*(() if right else WITHOUT_RIGHT), "sh", "-c", f'exec {CLOSED[which]}; exec "$@"',
            "sh"]


def case_closed_descriptors(right, args, xvfb):
    """Started with 2, 1 and 2, or 0-2 closed, several times each, since
    the fault depends on timing: the program shows its panel and ends by
    itself. With the right, its helper corrects a clock a day and an hour
    behind first; without it, the clock agrees and nothing is set."""
    server = serve(args, page_body, fraction=(0.45, 0.55))
    offset = -(DAY + HOUR) if right else 0
    try:
        for which in CLOSED:
            for run in range(RUNS):
                what = f"descriptors {which.replace('_', ', ')} closed, run {run + 1}"
                panel = Panel(args, xvfb.display, offset=offset, follow=right,
                              launcher=closing_launcher(which, right), env_changes=CHATTY)
                try:
                    code = panel.wait_exit(20)
                    check(code == 0, f"{what}: did not end by agreement ({code})")
                    try:
                        settings = panel.clock_settings()
                    except ValueError:  # the probe's log holds what Qt wrote
                        raise CaseFailed(f"{what}: descriptor 2 led into a file of the program's")
                    if right:
                        check(settings and abs(settings[-1] - time.time()) < 5,
                              f"{what}: the clock was not set to the page ({settings})")
                    else:
                        check(not settings, f"{what}: the clock was set ({settings})")
                    check_all_gone(time.monotonic(), [xvfb.proc.pid], what)
                finally:
                    panel.kill()
    finally:
        server.close()


NO_DISPLAY = {"unset": None, "wrong": ":7"}


def case_no_display(right, args, xvfb):
    """DISPLAY unset or naming no server: one line on stderr, status 1,
    nothing set, nothing left running."""
    server = serve(args, lambda now: page_body(now + HOUR))
    try:
        for name, display in NO_DISPLAY.items():
            panel = Panel(args, xvfb.display, env_changes={"DISPLAY": display},
                          launcher=() if right else WITHOUT_RIGHT, stderr=subprocess.PIPE)
            try:
                _, err = panel.proc.communicate(timeout=20)
                lines = err.decode(errors="replace").splitlines()
                check(panel.proc.returncode == 1 and len(lines) == 1 and
                      lines[0].startswith("tamrel: cannot open the display") and
                      (display is None or f"'{display}'" in lines[0]),
                      f"DISPLAY {name}: status {panel.proc.returncode}, stderr {lines}")
                check_all_gone(time.monotonic(), [xvfb.proc.pid], f"DISPLAY {name}")
                check(not panel.events(), f"DISPLAY {name}: {panel.events()}")
                print(f"  DISPLAY {name}: {lines[0]}")
            finally:
                panel.kill()
        check(server.requests == 0, "the page was fetched without a display")
    finally:
        server.close()


# --- under a window manager ---------------------------------------------------

class Openbox:
    def __init__(self, display, home):
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home)
        self.env = env
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_until(self.managing, 10), "openbox did not start")
        # It claims the screen before it can manage a window mapped then.
        check(serving(display, env, 60), "openbox never came through its start-up")

    def managing(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                             capture_output=True, text=True).stdout
        return "window id" in out

    def root(self, prop):
        return subprocess.run(["xprop", "-root", prop], env=self.env, capture_output=True,
                              text=True, timeout=20).stdout

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def with_openbox(body):
    def case(args, xvfb):
        home = tempfile.mkdtemp(prefix="tamrel-openbox-")
        wm = Openbox(xvfb.display, home)
        server = serve(args, lambda now: page_body(now + HOUR))
        panel = Panel(args, xvfb.display, env_changes=FAILING)
        try:
            window = panel.window_id()
            active = lambda: f"{int(window):#x}" in wm.root("_NET_ACTIVE_WINDOW")
            check(wait_until(active, 5), "the panel did not take the focus at start")
            body(args, xvfb, wm, server, panel, window)
        finally:
            panel.kill()
            server.close()
            wm.close()
            shutil.rmtree(home, ignore_errors=True)
    return case


def wm_escape(args, xvfb, wm, server, panel, window):
    """Under openbox the panel takes the focus at start, and Esc ends it."""
    started = time.monotonic()
    panel.press_escape_and_wait("under openbox")
    check_all_gone(started, [xvfb.proc.pid, wm.proc.pid], "Esc under openbox")


def wm_alt_f4(args, xvfb, wm, server, panel, window):
    """Alt+F4 is openbox's close: it ends the program, nothing set after."""
    check(wait_until(lambda: len(panel.clock_settings()) >= 2, 10),
          "the clock was not being set")
    server.release.clear()
    check(wait_until(lambda: server.active >= 1, 5), "no pass waited for its page")
    events = panel.events()
    started = time.monotonic()
    panel.xdotool("key", "alt+F4")
    check_all_gone(started, [xvfb.proc.pid, wm.proc.pid], "Alt+F4 under openbox")
    check(panel.wait_exit(5) == 0, "Alt+F4 did not end the program with status 0")
    server.release.set()
    check(panel.events() == events, f"after Alt+F4: {panel.events()[len(events):]}")


def wm_on_top_off_taskbar(args, xvfb, wm, server, panel, window):
    """A normal window opened over the panel and raised stays below it, and
    the panel carries no task-bar or pager entry."""
    state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], env=panel.display_env,
                           capture_output=True, text=True, timeout=20).stdout
    for wanted in ("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                   "_NET_WM_STATE_ABOVE"):
        check(wanted in state, f"{wanted} missing: {state.strip()}")
    geometry = panel.geometry(window)
    x0, y0 = geometry[:2]
    cover = subprocess.Popen(
        ["xmessage", "-geometry", f"400x200+{x0 - 100}+{y0 - 60}", "covering the panel"],
        env=panel.display_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def cover_window():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Xmessage"],
                                 env=panel.display_env, capture_output=True, text=True).stdout
            return out.split()[0] if out.split() else None
        check(wait_until(cover_window, 10), "xmessage did not show")
        panel.xdotool("windowraise", cover_window())
        panel.xdotool("windowactivate", "--sync", cover_window())

        def stacking():
            listed = wm.root("_NET_CLIENT_LIST_STACKING").split("#")[-1]
            return [int(w, 16) for w in listed.replace(",", " ").split()]

        def panel_above():
            order = stacking()
            return int(cover_window()) in order and \
                order.index(int(window)) > order.index(int(cover_window()))
        # Activated with --sync: the window manager has stacked them by now,
        # though its list may show it a moment later.
        wait_until(panel_above, 5)
        check(panel_above(), f"the panel is below the normal window: {stacking()}")
        # Whole once the panel has repainted what the other window covered.
        problems = []
        wait_until(lambda: not problems.append(pixel_problems(
            LAYOUT, screenshot(xvfb.display, SCREEN_W, SCREEN_H), geometry, 96)) and
            not problems[-1], 10, step=0.2)
        check(not problems[-1], "; ".join(problems[-1]))
        check(panel.running(), "the panel ended")
    finally:
        cover.kill()
        cover.wait()


CASES = {f"way_{way}": (lambda way: lambda a, x: case_way_out(way, a, x))(way) for way in WAYS}
CASES.update({
    "way_agreement": case_agreement,
    "command_line": case_command_line,
    "closed_descriptors": lambda a, x: case_closed_descriptors(True, a, x),
    "closed_descriptors_without_right": lambda a, x: case_closed_descriptors(False, a, x),
    "no_display": lambda a, x: case_no_display(True, a, x),
    "no_display_without_right": lambda a, x: case_no_display(False, a, x),
    "wm_escape": with_openbox(wm_escape),
    "wm_alt_f4": with_openbox(wm_alt_f4),
    "wm_on_top_off_taskbar": with_openbox(wm_on_top_off_taskbar),
})


def main():
    return run_ways_out_cases(CASES)


if __name__ == "__main__":
    sys.exit(main())
