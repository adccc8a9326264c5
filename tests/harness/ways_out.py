"""The ways the Linux program is ended from outside (Esc, the window
manager's close, the ending signals, the X server going), the watch that
no process of it is left after one, and the command of a driver whose
cases check that (ways_out_e2e.py, privilege_e2e.py)."""

import ctypes
import os
import signal
import subprocess
import sys
import time

from checks import check, run_case, wait_until
from display import Xvfb
from linux_panel import SCREEN_H, SCREEN_W, arguments, in_zone

# Seconds from the way out until no process is left: a bound that catches a
# process that stays, not a measure of speed (the time taken is printed). A
# loaded machine of two cores takes over a second to reap one.
GONE_WITHIN = 10.0


# --- the program's processes ------------------------------------------------

def become_subreaper():
    """Every process the program leaves behind, an orphan included, stays a
    descendant of this one, so that none can be missed."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "cannot become a subreaper")


def living_descendants(exclude):
    """Pids of this process's descendants that have not ended (zombies
    count as ended), less `exclude` (the X server, the window manager)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z":
            parents[int(entry)] = int(fields[1])
    found, frontier = set(), {os.getpid()}
    while frontier:
        frontier = {pid for pid, parent in parents.items() if parent in frontier} - found
        found |= frontier
    return sorted(found - set(exclude))


def described(pids):
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            out.append(f"{pid} " + b" ".join(words).decode(errors="replace").strip())
        except OSError:
            out.append(str(pid))
    return "; ".join(out)


def check_all_gone(since, exclude, what):
    """No process of the program is left within GONE_WITHIN of `since`."""
    wait_until(lambda: not living_descendants(exclude), since + GONE_WITHIN - time.monotonic())
    left = living_descendants(exclude)
    check(not left, f"{what}: still running {GONE_WITHIN} s later: {described(left)}")
    print(f"  {what}: no process left after {(time.monotonic() - since) * 1000:.0f} ms or less")


def window_pid(panel, window):
    out = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], env=panel.display_env,
                         capture_output=True, text=True, timeout=20).stdout
    return int(out.split("=")[1])


# --- ways out -----------------------------------------------------------------

class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    """What a window manager sends when the user closes a window."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = xlib.XOpenDisplay(display.encode())
    check(dpy, f"cannot open {display}")
    event = XEvent()
    message = event.xclient
    message.type, message.window, message.format = 33, int(window), 32  # ClientMessage
    message.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    message.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(dpy)
    xlib.XCloseDisplay(dpy)


# A launcher that hands down the ending signals ignored and blocked, as a
# background job of a script or a careless launcher does.
DEAF_LAUNCHER = [sys.executable, "-c",
                 "import os, signal, sys\n"
                 "ending = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}\n"
                 "for s in ending: signal.signal(s, signal.SIG_IGN)\n"
                 "signal.pthread_sigmask(signal.SIG_BLOCK, ending)\n"
                 "os.execvp(sys.argv[1], sys.argv[1:])\n"]


def way_signal(number):
    def send(panel, window, xvfb):
        # The pid that a launcher or `kill` knows: the one it started, which
        # is the panel's own.
        check(window_pid(panel, window) == panel.proc.pid,
              f"the panel is pid {window_pid(panel, window)}, started as {panel.proc.pid}")
        os.kill(panel.proc.pid, number)
    return send


def way_escape(panel, window, xvfb):
    panel.press("Escape")


def way_delete_window(panel, window, xvfb):
    send_delete_window(panel.display_env["DISPLAY"], window)


def way_x_server_killed(panel, window, xvfb):
    xvfb.proc.kill()
    xvfb.proc.wait()


# way: (how, launcher, the exit status wanted or None for any but 0)
WAYS = {
    "esc": (way_escape, (), 0),
    "delete_window": (way_delete_window, (), 0),
    "sigterm": (way_signal(signal.SIGTERM), DEAF_LAUNCHER, 128 + signal.SIGTERM),
    "sigint": (way_signal(signal.SIGINT), DEAF_LAUNCHER, 128 + signal.SIGINT),
    "sighup": (way_signal(signal.SIGHUP), DEAF_LAUNCHER, 128 + signal.SIGHUP),
    "x_server_killed": (way_x_server_killed, (), 1),
}


def run_ways_out_cases(cases):
    """A driver's command: `CASE --tamrel PATH --probe PATH [--port N]`
    runs cases[CASE](args, xvfb) as a subreaper, on an Xvfb of its own, and
    kills whatever the program left behind."""
    parser = arguments()
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args()
    in_zone()
    become_subreaper()
    xvfb = Xvfb(SCREEN_W, SCREEN_H)
    try:
        return run_case(args.case, lambda: cases[args.case](args, xvfb))
    finally:
        if xvfb.proc.poll() is None:
            xvfb.close()
        # Whatever a failing program left behind, so the case itself ends.
        for pid in living_descendants([]):
            os.kill(pid, signal.SIGKILL)
