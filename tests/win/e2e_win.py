#!/usr/bin/env python3
"""End-to-end cases of Tamrel.exe under Wine and Xvfb.

Each case runs in its own sandbox (tests/harness/sandbox.py): new user, network, mount and pid
namespaces (no right over the real clock, loopback only, everything ends with
the case), a private /tmp, and a private /etc/hosts in which the time page's
host is 127.0.0.1, served by a page server on port 80 started here.

    e2e_win.py --exe Tamrel-traced.exe --wine-run wine-run.sh --prefix DIR --url URL
               [--send send_message.exe] CASE

The cases watch the program through the trace that Tamrel-traced.exe writes
(tests/win/tracing_host.h); the case "quiet" runs the shipped Tamrel.exe,
which writes none. The cases "way-close" and "way-endsession" need --send,
the test program that sends the panel those window messages.

The case "gtest" instead runs a Windows test program (--exe) with a test
server on 127.0.0.1:8000 whose paths are told in test_answers().
"""

import argparse
import datetime
import gzip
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
from checks import CaseFailed, CaseSkipped, check, run_case  # noqa: E402
from display import Xvfb, screenshot  # noqa: E402
from page import SILENCE, Answer, PageServer, page_text  # noqa: E402
from header_ink import header_problems  # noqa: E402
from panel_pixels import geometry_problems, pixel_problems  # noqa: E402
from program import Program  # noqa: E402
from sandbox import private_dir  # noqa: E402
import ticks  # noqa: E402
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
    """The time page on port 80 as the case asks. Undeclared GBK, as the
    service sends it, unless the mode says otherwise."""
    offset = 3600 if mode in ("hour", "pixels", "slow", "held-tick") else 0

    def make_page(now):
        text = page_text(now + offset, leading_zeros=(mode == "zero"))
        if mode == "broken-line":
            text = text.replace("月", "月\r\n", 1)  # a break inside the date
        if mode == "utf8":
            return Answer(body=text.encode("utf-8"), content_type="text/html; charset=UTF-8")
        return Answer(500 if mode == "status500" else 200, text.encode("gbk"), "text/html")

    def route(request):
        if mode == "redirect" and request.path == "/stime.asp":
            return Answer(302, headers=[("Location", "/moved/stime.asp")])
        return None

    if mode == "held-tick":
        make_page = ticks.holding_one(make_page)
    return PageServer(make_page, port=80, fraction=None, route=route, hold=(mode == "hold"),
                      delay=2.5 if mode == "slow" else 0.0,
                      first_delay=1.3 if mode == "held-first" else 0.0)


TEST_PAGE = "2015年6月3日 var hrs = 08;".encode("gbk")


def test_answers():
    """Answers by path, for the fetch's own tests (page_fetch_test.cpp)."""
    counted = [0]

    def answer(request):
        parts = request.path.strip("/").split("/")
        head, arg = parts[0], (parts[1] if len(parts) > 1 else "")
        if head == "page":
            return Answer(body=TEST_PAGE, content_type="text/html")
        if head == "redirect":
            # /redirect/N: N redirects before the page.
            left = int(arg)
            target = f"/redirect/{left - 1}" if left > 1 else "/page"
            return Answer(302, content_type=None, headers=[("Location", target)])
        if head == "redirect-to":
            target = {"ftp": "ftp://127.0.0.1/page", "file": "file:///etc/hosts"}.get(arg)
            return Answer(302, content_type=None, headers=[("Location", target)] if target else [])
        if head == "status":
            return Answer(int(arg), TEST_PAGE, "text/html")
        if head == "size":
            return Answer(body=b"x" * int(arg), content_type="text/plain")
        gzipped = [("Content-Encoding", "gzip")]
        if head == "gzip":
            return Answer(body=gzip.compress(b"x" * int(arg)), content_type="text/plain",
                          headers=gzipped)
        if head == "gzip-if-asked":
            body = b"x" * int(arg)
            if "gzip" in request.headers.get("Accept-Encoding", ""):
                return Answer(body=gzip.compress(body), content_type="text/plain",
                              headers=gzipped)
            return Answer(body=body, content_type="text/plain")
        if head == "headers":
            # The request's own header lines, as the body.
            lines = "".join(f"{name}: {value}\r\n" for name, value in request.headers.items())
            return Answer(body=lines.encode("latin-1"), content_type="text/plain")
        if head == "short":
            # Declares 4096 bytes, sends the page and closes.
            return Answer(body=TEST_PAGE, content_type=None, length=4096)
        if head == "declared-over":
            # Declares one byte over the cap, sends a little and holds the line.
            return Answer(body=TEST_PAGE, content_type=None, length=(1 << 20) + 1, hang=True)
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


def running_until_esc(program, settle=3.5):
    """The program keeps running by itself; Esc ends it."""
    time.sleep(settle)
    check(program.running(), "program ended by itself")
    program.wait_for(program.find_window, 5, "the panel's X window")
    program.press_escape_and_wait("running by itself", EXIT_WAIT)
    check(program.trace()[-1] == "end", "no end after Esc")


# ------------------------------------------------------------------- cases

def case_agree(program, server):
    """The page agrees with the computer: the program ends by itself."""
    check(program.wait_exit(START_WAIT) is not None, "did not end by itself")
    label1, label2 = program.last("Label1"), program.last("Label2")
    check(label1 == label2 and label1 and "时" in label1, "lines do not agree")
    check(program.trace()[-1] == "end", "did not end through EndProgram (no \"end\" line)")
    # Wine takes only a change under half a second: an agreeing clock's
    # date, set through the real calls, lands where the clock already is.
    check(any(l.endswith(" ok") for l in sets_in(program)),
          "the agreeing date was not set in place")


def case_redirect(program, server):
    """The page moved: the program follows the redirect, then as case_agree."""
    case_agree(program, server)
    check("/moved/stime.asp" in server.paths, f"the redirect was not followed: {server.paths}")


def case_hour(program, server):
    """An hour off: both lines shown and refreshed, never agreeing; Esc ends it."""
    program.wait_for(lambda: program.trace().count("caption Label2 ") == 1 and
                     sum(l.startswith("caption Label2 2") for l in program.trace()) >= 2,
                     START_WAIT, "two computer lines")
    label1, label2 = program.last("Label1"), program.last("Label2")
    check(label1 != label2 and label1.endswith("秒") and label2.endswith("秒"),
          "lines should both show and differ")
    # Wine refuses any change of more than half a second, like a system
    # without the right: the clock is tried on every pass and never moves an
    # hour (setting the date alone, to today's, may go through).
    settings = sets_in(program)
    moved = [l for l in settings if l.endswith(" ok")
             and abs((set_moment(l) - datetime.datetime.now()).total_seconds()) > 600]
    check(settings and any(l.endswith(" refused") for l in settings) and not moved,
          "the clock should have been tried and the hour refused")
    running_until_esc(program)


def case_zero(program, server):
    """Month and day with leading zeros: the clock is tried, the lines never agree."""
    today = datetime.date.today()
    if today.month >= 10 and today.day >= 10:
        raise CaseSkipped("today's month and day have two digits, so no leading zero to write")
    program.wait_for(lambda: any(l.startswith("setclock ") for l in program.trace()),
                     START_WAIT, "a clock setting")
    label1 = program.last("Label1")
    check("年0" in label1 or "月0" in label1, "leading zeros not shown")
    running_until_esc(program)


def case_no_page(program, server):
    """No server, or one whose answers must be refused: the start texts stay."""
    program.wait_for(lambda: len(program.trace()) >= 2, START_WAIT, "the start texts")
    check(program.trace()[:2] == START_TEXTS, "start texts")
    time.sleep(3.5)
    if server:
        check(server.requests >= 2, "the page should be asked for every tick")
    check(program.trace() == START_TEXTS, "captions changed")
    running_until_esc(program, settle=0)


def case_hold(program, server):
    """Esc while the server holds the request: ends at once, nothing set."""
    program.wait_for(lambda: server.requests >= 1, START_WAIT, "the first request")
    program.wait_for(program.find_window, 5, "the panel's X window")
    time.sleep(0.5)
    pressed = program.press("Escape")
    check(program.wait_exit(EXIT_WAIT) is not None,
          "Esc did not end the program during the fetch")
    print(f"Esc to exit during the fetch: {time.monotonic() - pressed:.3f} s")
    check(program.trace() == START_TEXTS + ["end"],
          "something happened besides the start texts and the end")
    server.release.set()


def case_slow(program, server):
    """A fetch slower than the tick: a tick due meanwhile runs once the pass
    is over, never nested inside it."""
    program.wait_for(lambda: server.requests >= 4, START_WAIT, "four requests")
    check(server.most_active == 1, f"{server.most_active} requests at once: a nested pass")
    # Each pass writes its two lines in order; a nested one would interleave.
    lines = [l.split(" ")[1] for l in program.trace()[2:] if l.startswith("caption")]
    check(lines[:6] == ["Label1", "Label2"] * 3, "passes interleave")
    running_until_esc(program, settle=0)


def case_held_tick(program, server):
    """The lines never agree, and a tick's answer is held past the next
    tick: that tick runs as soon as the held pass returns, once."""
    program.wait_for(lambda: len(server.arrived) >= ticks.HELD + 2, START_WAIT, "five requests")
    ticks.check_made_up_once(server)
    running_until_esc(program, settle=0)


def case_held_first(program, server):
    """The page agrees, but its first answer is held for 1.3 s, past the
    first tick: that tick runs as soon as the first pass returns, so the
    program ends soon after the answer, not at the next tick."""
    check(program.wait_exit(START_WAIT) is not None, "did not end by itself")
    ended = time.monotonic()
    check(program.trace()[-1] == "end", "did not end through EndProgram")
    check(len(server.arrived) == 2 and server.answered,
          f"{len(server.arrived)} requests, not the held one and a tick's")
    answer = server.answered[0]
    catch_up, after = server.arrived[1] - answer, ended - answer
    print(f"first answer held {answer - server.arrived[0]:.3f} s; the tick's request "
          f"{catch_up * 1000:.0f} ms and the end {after * 1000:.0f} ms after it")
    # Generous bounds; the next tick would have come up to a second later.
    check(catch_up < 0.3, f"the tick that fell due waited {catch_up:.3f} s")
    check(after < 1.0, f"ended {after:.3f} s after the answer")


def case_quiet(args, scratch, server):
    """The shipped program, tempted with the tests' trace variable all the
    same, ends by itself and leaves no file beside it or in the trace's
    place."""
    home = os.path.join(scratch, "shipped")
    os.makedirs(home)
    exe = shutil.copy(args.exe, home)
    program = WineProgram(args, home, exe=exe, cwd=home)
    try:
        check(program.wait_exit(START_WAIT) is not None, "did not end by itself")
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")
        check(server.requests >= 1, "the page was never asked for")
        left = sorted(os.listdir(home))
        check(left == [os.path.basename(exe)], f"files beside the program: {left}")
    finally:
        program.kill()


def case_other_keys(program, server):
    """Keys other than Esc, with or without modifiers, do nothing."""
    program.wait_for(lambda: any(l.startswith("caption Label2 2") for l in program.trace()),
                     START_WAIT, "a computer line")
    program.wait_for(program.find_window, 5, "the panel's X window")
    # Alt+F4 is the system's close request, a way out (case_way).
    for key in ("a", "Return", "shift+a", "ctrl+c", "alt+F1", "F4", "F10", "space"):
        program.press(key)
    time.sleep(1.5)
    check(program.proc.poll() is None, "a key other than Esc ended the program")
    running_until_esc(program, settle=0)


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
        names = (b"/Tamrel.exe", b"/Tamrel-traced.exe")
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
        time.sleep(0.5)
        sent = time.monotonic()
        how(program)
        check(program.wait_exit(1.0) is not None, "the program did not end within 1 s")
        print(f"way out to exit: {time.monotonic() - sent:.3f} s")
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")
        check(not program_processes(), f"left running: {program_processes()}")
        check(program.find_window() is None, "an X window of the panel is left")
        check(send(program, "find") == 1, "a window of the panel is left")
        server.release.set()
        time.sleep(0.5)
        check(program.trace() == START_TEXTS + ["end"],
              "something happened besides the start texts and the end")
    return case


def check_pixels(program, dpi):
    """The panel at `dpi`, against the layout: size and corner, yellow, the
    red frame and header box, and text in every label."""
    program.wait_for(lambda: sum(l.startswith("caption Label2 2") for l in program.trace()) >= 1,
                     START_WAIT, "a computer line")
    program.wait_for(program.find_window, 5, "the panel's X window")
    time.sleep(1.5)
    geometry = program.geometry()
    problems = geometry_problems(LAYOUT, geometry, (SCREEN_W, SCREEN_H), dpi)
    shot = screenshot(os.environ["DISPLAY"], SCREEN_W, SCREEN_H)
    problems += pixel_problems(LAYOUT, shot, geometry, dpi)
    # The prefix's 宋体 is Noto Serif CJK (tests/win/cjk-fonts.reg), 9 points.
    problems += header_problems(LAYOUT, shot, geometry, dpi, points=9)
    if problems:
        raise CaseFailed("; ".join(problems))
    running_until_esc(program, settle=0)


def case_pixels(program, server):
    check_pixels(program, 96)


def case_pixels_144(program, server):
    check_pixels(program, 144)


CASES = {
    "agree": ("agree", case_agree),
    "redirect": ("redirect", case_redirect),
    "utf8": ("utf8", case_agree),
    "hour": ("hour", case_hour),
    "zero": ("zero", case_zero),
    "no-server": (None, case_no_page),
    "status500": ("status500", case_no_page),
    "hold": ("hold", case_hold),
    "other-keys": ("hour", case_other_keys),
    "slow": ("slow", case_slow),
    "held-first": ("held-first", case_held_first),
    "held-tick": ("held-tick", case_held_tick),
    "quiet": ("agree", None),
    "pixels": ("pixels", case_pixels),
    "pixels-144dpi": ("pixels", case_pixels_144),
    "way-close": ("hold", case_way(lambda program: check(send(program, "close") == 0,
                                                          "WM_CLOSE not sent"))),
    "way-endsession": ("hold", case_way(lambda program: check(send(program, "endsession") == 0,
                                                               "the session end not sent"))),
    "way-alt-f4": ("hold", case_way(lambda program: program.press("alt+F4"))),
}
CASES.update(A11Y_CASES)
# Cases that run with another screen DPI in the prefix's registry.
CASE_DPI = {"pixels-144dpi": 144}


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
                raise CaseSkipped("no overlay file system here to change the prefix's DPI safely")
            use_dpi(args, CASE_DPI[args.case])
        mode, case = CASES[args.case]
        server = page_server(mode) if mode else None
        try:
            if args.case == "quiet":
                case_quiet(args, scratch, server)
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
    parser.add_argument("case", choices=sorted(CASES) + ["gtest"])
    args = parser.parse_args()
    if not args.inside:
        return enter_sandbox(args, sys.argv[1:])
    return run_inside(args)


if __name__ == "__main__":
    sys.exit(main())
