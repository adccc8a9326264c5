#!/usr/bin/env python3
"""End-to-end cases of Tamrel.exe under Wine and Xvfb: the scenarios both
platforms run (tests/harness/scenarios.py), and those only Windows has.

Each case runs in its own sandbox (tests/harness/sandbox.py): new user, network, mount and pid
namespaces (no right over the real clock, loopback only, everything ends with
the case), a private /tmp, and a private /etc/hosts in which the time page's
host is 127.0.0.1, served by a page server on port 80 started here.

    e2e_win.py --exe Tamrel-traced.exe --wine-run wine-run.sh --prefix DIR --url URL
               [--send send_message.exe] CASE

The cases watch the program through the trace that Tamrel-traced.exe writes
(tests/win/tracing_host.h); the case "quiet" runs the shipped Tamrel.exe,
which writes none. The cases "way_close" and "way_endsession" need --send,
the test program that sends the panel those window messages.

The case "gtest" instead runs a Windows test program (--exe) with a test
server on 127.0.0.1:8000 whose paths are told in test_answers().
"""

import argparse
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

HARNESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness")
sys.path.insert(0, HARNESS)
import layout  # noqa: E402
from checks import CaseFailed, CaseSkipped, check, run_case, wait_until  # noqa: E402
from display import Xvfb, screenshot  # noqa: E402
from page import SILENCE, Answer, PageServer, page_text  # noqa: E402
from header_ink import header_problems  # noqa: E402
from panel_pixels import geometry_problems, pixel_problems  # noqa: E402
from program import Program  # noqa: E402
from sandbox import private_dir  # noqa: E402
from scenarios import SCENARIOS, Platform  # noqa: E402
from a11y_win import CASES as A11Y_CASES  # noqa: E402

SCREEN_W, SCREEN_H = 1280, 1024
LAYOUT = layout.load()
START_LINE = LAYOUT.start_network_line
START_TEXTS = ["caption Label2 ", "caption Label1 " + START_LINE]
# Bounds that catch hangs, not measures of speed.
START_WAIT = 30.0   # first Wine start may update the prefix
EXIT_WAIT = 5.0


# ---------------------------------------------------------------- the page

def page_server(mode):
    """The time page on port 80 for the cases only Windows has (the shared
    scenarios serve their own). Undeclared GBK, as the service sends it."""
    offset = 3600 if mode in ("hour", "pixels") else 0

    def make_page(now):
        text = page_text(now + offset)
        if mode == "broken-line":
            text = text.replace("月", "月\r\n", 1)  # a break inside the date
        return Answer(200, text.encode("gbk"), "text/html")

    return PageServer(make_page, port=80, fraction=None, hold=(mode == "hold"))


TEST_PAGE = "2015年6月3日 var hrs = 08;".encode("gbk")


def test_answers():
    """Answers by path, for what the Windows fetch's own tests
    (page_fetch_test.cpp) ask beside the shared routes, which
    hostile_server serves: a server that invites caching, and one that
    holds the line."""
    counted = [0]

    def answer(request):
        head = request.path.strip("/").split("/")[0]
        if head == "page":
            return Answer(body=TEST_PAGE, content_type="text/html")
        if head == "counter":
            counted[0] += 1
            return Answer(body=str(counted[0]).encode(), content_type="text/plain",
                          headers=[("Cache-Control", "max-age=3600"),
                                   ("Last-Modified", "Mon, 01 Jun 2015 00:00:00 GMT")])
        if head == "hold":
            return SILENCE
        return Answer(404, content_type=None)

    return answer


def start_test_server():
    return PageServer(None, port=8000, fraction=None, route=test_answers(), protocol="HTTP/1.1")


# ------------------------------------------------------------- the sandbox

def enter_sandbox(args, argv):
    """Runs this script again inside the shared sandbox, with a pid namespace
    so that Wine's processes end with the case."""
    host = urllib.parse.urlsplit(args.url).hostname
    return subprocess.call([sys.executable, os.path.join(HARNESS, "sandbox.py"), "--host", host,
                            "--own-x", "--pid", "--", sys.executable, os.path.abspath(__file__),
                            "--inside", *argv])


# ---------------------------------------------------------------- watching

class WineProgram(Program):
    """An exe of this build under Wine, tracing to `scratch`/trace.txt."""

    VISIBLE_ONLY = False  # a window left behind counts, hidden or not

    def __init__(self, args, scratch, exe=None, cwd=None):
        self.args = args
        trace_path = os.path.join(scratch, "trace.txt")
        # Wine shows the whole Unix file system as drive Z:.
        env = dict(os.environ, TAMREL_PROBE_LOG="Z:" + trace_path.replace("/", "\\"))
        super().__init__([args.wine_run, args.prefix, exe or args.exe], trace_path, env=env,
                         cwd=cwd)

    def focus(self, window):
        """Wine's panel is given the focus first: there is no window manager
        to hand it over."""
        self.xdotool("windowfocus", "--sync", window)


def sets_in(program):
    """The clock settings: "setclock YYYY-MM-DD HH:MM:SS ok|refused"."""
    return [line for line in program.trace() if line.startswith("setclock ")]


def set_moment(line):
    """The local date and time a "setclock" line asked for."""
    return datetime.datetime.strptime(" ".join(line.split(" ")[1:3]), "%Y-%m-%d %H:%M:%S")


def own_end(program):
    """The traced build writes "end" when the program ends itself."""
    check(program.trace()[-1:] == ["end"], "did not end through EndProgram (no \"end\" line)")


def set_in_place(program, server):
    """Wine takes only a change under half a second: an agreeing clock's
    date, set through the real calls, lands where the clock already is."""
    check(any(l.endswith(" ok") for l in sets_in(program)),
          "the agreeing date was not set in place")


def never_moved_an_hour(program, server):
    """Wine refuses any change of more than half a second, as a system
    without the right does: the hour is never set (setting the date alone,
    to today's, may go through)."""
    moved = [l for l in sets_in(program) if l.endswith(" ok")
             and abs((set_moment(l) - datetime.datetime.now()).total_seconds()) > 600]
    check(not moved, f"the clock moved: {moved}")


def panel_pixel_problems(program, dpi):
    """The panel at `dpi`, against the layout: size and corner, yellow, the
    red frame and header box, and text in every label."""
    geometry = program.geometry()
    problems = geometry_problems(LAYOUT, geometry, (SCREEN_W, SCREEN_H), dpi)
    shot = screenshot(os.environ["DISPLAY"], SCREEN_W, SCREEN_H)
    problems += pixel_problems(LAYOUT, shot, geometry, dpi)
    # The prefix's 宋体 is Noto Serif CJK (tests/win/cjk-fonts.reg), 9 points.
    return problems + header_problems(LAYOUT, shot, geometry, dpi, points=9)


# Tamrel-traced.exe under Wine, as the shared scenarios see it: no pretend
# clock, and Alt+F4 is the system's close request, a way out (case_way).
WINDOWS = Platform(start_wait=START_WAIT, pretend_clock=False, own_end=own_end,
                   pixel_problems=lambda program: panel_pixel_problems(program, 96),
                   extra={"agrees": set_in_place, "redirect": set_in_place,
                          "utf8": set_in_place, "hour_off": never_moved_an_hour})


HELPER = "tamrel-clock.exe"


def copied_alone(args, scratch, with_helper):
    """The program (and its helper) copied into a folder of their own."""
    home = os.path.join(scratch, "shipped")
    os.makedirs(home)
    exe = shutil.copy(args.exe, home)
    if with_helper:
        shutil.copy(os.path.join(os.path.dirname(args.exe), HELPER), home)
    return home, exe


def case_quiet(args, scratch, server):
    """The shipped program, tempted with the tests' trace variable all the
    same, ends by itself and leaves no file beside it or in the trace's
    place; the clock was set through its helper."""
    home, exe = copied_alone(args, scratch, with_helper=True)
    program = WineProgram(args, home, exe=exe, cwd=home)
    try:
        check(program.wait_exit(START_WAIT) is not None, "did not end by itself")
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")
        check(server.requests >= 1, "the page was never asked for")
        left = sorted(os.listdir(home))
        check(left == sorted([os.path.basename(exe), HELPER]), f"files beside the program: {left}")
        check(not program_processes(), f"left running: {program_processes()}")
    finally:
        program.kill()


def case_no_helper(args, scratch, server):
    """Without its helper the panel goes on without the right: the clock is
    refused on every pass, both lines are shown and refreshed, and Esc ends
    it."""
    home, exe = copied_alone(args, scratch, with_helper=False)
    program = WineProgram(args, home, exe=exe, cwd=home)
    try:
        program.wait_for(lambda: sum(l.startswith("caption Label2 2") for l in program.trace())
                         >= 3, START_WAIT, "three computer lines")
        settings = sets_in(program)
        check(settings and all(l.endswith(" refused") for l in settings),
              f"the clock should have been refused: {settings}")
        label1, label2 = program.last("Label1"), program.last("Label2")
        check(label1.endswith("秒") and label2.endswith("秒"), "both lines should show")
        program.wait_for(program.find_window, 5, "the panel's X window")
        program.press_escape_and_wait("without its helper")
        own_end(program)
    finally:
        program.kill()


def case_helper_ends_with_panel(args, scratch, server):
    """A close request while the helper serves ends every process: the panel
    and the helper that waits on it. The helper is the test's, which says
    every set is done and sets nothing (test_clock_helper.cpp), so that it
    still serves an hour off, where Wine refuses the real one the right."""
    home, exe = copied_alone(args, scratch, with_helper=False)
    shutil.copy(os.path.join(os.path.dirname(args.exe), "test_clock_helper.exe"),
                os.path.join(home, HELPER))
    program = WineProgram(args, home, exe=exe, cwd=home)
    try:
        program.wait_for(lambda: len(sets_in(program)) >= 4, START_WAIT, "two passes' settings")
        check(all(l.endswith(" ok") for l in sets_in(program)), "the helper stopped serving")
        check(any(HELPER in p for p in program_processes()), "no helper is running")
        check(send(program, "close") == 0, "WM_CLOSE not sent")
        check(program.wait_exit(EXIT_WAIT) is not None, "the panel did not end")
        wait_until(lambda: not program_processes(), EXIT_WAIT)
        check(not program_processes(), f"left running: {program_processes()}")
    finally:
        program.kill()


def program_processes():
    """Pids in this sandbox whose command line names the program."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        names = (b"/Tamrel.exe", b"/Tamrel-traced.exe", b"/" + HELPER.encode())
        if any(word.replace(b"\\", b"/").endswith(names) for word in words):
            found.append(f"{entry} {b' '.join(words).decode(errors='replace').strip()}")
    return found


def send(program, what):
    return subprocess.run([program.args.wine_run, program.args.prefix, program.args.send, what],
                          timeout=60).returncode


def case_way(how):
    """While the first pass waits for its page, a way out that comes as a
    window message ends the program within a second: no process of it and
    no window of it, hidden or not, is left, and the page that comes after
    finds nothing to show or set."""
    def case(program, server):
        program.wait_for(lambda: server.requests >= 1, START_WAIT, "the first request")
        program.wait_for(program.find_window, 5, "the panel's X window")
        sent = time.monotonic()
        how(program)
        check(program.wait_exit(EXIT_WAIT) is not None, "the way out did not end the program")
        print(f"way out to exit: {time.monotonic() - sent:.3f} s")
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")
        check(not program_processes(), f"left running: {program_processes()}")
        check(program.find_window() is None, "an X window of the panel is left")
        check(send(program, "find") == 1, "a window of the panel is left")
        server.release.set()
        check(program.trace() == START_TEXTS + ["end"],
              "something happened besides the start texts and the end")
    return case


def case_pixels_144dpi(program, server):
    """The panel at 144 dpi, against the layout, once both lines are painted."""
    program.wait_for(lambda: any(program.captions("Label2")), START_WAIT, "a computer line")
    problems = [panel_pixel_problems(program, 144)]
    painted = wait_until(lambda: not problems.append(panel_pixel_problems(program, 144))
                         and not problems[-1], 10, step=0.2)
    if not painted:
        raise CaseFailed("; ".join(problems[-1]))
    program.press_escape_and_wait("pixels at 144 dpi")
    own_end(program)


# Windows' own cases, beside the shared scenarios: (page mode, case).
CASES = {
    "quiet": ("agree", None),
    "pixels_144dpi": ("pixels", case_pixels_144dpi),
    "no_helper": ("hour", None),
    "way_close": ("hold", case_way(lambda program: check(send(program, "close") == 0,
                                                          "WM_CLOSE not sent"))),
    "way_endsession": ("hold", case_way(lambda program: check(send(program, "endsession") == 0,
                                                               "the session end not sent"))),
    "way_alt_f4": ("hold", case_way(lambda program: program.press("alt+F4"))),
    "way_close_helper": ("hour", None),
}
# Cases that copy the program into a folder of its own.
LONE_CASES = {"quiet": case_quiet, "no_helper": case_no_helper,
              "way_close_helper": case_helper_ends_with_panel}
CASES.update(A11Y_CASES)
# Cases that run with another screen DPI in the prefix's registry.
CASE_DPI = {"pixels_144dpi": 144}


def start_hostile_server(path):
    """The native hostile servers (hostile_server_main.cpp): the process and
    its control port."""
    proc = subprocess.Popen([path], stdout=subprocess.PIPE, text=True)
    word, port = proc.stdout.readline().split()
    assert word == "CONTROL", word
    return proc, port


def run_gtest(args):
    """Runs a Windows test program (--exe) with the test server up, and the
    hostile servers when --hostile-server names them."""
    server = start_test_server()
    env = dict(os.environ, TAMREL_TEST_PAGE_SERVER="http://127.0.0.1:8000")
    hostile = None
    if args.hostile_server:
        hostile, port = start_hostile_server(args.hostile_server)
        env["TAMREL_HOSTILE_CONTROL"] = port
    try:
        return subprocess.call([args.wine_run, args.prefix, args.exe], env=env)
    finally:
        server.close()
        if hostile:
            hostile.kill()
            hostile.wait()


def overlay_prefix(prefix, scratch):
    """Keeps every change to the Wine prefix inside this sandbox."""
    upper, work = os.path.join(scratch, "upper"), os.path.join(scratch, "work")
    os.makedirs(upper)
    os.makedirs(work)
    return subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                           f"lowerdir={prefix},upperdir={upper},workdir={work}", prefix],
                          stderr=subprocess.DEVNULL).returncode == 0


def private_wine_server(prefix):
    """A Wine server of the sandbox's own: one from outside would see
    processes of another pid namespace. Upstream Wine keeps its socket under
    /tmp/.wine-UID, Debian's under the /tmp directory that the prefix's
    file "wineserver" names."""
    dirs = [f"/tmp/.wine-{os.getuid()}"]
    try:
        with open(os.path.join(prefix, "wineserver")) as named:
            name = named.read().strip()
        if name and "/" not in name and name not in (".", ".."):
            dirs.append(os.path.join("/tmp", name))
    except FileNotFoundError:
        pass
    for path in dirs:
        private_dir(path, 0o700)


def use_dpi(args, dpi):
    for key in (r"HKCU\Control Panel\Desktop",
                r"HKCC\Software\Fonts"):
        subprocess.run([args.wine_run, args.prefix, "reg", "add", key, "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=args.prefix))


def run_in_prefix(args, scratch):
    overlaid = overlay_prefix(args.prefix, scratch)
    if args.case == "gtest":
        return run_gtest(args)
    started = []

    def body():
        if args.case in CASE_DPI:
            if not overlaid:
                raise CaseSkipped("no overlay file system in a user namespace here (Linux 5.11 "
                                  "and later have one) to change the prefix's DPI safely")
            use_dpi(args, CASE_DPI[args.case])
        if args.case in SCENARIOS:
            scenario = SCENARIOS[args.case]
            server = scenario.serve(80)
            case = lambda program, server: scenario.run(program, server, WINDOWS)  # noqa: E731
        else:
            mode, case = CASES[args.case]
            server = page_server(mode) if mode else None
        try:
            if args.case in LONE_CASES:
                LONE_CASES[args.case](args, scratch, server)
                return
            started.append(WineProgram(args, scratch))
            try:
                case(started[0], server)
            finally:
                started[0].kill()
        finally:
            if server:
                server.close()

    def show_trace():
        for program in started:
            print("trace:\n  " + "\n  ".join(program.trace()))

    return run_case(args.case, body, show_trace)


def run_inside(args):
    scratch = tempfile.mkdtemp(prefix="tamrel-e2e-")
    # The page server and Wine reckon local time in the same zone.
    os.environ.setdefault("TZ", "UTC")
    time.tzset()
    xvfb, own_wine_server = None, False
    try:
        xvfb = Xvfb(SCREEN_W, SCREEN_H)
        os.environ["DISPLAY"] = xvfb.display
        subprocess.run([args.wine_run, args.prefix, "--init"], check=True)
        private_wine_server(args.prefix)
        own_wine_server = True
        return run_in_prefix(args, scratch)
    finally:
        # Before its directory is covered, "wineserver -k" would reach the
        # server of Wine programs running outside, such as the unit tests.
        if own_wine_server:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=args.prefix),
                           stderr=subprocess.DEVNULL)
        # The overlay's upper layer lives in the scratch directory.
        subprocess.run(["umount", "-l", args.prefix], stderr=subprocess.DEVNULL)
        if xvfb:
            xvfb.close()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--send", help="send_message.exe, for the ways out by message")
    parser.add_argument("--hostile-server")
    parser.add_argument("--reader", help="a11y_reader.exe, for the screen reader's cases")
    parser.add_argument("case", choices=sorted([*CASES, *SCENARIOS, "gtest"]))
    args = parser.parse_args()
    if not args.inside:
        return enter_sandbox(args, sys.argv[1:])
    return run_inside(args)


if __name__ == "__main__":
    sys.exit(main())
