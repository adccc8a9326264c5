#!/usr/bin/env python3
"""End-to-end cases of the real `tamrel` binary.

Meant to run inside tests/harness/sandbox.py, with the time service's host name
pointing at loopback: each case starts its own Xvfb, its own page server on
port 80 and the program, which runs unchanged but with probe_shim.so
preloaded to record captions and clock settings and to give it a pretend
clock.

    panel_e2e.py CASE --tamrel PATH --probe PATH [--url URL] [--shot PNG]
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from checks import check, run_case, wait_until  # noqa: E402
from display import Xvfb, screenshot  # noqa: E402
from linux_panel import (LAYOUT, SCREEN_H, SCREEN_W, Panel, arguments, in_zone,  # noqa: E402
                         save_panel, serve)
from page import page_body  # noqa: E402
from panel_pixels import geometry_problems, pixel_problems  # noqa: E402
import ticks  # noqa: E402

START_LINE = LAYOUT.start_network_line
HOUR = 3600
DAY = 86400


def wait_for_captions(panel, timeout=15):
    ok = wait_until(lambda: panel.last("Label2"), timeout)
    check(ok, "the computer line was never written")


# --- the cases --------------------------------------------------------------

def case_agrees(args, display):
    """The page agrees with the computer: the program ends by itself at the
    first tick, even though it may not set the clock."""
    server = serve(args, page_body)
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
    server = serve(args, page_body, fraction=(0.0, 1.0), first_delay=1.3)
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


def case_tick_answer_held(args, display):
    """The lines never agree, and a tick's answer is held past the next
    tick: that tick runs as soon as the held pass returns, once."""
    server = serve(args, ticks.holding_one(lambda now: page_body(now + HOUR)), fraction=None)
    panel = Panel(args, display)
    try:
        check(wait_until(lambda: len(server.arrived) >= ticks.HELD + 2, 15), "too few requests")
        check(panel.running(), "the program ended though the lines differ")
        ticks.check_made_up_once(server)
        panel.press_escape_and_wait("a tick's answer held")
    finally:
        panel.kill()
        server.close()


def case_hour_off(args, display):
    """The page is an hour off and the clock may not be set: both lines are
    refreshed every second, they never agree, keys other than Esc do nothing,
    Esc ends it."""
    server = serve(args, lambda now: page_body(now + HOUR))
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
    server = serve(args, lambda now: page_body(base + (now - start), leading_zeros=True),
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
    server = serve(args, lambda now: page_body(now + HOUR), hold=True)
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
    server = serve(args, lambda now: page_body(now), trickle=True)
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
    server = serve(args, page_body, fraction=(0.45, 0.55))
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
    server = serve(args, lambda now: page_body(base + (now - start)))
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
    server = serve(args, lambda now: page_body(now + HOUR))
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
    server = serve(args, lambda now: page_body(now + HOUR))
    panel = Panel(args, display)
    try:
        window = panel.window_id()
        wait_for_captions(panel)
        time.sleep(0.3)
        geometry = panel.geometry(window)
        problems = geometry_problems(LAYOUT, geometry, (SCREEN_W, SCREEN_H), 96)
        problems += pixel_problems(LAYOUT, screenshot(display, SCREEN_W, SCREEN_H), geometry, 96)
        check(not problems, "; ".join(problems))
        if args.shot:
            save_panel(display, geometry, args.shot)
    finally:
        panel.kill()
        server.close()


def case_demo(args, display):
    """Not a test: the whole flow on a real display, for anyone to watch. The
    pretend clock is a day and an hour behind and the page answers slowly,
    so the start text, then two differing lines, then two agreeing ones can
    be seen before the panel closes."""
    server = serve(args, page_body, fraction=(0.45, 0.55), delay=1.5)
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
    "tick_answer_held": case_tick_answer_held,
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
    parser = arguments()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--shot", help="also save the panel's picture here")
    parser.add_argument("--display", help="use this X display instead of an Xvfb")
    args = parser.parse_args()
    in_zone()
    xvfb = None if args.display else Xvfb(SCREEN_W, SCREEN_H)
    try:
        return run_case(args.case, lambda: CASES[args.case](args, args.display or xvfb.display))
    finally:
        if xvfb:
            xvfb.close()


if __name__ == "__main__":
    sys.exit(main())
