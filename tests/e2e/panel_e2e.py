#!/usr/bin/env python3
"""End-to-end cases of the real `tamrel` binary: the scenarios both
platforms run (tests/harness/scenarios.py), and those only Linux has.

Meant to run inside tests/harness/sandbox.py, with the time service's host name
pointing at loopback: each case starts its own Xvfb, its own page server on
port 80 and the program, which runs unchanged but with probe_shim.so
preloaded to record captions and clock settings and to give it a pretend
clock.

    panel_e2e.py CASE --tamrel PATH --probe PATH [--port N] [--shot PNG]
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from checks import check, run_case, wait_until  # noqa: E402
from display import Xvfb, screenshot  # noqa: E402
from linux_panel import (LAYOUT, SCREEN_H, SCREEN_W, Panel, arguments, copy_panel, in_zone,  # noqa: E402
                         save_panel, serve)
from page import page_body  # noqa: E402
from panel_pixels import geometry_problems, pixel_problems  # noqa: E402
from scenarios import SCENARIOS, Platform  # noqa: E402

HOUR = 3600
DAY = 86400


def wait_for_captions(panel, timeout=15):
    ok = wait_until(lambda: panel.last("Label2"), timeout)
    check(ok, "the computer line was never written")


def linux(args, display):
    """The Linux panel, as the scenarios see it: a pretend clock, and no
    window manager, so that Alt+F4 is no close request."""
    def panel_pixel_problems(panel):
        geometry = panel.geometry(panel.window_id())
        problems = geometry_problems(LAYOUT, geometry, (SCREEN_W, SCREEN_H), 96)
        shot = screenshot(display, SCREEN_W, SCREEN_H)
        return problems + pixel_problems(LAYOUT, shot, geometry, 96)

    def save_shot(panel, server):
        if args.shot:
            save_panel(display, panel.geometry(), args.shot)

    return Platform(start_wait=15, pretend_clock=True, other_keys=("alt+F4",),
                    pixel_problems=panel_pixel_problems, extra={"pixels": save_shot})


def run_scenario(name, args, display):
    scenario = SCENARIOS[name]
    server = scenario.serve(args.port)
    panel = Panel(args, display, offset=scenario.clock_offset(), follow=scenario.follow)
    try:
        scenario.run(panel, server, linux(args, display))
    finally:
        panel.kill()
        if server:
            server.close()


# --- the cases --------------------------------------------------------------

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


def case_no_helper(args, display):
    """The program without tamrel-clock beside it: nothing sets the clock,
    not even the panel, which holds the right here; both lines go on being
    refreshed until Esc, as without the right."""
    server = serve(args, lambda now: page_body(now + HOUR))
    alone = tempfile.mkdtemp(prefix="tamrel-alone-")
    program = copy_panel(args.tamrel, os.path.join(alone, "tamrel"))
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


# Linux's own cases, beside the shared scenarios.
CASES = {
    "clock_corrected": case_clock_corrected,
    "no_helper": case_no_helper,
    "demo": case_demo,
}


def shared_or_own(name):
    if name in CASES:
        return CASES[name]
    return lambda args, display: run_scenario(name, args, display)


def main():
    parser = arguments()
    parser.add_argument("case", choices=sorted([*CASES, *SCENARIOS]))
    parser.add_argument("--shot", help="also save the panel's picture here")
    parser.add_argument("--display", help="use this X display instead of an Xvfb")
    args = parser.parse_args()
    in_zone()
    xvfb = None if args.display else Xvfb(SCREEN_W, SCREEN_H)
    try:
        display = args.display or xvfb.display
        return run_case(args.case, lambda: shared_or_own(args.case)(args, display))
    finally:
        if xvfb:
            xvfb.close()


if __name__ == "__main__":
    sys.exit(main())
