#!/usr/bin/env python3
"""The panel's desktop cases under one real desktop (tests/harness/desktops.py):
placed in the primary screen's bottom-right corner, on top of a window
raised over it, off the task bar; Esc after a click on it; the end by
itself when the lines agree; and on a Wayland session, no X display means
one line and status 1, with nothing left running.

Runs inside tests/harness/sandbox.py --own-x, like panel_e2e.py:

    desktop_e2e.py DESKTOP --tamrel PATH --probe PATH --dock PATH [--port N]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from checks import check, run_case, wait_until  # noqa: E402
from desktops import DESKTOPS, HEIGHT, WIDTH, WaylandDesktop, private_tmp  # noqa: E402
from linux_panel import LAYOUT, Panel, arguments, in_zone, serve  # noqa: E402
from page import page_body  # noqa: E402
from panel_pixels import geometry_problems, pixel_problems  # noqa: E402
from ways_out import become_subreaper, described, living_descendants  # noqa: E402

HOUR = 3600


def start_panel(args, desktop, **options):
    changes = dict(desktop.extra_env, **options.pop("env_changes", {}))
    return Panel(args, desktop.display, env_changes=changes, **options)


def program_left(before):
    """The program's processes (the panel, tamrel-clock) that still run."""
    left = []
    for pid in living_descendants(before):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip().startswith("tamrel"):
                    left.append(pid)
        except OSError:
            pass
    return left


def check_nothing_left(before, what):
    wait_until(lambda: not program_left(before), 3)
    left = program_left(before)
    check(not left, f"{what}: still running: {described(left)}")


def found_on_screen(pixel):
    """The panel's (left, top, width, height) in a screenshot, from its
    yellow inside within the one-pixel red frame; None while not drawn."""
    yellow = LAYOUT.background
    xs, ys = [], []
    for y in range(0, HEIGHT, 2):
        for x in range(0, WIDTH, 2):
            if pixel(x, y) == yellow:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    left, top = min(xs), min(ys)
    while left > 0 and pixel(left - 1, top + 20) == yellow:
        left -= 1
    while top > 0 and pixel(left + 20, top - 1) == yellow:
        top -= 1
    right, bottom = max(xs), max(ys)
    while right + 1 < WIDTH and pixel(right + 1, top + 20) == yellow:
        right += 1
    while bottom + 1 < HEIGHT and pixel(left + 20, bottom + 1) == yellow:
        bottom += 1
    return left - 1, top - 1, right - left + 3, bottom - top + 3


def stacked_above(order, window, cover):
    return int(window) in order and int(cover) in order and \
        order.index(int(window)) > order.index(int(cover))


class Cover:
    """A normal window opened over the panel, raised and given the focus."""

    def __init__(self, desktop, panel, place):
        x0, y0 = place[:2]
        self.env = desktop.env
        self.proc = subprocess.Popen(
            ["xmessage", "-geometry", f"400x200+{max(x0 - 100, 0)}+{max(y0 - 60, 0)}",
             "covering the panel"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_until(lambda: self.window() is not None, 20), "xmessage did not show")
        panel.xdotool("windowraise", self.window())
        subprocess.run(["xdotool", "windowactivate", "--sync", self.window()], env=self.env,
                       capture_output=True, timeout=20)

    def window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Xmessage"],
                             env=self.env, capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def close(self):
        self.proc.kill()
        self.proc.wait()


def check_states(desktop, window):
    state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], env=desktop.env,
                           capture_output=True, text=True, timeout=20).stdout
    wanted = ["_NET_WM_STATE_ABOVE"] * desktop.reports_stacking
    wanted += ["_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"] * \
        desktop.keeps_skip_taskbar
    for atom in wanted:
        check(atom in state, f"{atom} missing: {state.strip()}")


def where_shown(desktop, panel, window, dock):
    """The panel's place on the screen: in the corner where the desktop
    places it, else where its screenshot shows it."""
    if desktop.places_panel:
        # The window manager leaves a frameless window where it shows it.
        problems = lambda: placement_problems(desktop, panel.geometry(window), dock)  # noqa: E731
        check(wait_until(lambda: not problems(), 10), "; ".join(problems()))
        return panel.geometry(window)
    shown = []
    check(wait_until(lambda: shown.append(found_on_screen(desktop.screenshot())) or shown[-1],
                     20, step=0.2), "the panel never showed")
    print(f"  shown at {shown[-1][0]},{shown[-1][1]}: this desktop does not place it "
          "(README: Desktops)")
    return shown[-1]


def placement_problems(desktop, geometry, dock):
    """Against the whole screen's corner. A window manager that keeps every
    window out of a dock's strip moves it up just out of it (README:
    Desktops)."""
    if not (dock and desktop.keeps_out_of_struts):
        return geometry_problems(LAYOUT, geometry, (WIDTH, HEIGHT), 96)
    width, height = LAYOUT.size(96)
    left, top = LAYOUT.origin(WIDTH, HEIGHT)
    want = (left, min(top, HEIGHT - Dock.HEIGHT - height), width, height)
    return [] if all(abs(a - b) <= 1 for a, b in zip(geometry, want)) else \
        [f"at {geometry}, want {want}: the corner, just above the dock's strip"]


def check_above(desktop, window, cover, place):
    """Above `cover`, by the stacking the desktop reports and by what its
    screen shows, wherever each tells the truth."""
    if desktop.reports_stacking:
        above = lambda: stacked_above(desktop.stacking(), window, cover.window())  # noqa: E731
        check(wait_until(above, 10), f"the panel is below the normal window: {desktop.stacking()}")
    if desktop.screenshot is not None:
        drawn = lambda: not pixel_problems(LAYOUT, desktop.screenshot(), place, 96)  # noqa: E731
        if not wait_until(drawn, 10, step=0.5):
            check(False, "covered: " + "; ".join(
                pixel_problems(LAYOUT, desktop.screenshot(), place, 96)))


class Dock:
    """A desktop panel's stand-in (strut_dock) along the bottom edge's left
    part, up once the window manager's work area ends above it."""

    HEIGHT = 40

    def __init__(self, args, desktop):
        self.proc = subprocess.Popen([args.dock], env=desktop.env)
        self.desktop = desktop

        def reserved():
            values = desktop.root("_NET_WORKAREA").split("=")[-1].replace(",", " ").split()
            return len(values) >= 4 and int(values[3]) == HEIGHT - self.HEIGHT
        check(wait_until(reserved, 20), "the window manager did not reserve the dock's strut: "
              + desktop.root("_NET_WORKAREA").strip())

    def close(self):
        self.proc.kill()
        self.proc.wait()


def case_placed_on_top(args, desktop):
    """In the corner of the whole primary screen, not of the work area that
    a dock along the bottom leaves; with no task-bar or pager entry; and
    above a normal window raised over it."""
    dock = Dock(args, desktop) if desktop.reserves_struts else None
    server = serve(args, lambda now: page_body(now + HOUR))
    panel = start_panel(args, desktop)
    try:
        window = panel.window_id(30)
        check(wait_until(lambda: panel.last("Label2"), 15), "the computer line was never written")
        check_states(desktop, window)
        place = where_shown(desktop, panel, window, dock)
        cover = Cover(desktop, panel, place)
        try:
            check_above(desktop, window, cover, place)
            check(panel.running(), "the panel ended")
        finally:
            cover.close()
    finally:
        panel.kill()
        server.close()
        if dock:
            dock.close()


def case_escape_after_click(args, desktop):
    """A click on the panel, then Esc: it ends with status 0."""
    if desktop.no_input:
        print(f"  Esc after a click: not run here: {desktop.no_input}")
        return
    server = serve(args, lambda now: page_body(now + HOUR))
    panel = start_panel(args, desktop)
    try:
        window = panel.window_id(30)
        check(wait_until(lambda: panel.last("Label2"), 15), "the computer line was never written")
        panel.xdotool("mousemove", "--window", window, "60", "40", "click", "1")
        panel.press_escape_and_wait("after a click")
    finally:
        panel.kill()
        server.close()


def case_agreement(args, desktop, before):
    """The page agrees: the program ends by itself with status 0, and
    nothing of it is left. On a Wayland session QT_QPA_PLATFORM=wayland
    is set too."""
    server = serve(args, page_body)
    changes = {"QT_QPA_PLATFORM": "wayland"} if isinstance(desktop, WaylandDesktop) else {}
    panel = start_panel(args, desktop, env_changes=changes)
    try:
        code = panel.wait_exit(30)
        check(code == 0, f"did not end by itself with status 0 ({code})")
        check(panel.last("Label1") == panel.last("Label2"), "ended with differing lines")
        check_nothing_left(before, "the end on agreement")
    finally:
        panel.kill()
        server.close()


# DISPLAY and QT_QPA_PLATFORM on a Wayland session without a usable X
# display: unset, or naming an Xwayland that is not running.
WITHOUT_X = [(None, "wayland"), (None, "wayland;xcb"), (None, None), (":9", "wayland")]


def case_wayland_without_x(args, desktop, before):
    """A Wayland session with no usable X display, QT_QPA_PLATFORM naming
    Wayland or nothing: one line saying what to do, status 1, no window,
    nothing left running."""
    for display, platform in WITHOUT_X:
        what = f"DISPLAY={display} QT_QPA_PLATFORM={platform}"
        panel = start_panel(args, desktop, stderr=subprocess.PIPE,
                            env_changes={"DISPLAY": display, "QT_QPA_PLATFORM": platform})
        try:
            try:
                _, err = panel.proc.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                check(False, f"{what}: still running without an X display")
            lines = err.decode(errors="replace").splitlines()
            check(panel.proc.returncode == 1 and len(lines) == 1 and "Xwayland" in lines[0] and
                  lines[0].startswith("tamrel: cannot open the display"),
                  f"{what}: status {panel.proc.returncode}, stderr {lines}")
            check(not panel.events(), f"{what}: {panel.events()}")
            check_nothing_left(before, what)
            print(f"  {what}: {lines[0]}")
        finally:
            panel.kill()


def run_all(args, desktop):
    before = set(living_descendants([]))
    case_placed_on_top(args, desktop)
    print("  " + ", ".join(["placed"] * desktop.places_panel + ["on top"] +
                           ["off the task bar"] * desktop.keeps_skip_taskbar))
    case_escape_after_click(args, desktop)
    case_agreement(args, desktop, before)
    print("  ended by itself on agreement, nothing left")
    if isinstance(desktop, WaylandDesktop):
        case_wayland_without_x(args, desktop, before)


def main():
    parser = arguments()
    parser.add_argument("desktop", choices=sorted(DESKTOPS))
    parser.add_argument("--dock", required=True, help="strut_dock, a desktop panel's stand-in")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    private_tmp([here, args.tamrel, args.probe, args.dock])
    become_subreaper()
    in_zone()
    state = {}

    def body():
        state["desktop"] = DESKTOPS[args.desktop]()
        run_all(args, state["desktop"])

    def on_failure():
        if "desktop" in state:
            print(f"--- {args.desktop}'s log:\n{state['desktop'].log_text()}", file=sys.stderr)

    try:
        return run_case(f"desktop.{args.desktop}", body, on_failure)
    finally:
        if "desktop" in state:
            state["desktop"].close()


if __name__ == "__main__":
    sys.exit(main())
