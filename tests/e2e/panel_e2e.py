#!/usr/bin/env python3
"""End-to-end cases of the real `tamrel` binary.

Meant to run inside tests/harness/sandbox.py, with the time service's host name
pointing at loopback: each case starts its own Xvfb, its own page server on
port 80 and the program, which runs unchanged but with probe_shim.so
preloaded to record captions and clock settings and to give it a pretend
clock.

    panel_e2e.py CASE --tamrel PATH --probe PATH [--url URL] [--shot PNG]
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import layout  # noqa: E402
from checks import CaseFailed, check, wait_until  # noqa: E402,F401
from display import Xvfb, screenshot  # noqa: E402
from page import PageServer, page_body, wait_for_fraction  # noqa: E402,F401
from panel_pixels import geometry_problems, pixel_problems  # noqa: E402
from trace_log import Trace  # noqa: E402

SCREEN_W, SCREEN_H = 1280, 800
LAYOUT = layout.load()
PANEL_W, PANEL_H = LAYOUT.size(96)
START_LINE = LAYOUT.start_network_line
TZ = "Asia/Shanghai"
HOUR = 3600
DAY = 86400


def serve(make_page, **options):
    """The time page on the program's own port (--port)."""
    return PageServer(make_page, port=PORT, **options)


PORT = 80


# --- the program ------------------------------------------------------------

class Panel:
    """The running program and what the probe saw of it."""

    def __init__(self, args, display, offset=0, follow=False, argv=(), env_changes=None,
                 launcher=(), stderr=None, program=None):
        """`argv` is given to the program (`program`, else --tamrel),
        `launcher` runs it (a command that ends by exec'ing its arguments),
        `env_changes` sets variables or, given None, removes them."""
        self.workdir = tempfile.mkdtemp(prefix="tamrel-e2e-")
        self.log_path = os.path.join(self.workdir, "probe.log")
        # The pretend clock's offset, shared by the panel and tamrel-clock.
        clock_path = os.path.join(self.workdir, "probe.clock")
        with open(clock_path, "wb") as f:
            f.write(struct.pack("<q", offset * 1_000_000_000))
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.workdir,
            "XDG_RUNTIME_DIR": self.workdir,
            "DISPLAY": display,
            "QT_QPA_PLATFORM": "xcb",
            "TZ": TZ,
            "LANG": "C.UTF-8",
            "LD_PRELOAD": args.probe,
            "TAMREL_PROBE_LOG": self.log_path,
            "TAMREL_PROBE_CLOCK": clock_path,
            "TAMREL_PROBE_SET": "follow" if follow else "refuse",
        }
        # XAUTHORITY, and the options of a sanitizer build.
        for key in ("XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        self.display_env = {key: env[key] for key in ("DISPLAY", "PATH", "XAUTHORITY")
                            if key in env}
        for key, value in (env_changes or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        command = [program or args.tamrel, *argv]
        if launcher:
            # The probe goes into the program alone, not into the launcher.
            command = [*launcher, "env", "LD_PRELOAD=" + env.pop("LD_PRELOAD"), *command]
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stderr=stderr)

    def events(self):
        return Trace(self.log_path).events()

    def captions(self, name):
        return Trace(self.log_path).captions(name)

    def clock_settings(self):
        """The epoch of every local date and time the program asked for."""
        return [asked for asked, _ in Trace(self.log_path).clock_settings()]

    def clock_setters(self):
        """The names of the processes that asked to set the clock."""
        return {setter for _, _, setter in Trace(self.log_path).clock_settings_by()}

    def last(self, name):
        texts = self.captions(name)
        return texts[-1] if texts else None

    def running(self):
        return self.proc.poll() is None

    def exit_time(self, timeout):
        """time.monotonic() when the program ended, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return time.monotonic()
            time.sleep(0.005)
        return None

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *words], env=self.display_env, check=True,
                              capture_output=True, text=True, timeout=20).stdout

    def window_id(self):
        found = wait_until(lambda: self._search() is not None, 10)
        check(found, "the panel's window never appeared")
        return self._search()

    def _search(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tamrel$"],
                             env=self.display_env, capture_output=True, text=True).stdout
        ids = out.split()
        return ids[0] if ids else None

    def press(self, key):
        """Sends a key to the panel and returns the moment it was sent. There
        is no window manager: the panel must have taken the focus itself."""
        window = self.window_id()
        focused = wait_until(lambda: self.xdotool("getwindowfocus").strip() == window, 5)
        check(focused, "the panel did not take the keyboard focus")
        sent = time.monotonic()
        self.xdotool("key", key)
        return sent

    def press_escape_and_wait(self, what):
        sent = self.press("Escape")
        code = self.wait_exit(10)
        check(code is not None, f"Esc did not end the program ({what})")
        elapsed = time.monotonic() - sent
        check(code == 0, f"exit status {code} after Esc")
        print(f"  Esc ended the program in {elapsed * 1000:.0f} ms ({what})")
        return elapsed

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.workdir, ignore_errors=True)


def wait_for_captions(panel, timeout=15):
    ok = wait_until(lambda: panel.last("Label2"), timeout)
    check(ok, "the computer line was never written")


# --- the cases --------------------------------------------------------------

def case_agrees(args, display):
    """The page agrees with the computer: the program ends by itself at the
    first tick, even though it may not set the clock."""
    server = serve(page_body)
    panel = Panel(args, display)
    try:
        code = panel.wait_exit(15)
        check(code is not None, "the program did not end by itself")
        check(code == 0, f"exit status {code}")
        lines1, lines2 = panel.captions("Label1"), panel.captions("Label2")
        check(lines1[0] == START_LINE and lines2[0] == "", "start texts not written first")
        check(lines1[-1] == lines2[-1], f"ended with {lines1[-1]!r} != {lines2[-1]!r}")
        # One pass at activation at most, then the first tick's.
        passes = len(lines1) - 1
        check(1 <= passes <= 2, f"{passes} passes before the end, not the first tick")
        check(server.paths and all(p == "/stime.asp" for p in server.paths),
              f"requested {server.paths}")
    finally:
        panel.kill()
        server.close()


def case_first_answer_held(args, display):
    """The page agrees with the computer, but the first answer is held for
    1.3 s, past the first tick: that tick runs as soon as the first pass
    returns, so the program ends soon after the answer, not at the next
    tick a second later."""
    server = serve(page_body, fraction=(0.0, 1.0), first_delay=1.3)
    panel = Panel(args, display)
    try:
        ended = panel.exit_time(15)
        check(ended is not None, "the program did not end by itself")
        check(panel.proc.returncode == 0, f"exit status {panel.proc.returncode}")
        check(len(server.answered) >= 1, "no answer was sent")
        check(server.requests == 2, f"{server.requests} requests, not the held one and a tick's")
        answer = server.answered[0]
        catch_up = server.arrived[1] - answer
        after = ended - answer
        print(f"  first answer held {answer - server.arrived[0]:.3f} s; the tick's request "
              f"{catch_up * 1000:.0f} ms and the end {after * 1000:.0f} ms after it")
        # Generous bounds; the next tick would have come up to a second later.
        check(catch_up < 0.3, f"the tick that fell due waited {catch_up:.3f} s")
        check(after < 1.0, f"ended {after:.3f} s after the answer")
    finally:
        panel.kill()
        server.close()


def case_hour_off(args, display):
    """The page is an hour off and the clock may not be set: both lines are
    refreshed every second, they never agree, keys other than Esc do nothing,
    Esc ends it."""
    server = serve(lambda now: page_body(now + HOUR))
    panel = Panel(args, display)
    try:
        wait_for_captions(panel)
        check(wait_until(lambda: len(panel.captions("Label2")) >= 4, 10),
              "the computer line is not refreshed every second")
        check(panel.running(), "the program ended though the lines differ")
        network, computer = panel.last("Label1"), panel.last("Label2")
        check(network != computer, "lines agree although the page is an hour off")
        check(network.endswith("秒") and "时" in network, f"network line {network!r}")
        check(panel.clock_settings(), "the clock was never asked to be set")
        for key in ("a", "shift+a", "ctrl+c", "alt+F4", "ctrl+alt+shift+Delete", "Return"):
            panel.press(key)
        time.sleep(0.5)
        check(panel.running(), "a key other than Esc ended the program")
        panel.press_escape_and_wait("both lines shown")
    finally:
        panel.kill()
        server.close()


def case_no_server(args, display):
    """No page server: the start texts stay, the program runs until Esc."""
    panel = Panel(args, display)
    try:
        panel.window_id()
        time.sleep(3.5)
        check(panel.running(), "the program ended without any page")
        check(panel.captions("Label1") == [START_LINE], f"Label1 {panel.captions('Label1')}")
        check(panel.captions("Label2") == [""], f"Label2 {panel.captions('Label2')}")
        check(not panel.clock_settings(), "the clock was set without a page")
        panel.press_escape_and_wait("waiting, no page")
    finally:
        panel.kill()


def case_leading_zeros(args, display):
    """The page writes month and day with leading zeros. The date it names
    has one-digit month and day, so the zeros show; the clock follows the
    page on every pass, yet the lines never agree."""
    base = time.mktime((2027, 1, 5, 12, 0, 0, 0, 0, -1))  # after the build date
    start = float(int(time.time()))  # the page's seconds turn with the real ones
    server = serve(lambda now: page_body(base + (now - start), leading_zeros=True),
                        fraction=(0.45, 0.55))
    panel = Panel(args, display, offset=int(base - start) + 7, follow=True)
    try:
        wait_for_captions(panel)
        time.sleep(4)
        check(panel.running(), "the program ended although the page writes zeros")
        network, computer = panel.last("Label1"), panel.last("Label2")
        check(network.startswith("2027年01月05日 "), f"network line {network!r}")
        check(computer.startswith("2027年1月5日 "), f"computer line {computer!r}")
        check(network.split(" ")[1] == computer.split(" ")[1],
              f"clock not corrected: {network!r} / {computer!r}")
        check(len(panel.clock_settings()) >= 4, "the clock is not set on every pass")
        panel.press_escape_and_wait("leading zeros")
    finally:
        panel.kill()
        server.close()


def case_escape_while_fetching(args, display):
    """The server holds the first request while ticks fall due: no second
    request starts meanwhile, Esc ends the program at once, and the answer
    that comes just after finds nothing left to show or set."""
    server = serve(lambda now: page_body(now + HOUR), hold=True)
    panel = Panel(args, display)
    try:
        check(wait_until(lambda: server.requests >= 1, 10), "no request came")
        time.sleep(2.5)  # two ticks fall due while the request waits
        check(server.requests == 1 and server.most_active == 1,
              f"{server.requests} requests while one was outstanding")
        sent = panel.press("Escape")
        code = panel.wait_exit(0.3)
        if code is not None:
            print(f"  Esc ended the program in {(time.monotonic() - sent) * 1000:.0f} ms "
                  "(while the request was outstanding)")
        # A program that went on waiting would now get its answer.
        server.release.set()
        if code is None:
            code = panel.wait_exit(10)
        check(code == 0, f"Esc during the fetch did not end the program ({code})")
        check(panel.captions("Label1") == [START_LINE], f"Label1 {panel.captions('Label1')}")
        check(panel.captions("Label2") == [""], f"Label2 {panel.captions('Label2')}")
        check(not panel.clock_settings(), "the clock was set after Esc")
    finally:
        panel.kill()
        server.close()


def case_escape_while_trickling(args, display):
    """The page comes one byte a second: Esc ends the program at once all
    the same, and nothing of the page is shown or set."""
    server = serve(lambda now: page_body(now), trickle=True)
    panel = Panel(args, display, follow=True)
    try:
        check(wait_until(lambda: server.requests >= 1, 10), "no request came")
        time.sleep(2.5)  # a few bytes in, and ticks fall due
        elapsed = panel.press_escape_and_wait("while the page trickled in")
        check(elapsed < 2, f"Esc took {elapsed:.1f} s")
        check(panel.captions("Label1") == [START_LINE], f"Label1 {panel.captions('Label1')}")
        check(not panel.clock_settings(), "the clock was set from a page still coming")
    finally:
        panel.kill()
        server.close()


def case_clock_corrected(args, display):
    """The computer's clock is a day and an hour behind and may be set: the
    first pass shows it off and sets it, a following tick finds the lines
    equal and the program ends by itself."""
    # Answering mid-second keeps the corrected clock on the page's seconds.
    server = serve(page_body, fraction=(0.45, 0.55))
    panel = Panel(args, display, offset=-(DAY + HOUR), follow=True)
    try:
        code = panel.wait_exit(20)
        check(code == 0, f"the program did not end by itself ({code})")
        lines1, lines2 = panel.captions("Label1")[1:], panel.captions("Label2")[1:]
        check(lines1[0] != lines2[0], "the first pass did not show the clock off")
        check(lines1[-1] == lines2[-1], "ended with differing lines")
        settings = panel.clock_settings()
        check(len(settings) >= 2, "date and time were not both set")
        check(abs(settings[-1] - time.time()) < 5, "the clock was not set to the page")
        check(panel.clock_setters() == {"tamrel-clock"},
              f"the clock was set by {panel.clock_setters()}, not only by the helper")
    finally:
        panel.kill()
        server.close()


def case_page_from_2003(args, display):
    """The page states a date from 2003, long before the program was built,
    and the clock may be set: both lines show and refresh, nothing is ever
    set, and the program runs until Esc."""
    base = time.mktime((2003, 6, 3, 12, 0, 0, 0, 0, -1))
    start = time.time()
    server = serve(lambda now: page_body(base + (now - start)))
    panel = Panel(args, display, follow=True)
    try:
        wait_for_captions(panel)
        refreshed = wait_until(lambda: len(panel.captions("Label2")) >= 4, 10)
        check(not panel.clock_settings(), f"the clock was set: {panel.clock_settings()}")
        check(refreshed, "the computer line is not refreshed every second")
        network = panel.last("Label1")
        check(network.startswith("2003年6月3日 "), f"network line {network!r}")
        check(panel.running(), "the program ended though the lines differ")
        panel.press_escape_and_wait("a page from 2003")
    finally:
        panel.kill()
        server.close()


def case_no_helper(args, display):
    """The program without tamrel-clock beside it: nothing sets the clock,
    not even the panel, which holds the right here; both lines go on being
    refreshed until Esc, as without the right."""
    server = serve(lambda now: page_body(now + HOUR))
    alone = tempfile.mkdtemp(prefix="tamrel-alone-")
    program = os.path.join(alone, "tamrel")
    shutil.copy2(args.tamrel, program)
    panel = Panel(args, display, follow=True, program=program)
    try:
        wait_for_captions(panel)
        check(wait_until(lambda: len(panel.captions("Label2")) >= 4, 10),
              "the computer line is not refreshed every second")
        check(panel.running(), "the program ended though the lines differ")
        check(panel.last("Label1") != panel.last("Label2"), "the lines agree")
        check(not panel.clock_settings(), f"the clock was set: {panel.events()[-3:]}")
        panel.press_escape_and_wait("no helper")
    finally:
        panel.kill()
        server.close()
        shutil.rmtree(alone, ignore_errors=True)


def case_pixels(args, display):
    """The panel as drawn at 96 dpi, against the layout: size and place,
    yellow inside, the red frame and header box, and text in every label."""
    server = serve(lambda now: page_body(now + HOUR))
    panel = Panel(args, display)
    try:
        window = panel.window_id()
        wait_for_captions(panel)
        time.sleep(0.3)
        values = dict(line.split("=") for line in
                      panel.xdotool("getwindowgeometry", "--shell", window).split())
        geometry = tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        problems = geometry_problems(LAYOUT, geometry, (SCREEN_W, SCREEN_H), 96)
        problems += pixel_problems(LAYOUT, screenshot(display, SCREEN_W, SCREEN_H), geometry, 96)
        check(not problems, "; ".join(problems))
        if args.shot:
            x0, y0 = geometry[:2]
            subprocess.run(["import", "-display", display, "-window", "root", "-crop",
                            f"{PANEL_W}x{PANEL_H}+{x0}+{y0}", "+repage", args.shot],
                           check=True, timeout=30)
    finally:
        panel.kill()
        server.close()


def case_demo(args, display):
    """Not a test: the whole flow on a real display, for anyone to watch. The
    pretend clock is a day and an hour behind and the page answers slowly,
    so the start text, then two differing lines, then two agreeing ones can
    be seen before the panel closes."""
    server = serve(page_body, fraction=(0.45, 0.55), delay=1.5)
    panel = Panel(args, display, offset=-(DAY + HOUR), follow=True)
    try:
        code = panel.wait_exit(60)
        check(code == 0, f"the panel did not close by itself ({code})")
        for network, computer in zip(panel.captions("Label1"), panel.captions("Label2")):
            print(f"  网络时间：{network or '-'}\n  电脑时间：{computer or '-'}\n")
        print("  the panel closed by itself: the two lines agreed")
    finally:
        panel.kill()
        server.close()


CASES = {
    "agrees": case_agrees,
    "first_answer_held": case_first_answer_held,
    "hour_off": case_hour_off,
    "no_server": case_no_server,
    "leading_zeros": case_leading_zeros,
    "escape_while_fetching": case_escape_while_fetching,
    "escape_while_trickling": case_escape_while_trickling,
    "clock_corrected": case_clock_corrected,
    "page_from_2003": case_page_from_2003,
    "no_helper": case_no_helper,
    "pixels": case_pixels,
    "demo": case_demo,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--tamrel", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--port", type=int, default=80, help="the time page's port")
    parser.add_argument("--shot", help="also save the panel's picture here")
    parser.add_argument("--display", help="use this X display instead of an Xvfb")
    args = parser.parse_args()
    global PORT
    PORT = args.port
    os.environ["TZ"] = TZ
    time.tzset()
    xvfb = None if args.display else Xvfb(SCREEN_W, SCREEN_H)
    try:
        CASES[args.case](args, args.display or xvfb.display)
    except CaseFailed as failure:
        print(f"FAILED {args.case}: {failure}", file=sys.stderr)
        return 1
    finally:
        if xvfb:
            xvfb.close()
    print(f"passed {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
