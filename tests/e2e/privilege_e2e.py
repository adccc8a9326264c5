#!/usr/bin/env python3
"""End-to-end cases of the real `tamrel` and its helper around setting the
clock: no way out splits the date's set from the time's, and a helper that
stops answering is replaced at the next pass. The pretend clock's big
settings are slowed (the probe's TAMREL_PROBE_SET_DELAY_MS: the date's and
the time's of a clock a day and an hour off), so that a way out or a stop
can land while the date is being set.

Runs inside tests/harness/sandbox.py like the other drivers:

    privilege_e2e.py CASE --tamrel PATH --probe PATH [--port N]
"""

import os
import signal
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import ways_out as ways  # noqa: E402
from checks import check, wait_until  # noqa: E402
from linux_panel import Panel  # noqa: E402
from page import PageServer, page_body  # noqa: E402

DAY, HOUR = 86400, 3600
SET_TAKES = 1.5  # seconds each big setting takes
INTO_THE_SET = 0.2  # when the way out or the stop comes, after the date's set began
ANSWER_BOUND = 5.0  # how long the panel waits for one answer of its helper
BEHIND = DAY + HOUR  # the pretend clock is a day and an hour behind the page
SLOWED = {"TAMREL_PROBE_SET_DELAY_MS": str(int(SET_TAKES * 1000))}
# Where a split pair would leave the clock (the page's date, the old time of
# day) is an hour off; anything this close is the page's instant, set late
# by the slowed settings.
ON_THE_PAGE = 3 * SET_TAKES + 2


def clock_offset(panel):
    """How far the pretend clock now runs from the real one, in seconds."""
    with open(os.path.join(panel.workdir, "probe.clock"), "rb") as f:
        return struct.unpack("<q", f.read(8))[0] / 1e9


def helpers(panel):
    """The helper processes the panel's main thread has started and that
    still run: the children listed under the thread itself."""
    pid = panel.proc.pid
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def signal_by_pidfd(pid, number):
    """A pid that has ended may already name another process; a pidfd
    cannot."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return False
    try:
        signal.pidfd_send_signal(fd, number)
        return True
    except ProcessLookupError:
        return False
    finally:
        os.close(fd)


class Run:
    """The program against a page that tells the real time, its pretend
    clock a day and an hour behind and following its helper's settings,
    each big one taking SET_TAKES; the first page waits until the window
    is there, so each case sees the first pass from its start."""

    def __init__(self, args, xvfb, launcher=()):
        self.server = PageServer(page_body, port=args.port, hold=True)
        self.panel = Panel(args, xvfb.display, offset=-BEHIND, follow=True,
                                launcher=launcher, env_changes=SLOWED)
        self.window = self.panel.window_id()
        self.server.release.set()

    def wait_for_date_set(self):
        """Returns once the date's set has run INTO_THE_SET, and the helper."""
        check(wait_until(lambda: self.panel.clock_settings(), 15, step=0.01),
              "the clock's date was never set")
        began = time.monotonic()
        helper = helpers(self.panel)
        check(len(helpers(self.panel)) == 1, f"helpers {helper}, not one")
        time.sleep(max(0.0, began + INTO_THE_SET - time.monotonic()))
        return helper[0]

    def check_on_the_page(self, what):
        offset = clock_offset(self.panel)
        check(abs(offset) < ON_THE_PAGE,
              f"{what}: the clock ended {offset:.1f} s off the page, not on its instant "
              f"(settings {self.panel.events()[-4:]})")
        return offset

    def close(self):
        self.panel.kill()
        self.server.close()


def case_way_during_the_date(way, args, xvfb):
    """The way out comes while the date is being set: the program ends once
    the time is set too, with the way's own status, and the clock is on the
    page's instant, not on the page's date with the old time of day."""
    how, launcher, status = ways.WAYS[way]
    run = Run(args, xvfb, launcher=launcher)
    try:
        run.wait_for_date_set()
        sent = time.monotonic()
        how(run.panel, run.window, xvfb)
        code = run.panel.wait_exit(2 * ANSWER_BOUND + 5)
        took = time.monotonic() - sent
        check(code is not None, f"{way}: the program did not end")
        check(code == status if status is not None else code != 0,
              f"{way}: exit status {code}, wanted {status}")
        offset = run.check_on_the_page(way)
        settings = run.panel.clock_settings()
        check(len(settings) == 2, f"{way}: {len(settings)} settings, not the date and the time")
        ways.check_all_gone(time.monotonic(), [xvfb.proc.pid], way)
        print(f"  {way} {INTO_THE_SET} s into the date's set: ended {took:.2f} s later, "
              f"the clock {offset:+.2f} s off the page")
    finally:
        run.close()


def case_helper_stopped(args, xvfb):
    """The helper stops (SIGSTOP) during the date's set, past the answer's
    bound, and is let go on afterwards: the panel ends it at the bound, a
    later pass starts a new one, and the program brings the clock to the
    page's instant and ends by itself."""
    run = Run(args, xvfb)
    try:
        first = run.wait_for_date_set()
        check(signal_by_pidfd(first, signal.SIGSTOP), "the helper was gone")
        time.sleep(ANSWER_BOUND + 1.5)
        signal_by_pidfd(first, signal.SIGCONT)
        started = set()
        wait_until(lambda: started.update(helpers(run.panel)) or not run.panel.running(), 30)
        code = run.panel.wait_exit(1)
        check(code == 0, f"the program did not end by itself on agreement ({code})")
        check(started - {first}, "no new helper was started")
        offset = run.check_on_the_page("after a stopped helper")
        print(f"  a new helper ({sorted(started - {first})}) set the clock to "
              f"{offset:+.2f} s off the page; {len(run.panel.clock_settings())} settings")
        ways.check_all_gone(time.monotonic(), [xvfb.proc.pid], "after a stopped helper")
    finally:
        run.close()


def case_escape_helper_stopped(args, xvfb):
    """Esc while the helper is stopped in the date's set still ends the
    program, within the answer's bound, and the clock is not half set."""
    run = Run(args, xvfb)
    try:
        helper = run.wait_for_date_set()
        check(signal_by_pidfd(helper, signal.SIGSTOP), "the helper was gone")
        sent = run.panel.press("Escape")
        code = run.panel.wait_exit(ANSWER_BOUND + 5)
        took = time.monotonic() - sent
        check(code == 0, f"Esc did not end the program ({code})")
        check(took < ANSWER_BOUND + 2, f"Esc took {took:.1f} s")
        offset = clock_offset(run.panel)
        check(abs(offset + BEHIND) < 2, f"the clock moved to {offset:+.1f} s off the page")
        ways.check_all_gone(time.monotonic(), [xvfb.proc.pid], "Esc with the helper stopped")
        print(f"  Esc ended the program {took:.2f} s after it came; the clock untouched")
    finally:
        run.close()


CASES = {f"pair_{way}": (lambda way: lambda a, x: case_way_during_the_date(way, a, x))(way)
         for way in ways.WAYS}
CASES.update({
    "helper_stopped": case_helper_stopped,
    "escape_helper_stopped": case_escape_helper_stopped,
})


def main():
    """These cases run as ways_out_e2e.py runs its own: the same options,
    display, zone, subreaper, clean-up and statuses."""
    return ways.run_ways_out_cases(CASES)


if __name__ == "__main__":
    sys.exit(main())
