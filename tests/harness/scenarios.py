#!/usr/bin/env python3
"""The end-to-end scenarios of the panel: one list, which both platforms'
drivers run under the same names (tests/e2e/panel_e2e.py on Linux,
tests/win/e2e_win.py under Wine). Each names the page the server gives and
what the program must then do, read from its trace, the server's log and
its window.

A driver runs one as `SCENARIOS[name].run(program, server, platform)`:
the program already started, the server from `SCENARIOS[name].serve(port)`
(None for no server), and a Platform that says what only that platform
does. As a command it prints the names, for the build's test lists:

    scenarios.py
"""

import time

import layout
import ticks
from checks import check, wait_until
from page import Answer, PageServer, page_text

START_LINE = layout.load().start_network_line
HOUR = 3600
# A date with one-digit month and day, after any build's date: the page may
# write it with leading zeros that the computer's line leaves out. A pretend
# one, so that no case depends on today's date.
ZERO_DATE = (2099, 1, 5)
FROM_2003 = (2003, 6, 3)
OTHER_KEYS = ("a", "Return", "shift+a", "ctrl+c", "ctrl+alt+shift+Delete", "alt+F1", "F4",
              "F10", "space")
PASSES_AFTER_KEYS = 2  # passes that show the keys were taken, and did nothing


class Platform:
    """What a driver tells the scenarios about its platform. `start_wait`
    bounds the first line (a first Wine start may update its prefix);
    `pretend_clock` whether the program's clock can be put off and follow
    its settings; `other_keys` the keys that mean nothing there beside
    OTHER_KEYS; `own_end(program)` checks what the program's own end
    leaves in its trace; `pixel_problems(program)` the panel's picture
    against the layout; `extra` more checks by scenario, of what only this
    platform shows."""

    def __init__(self, start_wait, pretend_clock, other_keys=(), own_end=None,
                 pixel_problems=None, extra=None):
        self.start_wait, self.pretend_clock = start_wait, pretend_clock
        self.other_keys = other_keys
        self.own_end = own_end or (lambda program: None)
        self.pixel_problems = pixel_problems
        self.extra = extra or {}


def local(day, when=None):
    """The local moment of `day` (year, month, day) at the time of day of
    `when` (now if None)."""
    t = time.localtime(when)
    return time.mktime((*day, t.tm_hour, t.tm_min, t.tm_sec, 0, 0, -1))


class Scenario:
    """`page(now, start)` gives each answer's body (bytes) or an Answer,
    `start` being when the server began; None runs no server. `server`
    are PageServer's options. `clock` is where the pretend clock starts,
    from the page's start (seconds, or a function of the page's first
    moment), and `follow` whether it takes the settings, on a platform
    that has one."""

    def __init__(self, body, page=None, clock=0, follow=False, **server):
        self.body, self.page, self.server = body, page, server
        self.clock, self.follow = clock, follow
        self.start = None

    def serve(self, port):
        if self.page is None:
            return None
        self.start = time.time()
        return PageServer(lambda now: self.page(now, self.start), port=port, **self.server)

    def clock_offset(self):
        """Seconds the pretend clock starts away from the real one."""
        offset = self.clock(self.start or time.time()) if callable(self.clock) else self.clock
        return int(offset)

    def run(self, program, server, platform):
        self.body(program, server, platform)
        extra = platform.extra.get(self.name)
        if extra:
            extra(program, server)


# --- the pages ------------------------------------------------------------------

def gbk(text, status=200):
    return Answer(status, text.encode("gbk"), "text/html")


def hour_off(now, start):
    return gbk(page_text(now + HOUR))


def agreeing(now, start):
    return gbk(page_text(now))


def from_day(day, leading_zeros=False):
    """The page runs from `day`, at the real time of day, as the real
    seconds turn."""
    def page(now, start):
        return gbk(page_text(local(day, start) + (now - start), leading_zeros=leading_zeros))
    return page


def utf8(now, start):
    return Answer(body=page_text(now).encode("utf-8"), content_type="text/html; charset=UTF-8")


def status500(now, start):
    return gbk(page_text(now), status=500)


def moved(request):
    if request.path == "/stime.asp":
        return Answer(302, headers=[("Location", "/moved/stime.asp")])
    return None


# --- what is watched --------------------------------------------------------------

def computer_lines(program):
    """The computer line's texts after its start text."""
    return [text for text in program.captions("Label2") if text]


def wait_for_computer_lines(program, platform, count):
    program.wait_for(lambda: computer_lines(program), platform.start_wait, "a computer line")
    program.wait_for(lambda: len(computer_lines(program)) >= count, count + 5,
                     f"{count} computer lines, one a second")


def start_texts_only(program):
    return (program.captions("Label1") == [START_LINE] and
            program.captions("Label2") == [""])


def escape(program, platform, what):
    program.press_escape_and_wait(what)
    platform.own_end(program)


def still_running_until_escape(program, platform, what):
    check(program.running(), f"the program ended by itself ({what})")
    escape(program, platform, what)


# --- the scenarios ----------------------------------------------------------------

def agrees(program, server, platform, paths=("/stime.asp",)):
    """The page agrees with the computer: the program ends by itself at the
    first tick, even though it may not set the clock."""
    code = program.wait_exit(platform.start_wait)
    check(code is not None, "the program did not end by itself")
    check(code == 0, f"exit status {code}")
    platform.own_end(program)
    lines1, lines2 = program.captions("Label1"), program.captions("Label2")
    check(lines1[0] == START_LINE and lines2[0] == "", "start texts not written first")
    check(lines1[-1] == lines2[-1] and "时" in lines1[-1],
          f"ended with {lines1[-1]!r} != {lines2[-1]!r}")
    # One pass at activation at most, then the first tick's.
    passes = len(lines1) - 1
    check(1 <= passes <= 2, f"{passes} passes before the end, not the first tick")
    check(server.paths and set(server.paths) <= set(paths), f"requested {server.paths}")


def redirected(program, server, platform):
    """The page moved: the program follows the redirect, then as agrees."""
    agrees(program, server, platform, paths=("/stime.asp", "/moved/stime.asp"))
    check("/moved/stime.asp" in server.paths, f"the redirect was not followed: {server.paths}")


def first_answer_held(program, server, platform):
    """The page agrees with the computer, but the first answer is held for
    1.3 s, past the first tick: that tick runs as soon as the first pass
    returns, so the program ends soon after the answer, not at the next
    tick a second later."""
    ended = program.exit_time(platform.start_wait)
    check(ended is not None, "the program did not end by itself")
    check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")
    platform.own_end(program)
    check(server.requests == 2 and server.answered,
          f"{server.requests} requests, not the held one and a tick's")
    answer = server.answered[0]
    catch_up, after = server.arrived[1] - answer, ended - answer
    print(f"  first answer held {answer - server.arrived[0]:.3f} s; the tick's request "
          f"{catch_up * 1000:.0f} ms and the end {after * 1000:.0f} ms after it")
    # Generous bounds; the next tick would have come up to a second later.
    check(catch_up < 0.3, f"the tick that fell due waited {catch_up:.3f} s")
    check(after < 1.0, f"ended {after:.3f} s after the answer")


def tick_answer_held(program, server, platform):
    """The lines never agree, and a tick's answer is held past the next
    tick: that tick runs as soon as the held pass returns, once."""
    program.wait_for(lambda: len(server.arrived) >= ticks.HELD + 2, platform.start_wait + 5,
                     f"{ticks.HELD + 2} requests")
    ticks.check_made_up_once(server)
    still_running_until_escape(program, platform, "a tick's answer held")


def hour_off_refreshed(program, server, platform):
    """The page is an hour off and the clock may not be set: both lines are
    refreshed every second and never agree; setting is tried and refused;
    Esc ends it."""
    wait_for_computer_lines(program, platform, 3)
    network, computer = program.last("Label1"), program.last("Label2")
    check(network != computer, "lines agree although the page is an hour off")
    check(network.endswith("秒") and "时" in network and computer.endswith("秒"),
          f"lines {network!r} / {computer!r}")
    settings = program.clock_results()
    check(settings and "refused" in settings, f"the clock should be tried and refused: {settings}")
    still_running_until_escape(program, platform, "both lines shown")


def other_keys(program, server, platform):
    """Keys other than Esc, with or without modifiers, do nothing: the
    passes that follow them find the program running."""
    wait_for_computer_lines(program, platform, 1)
    for key in (*OTHER_KEYS, *platform.other_keys):
        program.press(key)
    after = len(computer_lines(program)) + PASSES_AFTER_KEYS
    program.wait_for(lambda: len(computer_lines(program)) >= after, PASSES_AFTER_KEYS + 5,
                     "the passes after the keys")
    still_running_until_escape(program, platform, "after other keys")


def no_page(program, server, platform):
    """No server, or one whose answers must be refused: the start texts
    stay for several ticks, nothing is set, the program runs until Esc."""
    program.wait_for(lambda: program.captions("Label2"), platform.start_wait, "the start texts")
    if server:
        program.wait_for(lambda: server.requests >= 3, 10, "a request every tick")
    else:
        time.sleep(3.5)  # three ticks that find no server
    check(start_texts_only(program),
          f"captions changed: {program.captions('Label1')} / {program.captions('Label2')}")
    check(not program.clock_results(), "the clock was set without a page")
    still_running_until_escape(program, platform, "waiting, no page")


def escape_while_fetching(program, server, platform):
    """The server holds the first request while ticks fall due: no second
    request starts meanwhile, Esc ends the program while the answer is
    still held, and the answer that comes after finds nothing left to
    show or set."""
    program.wait_for(lambda: server.requests >= 1, platform.start_wait, "the first request")
    program.window_id()
    time.sleep(2.5)  # two ticks fall due while the request waits
    check(server.requests == 1 and server.most_active == 1,
          f"{server.requests} requests while one was outstanding")
    escape(program, platform, "while the request was outstanding")
    server.release.set()
    check(start_texts_only(program),
          f"captions changed: {program.captions('Label1')} / {program.captions('Label2')}")
    check(not program.clock_results(), "the clock was set after Esc")


def escape_while_trickling(program, server, platform):
    """The page comes one byte a second: Esc ends the program all the same,
    long before the page could be whole, and nothing of it is shown or
    set."""
    program.wait_for(lambda: server.bytes_sent >= 2, platform.start_wait + 5,
                     "the page's first bytes")
    program.window_id()
    escape(program, platform, "while the page trickled in")
    check(server.bytes_sent < 30, f"the program waited for {server.bytes_sent} bytes")
    check(start_texts_only(program), f"Label1 {program.captions('Label1')}")
    check(not program.clock_results(), "the clock was set from a page still coming")


def slow(program, server, platform):
    """A fetch slower than the tick: a tick due meanwhile runs once the pass
    is over, never nested inside it."""
    program.wait_for(lambda: server.requests >= 4, platform.start_wait + 10, "four requests")
    check(server.most_active == 1, f"{server.most_active} requests at once: a nested pass")
    # Each pass writes its two lines in order; a nested one would interleave.
    lines = [event[1] for event in program.events()
             if event[0] == "caption" and event[1] in ("Label1", "Label2")][2:]
    check(lines[:6] == ["Label1", "Label2"] * 3, f"passes interleave: {lines[:6]}")
    still_running_until_escape(program, platform, "slow pages")


def leading_zeros(program, server, platform):
    """The page writes month and day with leading zeros; the computer line
    writes none. Setting the clock is tried on every pass, yet the lines
    never agree; where the pretend clock follows, it takes the page's
    date and time of day."""
    wait_for_computer_lines(program, platform, 3)
    network, computer = program.last("Label1"), program.last("Label2")
    year, month, day = ZERO_DATE
    check(network.startswith(f"{year}年{month:02d}月{day:02d}日 "), f"network line {network!r}")
    # The pass traces its setting after its computer line, so wait for it.
    program.wait_for(lambda: len(program.clock_results()) >= 3, 5,
                     "the clock tried on every pass")
    if platform.pretend_clock:
        check(computer.startswith(f"{year}年{month}月{day}日 "), f"computer line {computer!r}")
        check(network.split(" ")[1] == computer.split(" ")[1],
              f"clock not corrected: {network!r} / {computer!r}")
    still_running_until_escape(program, platform, "leading zeros")


def page_from_2003(program, server, platform):
    """The page states a date from 2003, long before the program was built,
    and the clock may be set: both lines show and refresh, nothing is ever
    set, and the program runs until Esc."""
    wait_for_computer_lines(program, platform, 3)
    # Under Wine the host's own refusal shows as a refused setting.
    check("ok" not in program.clock_results(), f"the clock was set: {program.clock_results()}")
    network = program.last("Label1")
    check(network.startswith("2003年6月3日 "), f"network line {network!r}")
    still_running_until_escape(program, platform, "a page from 2003")


def pixels(program, server, platform):
    """The panel as drawn at 96 dpi, against the layout: size and place,
    yellow inside, the red frame and header box, and text in every label,
    once both lines have been painted."""
    wait_for_computer_lines(program, platform, 1)
    problems = [platform.pixel_problems(program)]
    painted = wait_until(lambda: not problems.append(platform.pixel_problems(program))
                         and not problems[-1], 10, step=0.2)
    check(painted, "; ".join(problems[-1]))
    still_running_until_escape(program, platform, "pixels")


SCENARIOS = {
    "agrees": Scenario(agrees, agreeing),
    "redirect": Scenario(redirected, agreeing, route=moved),
    "utf8": Scenario(agrees, utf8),
    "first_answer_held": Scenario(first_answer_held, agreeing, fraction=(0.0, 1.0),
                                  first_delay=1.3),
    "tick_answer_held": Scenario(tick_answer_held, ticks.holding_one(hour_off), fraction=None),
    "hour_off": Scenario(hour_off_refreshed, hour_off),
    "other_keys": Scenario(other_keys, hour_off),
    "no_server": Scenario(no_page),
    "status500": Scenario(no_page, status500),
    "escape_while_fetching": Scenario(escape_while_fetching, hour_off, hold=True),
    "escape_while_trickling": Scenario(escape_while_trickling, agreeing, trickle=True,
                                       clock=0, follow=True),
    "slow": Scenario(slow, hour_off, delay=2.5, fraction=None),
    # The pretend clock starts a few seconds off the page's first moment.
    "leading_zeros": Scenario(leading_zeros, from_day(ZERO_DATE, leading_zeros=True),
                              clock=lambda start: local(ZERO_DATE, start) - start + 7,
                              follow=True, fraction=(0.45, 0.55)),
    "page_from_2003": Scenario(page_from_2003, from_day(FROM_2003), follow=True),
    "pixels": Scenario(pixels, hour_off),
}
for _name, _scenario in SCENARIOS.items():
    _scenario.name = _name


if __name__ == "__main__":
    print(";".join(SCENARIOS))
