#!/usr/bin/python3
"""What a screen reader hears of the real `tamrel` on Linux: the tree it
reads over AT-SPI and the events it is sent, through pyatspi, as Orca
reads them.

Meant to run inside tests/harness/sandbox.py (with --pid, so that the
accessibility bus and its registry end with the case), with the program
started as tests/harness/linux_panel.py starts it. Each case starts a
session bus of its own, on which the accessibility bus is launched; the
program is told to speak to readers whether or not a desktop asks it to.
Runs with Debian's python3, which has pyatspi.

    a11y_e2e.py CASE --tamrel PATH --probe PATH [--port N]
"""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from checks import check, run_case, wait_until  # noqa: E402
from display import Xvfb  # noqa: E402
from linux_panel import LAYOUT, SCREEN_H, SCREEN_W, Panel, arguments, in_zone, serve  # noqa: E402
from page import page_body, page_text  # noqa: E402

HOUR = 3600
# A bound on a hang only: what a case waits for comes well before it.
HANG = 60

CAPTIONS = ("网络时间：", "电脑时间：")
HEADER = "Tamrel 网络校时 · 按 Esc 退出"


class SessionBus:
    """A dbus-daemon of the case's own, which starts at-spi-bus-launcher,
    and with it the accessibility bus and registry, when first asked."""

    def __init__(self, display):
        self.workdir = tempfile.mkdtemp(prefix="tamrel-a11y-")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.workdir,
               "XDG_RUNTIME_DIR": self.workdir, "DISPLAY": display}
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             f"--address=unix:path={self.workdir}/bus"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        self.address = self.proc.stdout.readline().strip()
        check(self.address, "the session bus did not start")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        shutil.rmtree(self.workdir, ignore_errors=True)


def reader(bus):
    """pyatspi, on the case's own bus: it finds the accessibility bus from
    the session bus, as a reader on the desktop does."""
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    os.environ["XDG_RUNTIME_DIR"] = bus.workdir
    import pyatspi
    return pyatspi


def start_panel(args, display, bus, **options):
    return Panel(args, display, env_changes={
        "DBUS_SESSION_BUS_ADDRESS": bus.address,
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
    }, **options)


def panel_window(pyatspi):
    """The program's window as a reader finds it from the desktop."""
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "tamrel" and app.childCount:
                return app[0]
        return None
    check(wait_until(lambda: find() is not None, 15), "the panel never reached the reader")
    return find()


def lines_of(window):
    """Each child's (role name, name, text through the text interface)."""
    out = []
    for child in window:
        try:
            text = child.queryText().getText(0, -1)
        except NotImplementedError:
            text = None
        out.append((child.getRoleName(), child.name, text))
    return out


def check_window(pyatspi, window):
    check(window.name == "Tamrel", f"the window is named {window.name!r}")
    # A role that readers present, with its contents, when it shows.
    check(window.getRole() == pyatspi.ROLE_NOTIFICATION,
          f"the window's role is {window.getRoleName()}")
    states = window.getState()
    check(states.contains(pyatspi.STATE_SHOWING), "the window is not showing")


def check_lines(lines, network, computer):
    """Lines: the network line first, each named and read whole with its
    caption; then the header. `network` and `computer` hold the values each
    line may show."""
    check(len(lines) == 3, f"{len(lines)} children, not the two lines and the header: {lines}")
    for (role, name, text), caption, values in zip(lines, CAPTIONS, (network, computer)):
        check(role == "label", f"{name!r} is a {role}")
        check(name in [caption + v for v in values],
              f"{name!r}, not {caption} with one of {values}")
        check(text == name, f"the text {text!r} is not the name {name!r}")
    check(lines[2][1:] == (HEADER, HEADER), f"the header reads {lines[2]}")


def listen(pyatspi, seconds, kinds, meanwhile=lambda: None, until=None):
    """The events of `kinds` heard, as (type, source's name, detail, detail
    text), with `meanwhile()` run once listening. Without `until`, listens
    for `seconds`; with it, until `until(heard)` holds and `seconds` more
    (for what must not follow), or, should it never hold, for HANG."""
    from gi.repository import GLib
    heard = []
    stop = lambda: pyatspi.Registry.stop() or False  # noqa: E731
    timer = [GLib.timeout_add(int((HANG if until else seconds) * 1000), stop)]

    def on_event(event):
        heard.append((event.type, event.source.name if event.source else None, event.detail1,
                      event.any_data if isinstance(event.any_data, str) else None))
        if until and timer[0] and until(heard):
            GLib.source_remove(timer[0])
            timer[0] = None
            GLib.timeout_add(int(seconds * 1000), stop)

    pyatspi.Registry.registerEventListener(on_event, *kinds)
    result = meanwhile()
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    return heard, result


def changes(heard, caption):
    """The texts inserted into the line of `caption`, and its new names."""
    inserted = [text for kind, source, _, text in heard
                if kind == "object:text-changed:insert" and source.startswith(caption)]
    renamed = [source for kind, source, _, _ in heard
               if kind == "object:property-change:accessible-name" and source.startswith(caption)]
    return inserted, renamed


def case_start_texts(args, display):
    """No page comes: the window tells readers it is activated as it
    appears (where a reader presents it, contents and all), and they hear
    the start texts, labelled."""
    bus = SessionBus(display)
    pyatspi = reader(bus)
    heard, panel = listen(pyatspi, 3, ["window:activate"],
                          lambda: start_panel(args, display, bus), until=bool)
    try:
        check([source for _, source, _, _ in heard] == ["Tamrel"],
              f"the window was not activated once: {heard}")
        window = panel_window(pyatspi)
        check_window(pyatspi, window)
        check_lines(lines_of(window), [LAYOUT.start_network_line], [""])
        panel.press_escape_and_wait("start texts")
    finally:
        panel.kill()
        bus.close()


def case_lines_change(args, display):
    """The page is an hour off: both lines show, labelled and in order, and
    each new second is sent to readers as the line's new text (which
    readers present) and its new name."""
    server = serve(args, lambda now: page_body(now + HOUR))
    bus = SessionBus(display)
    pyatspi = reader(bus)
    panel = start_panel(args, display, bus)
    try:
        window = panel_window(pyatspi)
        check(wait_until(lambda: panel.last("Label2"), 15), "the computer line was never written")
        check_window(pyatspi, window)
        check_lines(lines_of(window), panel.captions("Label1")[-2:], panel.captions("Label2")[-2:])
        # Until each line has changed twice, however slowly a loaded machine
        # ticks.
        heard, _ = listen(pyatspi, 0, ["object:text-changed:insert",
                                       "object:property-change:accessible-name"],
                          until=lambda heard: all(len(inserted) >= 2 and renamed
                                                  for inserted, renamed in
                                                  (changes(heard, c) for c in CAPTIONS)))
        network = ["网络时间：" + c for c in panel.captions("Label1")]
        computer = ["电脑时间：" + c for c in panel.captions("Label2")]
        for caption, written in (("网络时间：", network), ("电脑时间：", computer)):
            inserted, renamed = changes(heard, caption)
            check(len(inserted) >= 2, f"{len(inserted)} text changes of {caption}: {heard}")
            check(all(t in written for t in inserted),
                  f"{caption} changes {inserted} are not lines written {written[-6:]}")
            check(len(set(inserted)) == len(inserted), f"{caption} told twice: {inserted}")
            check(renamed, f"no name change of {caption}")
        panel.press_escape_and_wait("lines changing")
    finally:
        panel.kill()
        bus.close()
        server.close()


def case_broken_line(args, display):
    """The page breaks its line inside the date: the line is heard, as it is
    shown, on one line, the break a space. (The probe's trace is one line
    per event, so the caption is read from the reader alone.)"""
    server = serve(args, lambda now: page_text(now + HOUR).replace("月", "月\r\n", 1)
                   .encode("gbk"))
    bus = SessionBus(display)
    pyatspi = reader(bus)
    panel = start_panel(args, display, bus)
    try:
        window = panel_window(pyatspi)
        check(wait_until(lambda: len(panel.captions("Label2")) >= 2, 15),
              "the computer line was never written")
        heard = window[0].name
        one_line = r"^网络时间：\d{4}年\d{1,2}月 \d{1,2}日 \d\d时\d\d分\d\d秒$"
        check(re.match(one_line, heard), f"the network line is heard as {heard!r}")
        panel.press_escape_and_wait("a broken line")
    finally:
        panel.kill()
        bus.close()
        server.close()


# Takes the accessibility bus's name on the session bus, answering every
# call with an error, and says so.
SILENT_BUS = """
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "RequestName", GLib.Variant("(su)", ("org.a11y.Bus", 4)), None, 0, -1, None)
print("owned", flush=True)
GLib.MainLoop().run()
"""


def case_bus_silent(args, display):
    """The session's accessibility bus is there but gives no address: Qt's
    bridge never comes up, and the panel shows all the same, with its
    start texts, and ends on Esc."""
    bus = SessionBus(display)
    silent = subprocess.Popen([sys.executable, "-c", SILENT_BUS], stdout=subprocess.PIPE,
                              text=True, env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address})
    panel = None
    try:
        check(silent.stdout.readline().strip() == "owned", "the bus's name was not taken")
        panel = start_panel(args, display, bus)
        panel.window_id(HANG)
        check(panel.captions("Label1")[:1] == [LAYOUT.start_network_line],
              f"the start texts were not shown: {panel.trace()}")
        panel.press_escape_and_wait("a silent accessibility bus")
    finally:
        if panel:
            panel.kill()
        silent.kill()
        silent.wait()
        bus.close()


CASES = {
    "a11y_broken_line": case_broken_line,
    "a11y_bus_silent": case_bus_silent,
    "a11y_start_texts": case_start_texts,
    "a11y_lines_change": case_lines_change,
}


def main():
    parser = arguments(__doc__)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    in_zone()
    with contextlib.closing(Xvfb(SCREEN_W, SCREEN_H)) as xvfb:
        return run_case(args.case, lambda: CASES[args.case](args, xvfb.display))


if __name__ == "__main__":
    sys.exit(main())
