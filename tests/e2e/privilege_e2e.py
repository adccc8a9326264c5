#!/usr/bin/env python3
"""End-to-end cases of the real `tamrel` and its helper around setting the
clock: no way out splits the date's set from the time's, a helper that
stops answering is replaced at the next pass, and one that cannot be
replaced (started with sudo) is kept and its late answer taken. The pretend clock's big
settings are slowed (the probe's TAMREL_PROBE_SET_DELAY_MS: the date's and
the time's of a clock a day and an hour off), so that a way out or a stop
can land while the date is being set.

And the program started with rights, as `sudo tamrel` starts it: the
panel becomes the user who started it (or nobody) and keeps no capability,
while its helper keeps the clock right alone and still sets the clock.

Most cases run inside tests/harness/sandbox.py like the other drivers:

    privilege_e2e.py CASE --tamrel PATH --probe PATH [--port N]

Those that need users other than root (WIDE_CASES) make a sandbox of their
own, like sandbox.py's but with a user namespace that maps many ids
(tests/harness/wide_ids.py: its root is not root outside, so a file
capability set in it means nothing outside); they need the test build of
tamrel-clock too:

    privilege_e2e.py --wide --host NAME CASE --traced-helper PATH ...
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import ways_out as ways  # noqa: E402
from checks import check, wait_until  # noqa: E402
from display import screenshot  # noqa: E402
from linux_panel import LAYOUT, PAGE_MODULE, SCREEN_H, SCREEN_W, Panel, copy_panel  # noqa: E402
from page import PageServer, page_body  # noqa: E402
from panel_pixels import pixel_problems  # noqa: E402
import wide_ids  # noqa: E402

DAY, HOUR = 86400, 3600
SET_TAKES = 1.5  # seconds each big setting takes
INTO_THE_SET = 0.2  # when the way out or the stop comes, after the date's set began
ANSWER_BOUND = 5.0  # how long the panel waits for one answer of its helper
STALL = 6.5  # how long a helper that cannot be replaced is stopped for
BEHIND = DAY + HOUR  # the pretend clock is a day and an hour behind the page
SLOWED = {"TAMREL_PROBE_SET_DELAY_MS": str(int(SET_TAKES * 1000))}
# Where a split pair would leave the clock (the page's date, the old time of
# day) is an hour off; anything this close is the page's instant, set late
# by the slowed settings.
ON_THE_PAGE = 3 * SET_TAKES + 2
USER = 1000  # the user who types `sudo tamrel`, inside the wide sandbox
NOBODY = 65534
HELPER_GROUP = 4242  # owns the helper, as `tamrel` does once installed; USER is not in it
CLOCK_RIGHT = 1 << 25  # CAP_SYS_TIME
# The harness's Python may live where the wide sandbox's root cannot read.
SYSTEM_PYTHON = "/usr/bin/python3"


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

    def __init__(self, args, xvfb, launcher=(), program=None, env=None):
        self.server = PageServer(page_body, port=args.port, hold=True)
        self.panel = Panel(args, xvfb.display, offset=-BEHIND, follow=True,
                           launcher=launcher, env_changes={**SLOWED, **(env or {})},
                           program=program)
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


# --- who runs, and with what ---------------------------------------------------

def proc_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def check_runs_as(pid, uid, gid, clock_right, what, bounded=True):
    """`pid` has every user id `uid` and every group id `gid`, holds
    CAP_SYS_TIME alone (`clock_right`) or nothing, in every set, the
    bounding set too when `bounded`, and can gain nothing by an exec."""
    held = CLOCK_RIGHT if clock_right else 0
    status = proc_status(pid)
    check(status["Uid"].split() == [str(uid)] * 4, f"{what}: Uid {status['Uid']}, not {uid}")
    check(status["Gid"].split() == [str(gid)] * 4, f"{what}: Gid {status['Gid']}, not {gid}")
    wanted = {"CapEff": held, "CapPrm": held, "CapInh": 0, "CapAmb": 0,
              **({"CapBnd": held} if bounded else {})}
    for key, value in wanted.items():
        check(int(status[key], 16) == value, f"{what}: {key} {status[key]}, wanted {value:016x}")
    check(status["NoNewPrivs"] == "1", f"{what}: no-new-privileges is not set")


def check_started_with_rights(args, xvfb, env, uid, gid, what, program=None):
    """Started as root with `env`: the panel runs as `uid`:`gid` holding
    nothing and in none of HELPER_GROUP, its helper as the same user holding
    the clock right alone, and the clock is set through the helper until the
    lines agree."""
    server = PageServer(page_body, port=args.port)
    panel = Panel(args, xvfb.display, offset=-BEHIND, follow=True, env_changes=env,
                       program=program)
    try:
        panel.window_id()
        check(wait_until(lambda: panel.clock_settings(), 15), f"{what}: the clock was not set")
        check_runs_as(panel.proc.pid, uid, gid, False, f"{what}, the panel")
        groups = proc_status(panel.proc.pid)["Groups"].split()
        check(str(HELPER_GROUP) not in groups, f"{what}: the panel kept the helper's group")
        helper = helpers(panel)
        check(len(helper) == 1, f"{what}: helpers {helper}")
        check_runs_as(helper[0], uid, gid, True, f"{what}, the helper")
        code = panel.wait_exit(20)
        check(code == 0, f"{what}: did not end by itself on agreement ({code})")
        check(panel.clock_setters() == {"tamrel-clock"}, f"{what}: set by {panel.clock_setters()}")
        offset = clock_offset(panel)
        check(abs(offset) < 2, f"{what}: the clock ended {offset:+.1f} s off the page")
        print(f"  {what}: the panel ran as {uid}:{gid} holding nothing, the helper with "
              f"cap_sys_time alone; the clock ended {offset:+.2f} s off the page")
    finally:
        panel.kill()
        server.close()


def case_root_only_namespace(args, xvfb):
    """In a user namespace that maps only root (the sandbox's) there is no
    other uid to take: the panel stays uid 0 and holds no capability."""
    check_started_with_rights(args, xvfb, {}, 0, 0, "root, the only uid")


def passwd_group(uid):
    import pwd
    try:
        gid = pwd.getpwuid(uid).pw_gid
        return gid if gid != 0 else NOBODY
    except KeyError:
        return NOBODY


def installed_as_the_package(args, helper, place):
    """`tamrel` in `place`, and beside it `helper` as tamrel-clock, owned by
    HELPER_GROUP, mode 0750, as the package installs it; the program path."""
    copy_panel(args.tamrel, os.path.join(place, "tamrel"))
    installed = shutil.copy(helper, os.path.join(place, "tamrel-clock"))
    os.chown(installed, 0, HELPER_GROUP)
    os.chmod(installed, 0o750)
    return os.path.join(place, "tamrel")


def case_started_with_rights(args, xvfb):
    """Started as root, the panel becomes the user that sudo or pkexec
    names, and nobody when neither does. A helper that only its group may
    run, as the package installs it, is still started for a user outside
    the group, and still gets the right from its own file capability; the
    panel is not left in that group."""
    sudo = {"SUDO_UID": str(USER), "SUDO_GID": str(USER)}
    grouped = tempfile.mkdtemp(prefix="tamrel-grouped-")
    packaged = tempfile.mkdtemp(prefix="tamrel-packaged-")
    try:
        beside_grouped = installed_as_the_package(
            args, os.path.join(os.path.dirname(args.tamrel), "tamrel-clock"), grouped)
        # The test build, as a file capability makes the loader preload
        # nothing into it.
        beside_packaged = installed_as_the_package(args, TRACED_HELPER, packaged)
        subprocess.run(["setcap", "cap_sys_time+ep", os.path.join(packaged, "tamrel-clock")],
                       check=True)
        rows = [
            ("sudo", sudo, USER, USER, None),
            ("pkexec", {"PKEXEC_UID": str(USER)}, USER, passwd_group(USER), None),
            ("root alone", {}, NOBODY, NOBODY, None),
            ("sudo naming root", {"SUDO_UID": "0", "SUDO_GID": "0"}, NOBODY, NOBODY, None),
            ("sudo, the helper its group's alone", sudo, USER, USER, beside_grouped),
            ("sudo, the helper as the package has it", sudo, USER, USER, beside_packaged),
        ]
        for what, env, uid, gid, program in rows:
            check_started_with_rights(args, xvfb, env, uid, gid, what, program)
    finally:
        shutil.rmtree(grouped, ignore_errors=True)
        shutil.rmtree(packaged, ignore_errors=True)


def case_started_with_rights_no_display(args, xvfb):
    """Started by sudo without a display it can reach: one line that says
    as whom, status 1, nothing set and nothing left running."""
    server = PageServer(page_body, port=args.port)
    env = {"SUDO_UID": str(USER), "SUDO_GID": str(USER), "DISPLAY": ":7"}
    panel = Panel(args, xvfb.display, offset=-BEHIND, follow=True, env_changes=env,
                       stderr=subprocess.PIPE)
    try:
        _, err = panel.proc.communicate(timeout=20)
        lines = err.decode(errors="replace").splitlines()
        check(panel.proc.returncode == 1 and len(lines) == 1 and
              lines[0].startswith("tamrel: cannot open the display ':7' as "),
              f"status {panel.proc.returncode}, stderr {lines}")
        ways.check_all_gone(time.monotonic(), [xvfb.proc.pid], "no display")
        check(not panel.clock_settings(), f"the clock was set: {panel.events()}")
        print(f"  {lines[0]}")
    finally:
        panel.kill()
        server.close()


class InstalledLikeThePackage:
    """`tamrel` and the test build of tamrel-clock side by side on a tmpfs of
    this sandbox's own, the helper given cap_sys_time as a file capability
    as the package gives it (here in the wide sandbox's user namespace, so
    it means nothing outside), and a launcher that starts the panel as
    USER, without any right: a member of the group `tamrel`."""

    def __init__(self, args):
        self.place = tempfile.mkdtemp(prefix="tamrel-installed-")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", self.place], check=True)
        self.tamrel = os.path.join(self.place, "tamrel")
        copy_panel(args.tamrel, self.tamrel)
        helper = os.path.join(self.place, "tamrel-clock")
        shutil.copy(TRACED_HELPER, helper)
        subprocess.run(["setcap", "cap_sys_time+ep", helper], check=True)
        self.launcher = ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups", "--"]

    def close(self):
        subprocess.run(["umount", self.place], check=False)
        os.rmdir(self.place)


def case_helper_stopped(args, xvfb):
    """The helper stops (SIGSTOP) during the date's set, past the answer's
    bound, and is let go on afterwards: the panel ends it at the bound, a
    later pass starts a new one, and the program brings the clock to the
    page's instant and ends by itself. The panel runs as a user whose
    helper holds the right by its file capability, so that a new helper
    holds it too."""
    installed = InstalledLikeThePackage(args)
    run = None
    try:
        run = Run(args, xvfb, launcher=installed.launcher, program=installed.tamrel)
        panel = run.panel
        first = run.wait_for_date_set()
        # A file capability grants no CAP_SETPCAP to empty the bounding set
        # with; no-new-privileges stands in for it.
        check_runs_as(first, USER, USER, True, "the first helper", bounded=False)
        check(signal_by_pidfd(first, signal.SIGSTOP), "the helper was gone")
        time.sleep(ANSWER_BOUND + 1.5)
        signal_by_pidfd(first, signal.SIGCONT)
        started = set()
        wait_until(lambda: started.update(helpers(panel)) or not panel.running(), 30)
        code = panel.wait_exit(1)
        check(code == 0, f"the program did not end by itself on agreement ({code})")
        check(started - {first}, "no new helper was started")
        offset = run.check_on_the_page("after a stopped helper")
        print(f"  a new helper ({sorted(started - {first})}) set the clock to "
              f"{offset:+.2f} s off the page; {len(panel.clock_settings())} settings")
        ways.check_all_gone(time.monotonic(), [xvfb.proc.pid], "after a stopped helper")
    finally:
        if run:
            run.close()
        installed.close()


def case_sudo_helper_stalled(args, xvfb):
    """Started with sudo, the panel can start no second helper that holds
    the right. Its one helper stops for STALL during the date's set, past
    the answer's bound: it is kept, its late answer taken and the time set
    after it, so the clock ends on the page's instant and the program ends
    by itself."""
    run = Run(args, xvfb, env={"SUDO_UID": str(USER), "SUDO_GID": str(USER)})
    try:
        panel = run.panel
        helper = run.wait_for_date_set()
        check(signal_by_pidfd(helper, signal.SIGSTOP), "the helper was gone")
        time.sleep(STALL)
        check(helpers(panel) == [helper], f"helpers {helpers(panel)}, not the stopped one")
        stalled = time.monotonic()
        signal_by_pidfd(helper, signal.SIGCONT)
        code = panel.wait_exit(30)
        check(code == 0, f"the program did not end by itself on agreement ({code})")
        offset = run.check_on_the_page("after a stalled helper")
        settings = panel.clock_settings()
        check(len(settings) >= 2, f"{len(settings)} settings: the pair was not completed")
        ways.check_all_gone(time.monotonic(), [xvfb.proc.pid], "after a stalled helper")
        print(f"  the stalled helper's late answer was taken: the clock {offset:+.2f} s off "
              f"the page, the program ended {time.monotonic() - stalled:.2f} s after it went on")
    finally:
        run.close()


def case_helper_at_the_first_set(args, xvfb):
    """Started without rights, the panel starts no helper before its window
    is painted: while the first page is held, the panel is drawn and no
    helper runs; the helper comes with the first set."""
    installed = InstalledLikeThePackage(args)
    server = PageServer(page_body, port=args.port, hold=True)
    panel = Panel(args, xvfb.display, offset=-BEHIND, follow=True,
                  launcher=installed.launcher, program=installed.tamrel)
    try:
        window = panel.window_id()
        check(wait_until(lambda: server.active >= 1, 10), "the first pass asked for no page")
        geometry = panel.geometry(window)
        problems = []

        def drawn():
            shot = screenshot(xvfb.display, SCREEN_W, SCREEN_H)
            # The computer's line is empty until the first pass shows it.
            problems.append([problem for problem in pixel_problems(LAYOUT, shot, geometry, 96)
                             if problem != "no text drawn in Label2"])
            return not problems[-1]
        check(wait_until(drawn, 10), "; ".join(problems[-1]))
        check(helpers(panel) == [], f"a helper before the first set: {helpers(panel)}")
        server.release.set()
        check(wait_until(lambda: panel.clock_settings(), 15), "the clock was never set")
        check(panel.wait_exit(20) == 0, "the program did not end by itself on agreement")
        check(panel.clock_setters() == {"tamrel-clock"}, f"set by {panel.clock_setters()}")
        print("  the panel was painted with no helper; the helper came with the first set")
    finally:
        panel.kill()
        server.close()
        installed.close()


def case_escape_helper_stopped(args, xvfb):
    """Esc while the helper is stopped in the date's set still ends the
    program, within the answer's bound (past it, for a helper that cannot
    be replaced, the window takes its events while the helper is waited
    for), and the clock is not half set."""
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
    "escape_helper_stopped": case_escape_helper_stopped,
    "root_only_namespace": case_root_only_namespace,
})
# The cases that need other users than root: the wide sandbox's.
WIDE_CASES = {
    "helper_stopped": case_helper_stopped,
    "helper_at_the_first_set": case_helper_at_the_first_set,
    "sudo_helper_stalled": case_sudo_helper_stalled,
    "started_with_rights": case_started_with_rights,
    "started_with_rights_no_display": case_started_with_rights_no_display,
}
TRACED_HELPER = None  # --traced-helper


# --- the wide sandbox -----------------------------------------------------------

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.join(HERE, "..", "..")
# What of the tree the driver reads in there, and the programs it runs.
STAGED_SOURCES = ("tests/e2e/privilege_e2e.py", "tests/harness", "panel/layout.h")
STAGED_PROGRAMS = ("--tamrel", "--probe", "--traced-helper")


def run_in_wide_sandbox(hosts, argv):
    """Runs this driver with `argv` in a sandbox like sandbox.py's, whose
    user namespace maps many ids (wide_ids.py), with a temporary folder of
    its own (TMPDIR) beside the rest of /tmp, which may hold the tree. The
    driver and the programs run from copies that every id in there may
    read."""
    problem = wide_ids.unavailable()
    if problem:
        print(f"SKIP: {problem}")
        return wide_ids.SKIPPED
    scratch = tempfile.mkdtemp(prefix="tamrel-wide-")
    try:
        os.chmod(scratch, 0o755)
        stage, argv = staged(os.path.join(scratch, "stage"), argv)
        private_tmp = os.path.join(scratch, "tmp")
        os.mkdir(private_tmp)
        # The namespace's root may not write the copies' caches.
        os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
        return wide_ids.run(
            [SYSTEM_PYTHON, os.path.join(stage, "tests", "harness", "sandbox.py"), "--inside",
             "--own-x", *[f"--host={name}" for name in hosts], "--", SYSTEM_PYTHON,
             os.path.join(stage, "tests", "e2e", "privilege_e2e.py"), "--in-wide", *argv],
            private=private_tmp)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def staged(stage, argv):
    """Copies the driver's sources and the programs `argv` names into
    `stage`, readable by anyone, and gives `argv` naming the copies.
    tamrel-clock goes beside tamrel, where the panel looks for it."""
    old_umask = os.umask(0o022)
    try:
        for source in STAGED_SOURCES:
            origin, copy = os.path.join(TREE, source), os.path.join(stage, source)
            if os.path.isdir(origin):
                shutil.copytree(origin, copy, ignore=shutil.ignore_patterns("__pycache__"))
            else:
                os.makedirs(os.path.dirname(copy), exist_ok=True)
                shutil.copyfile(origin, copy)
        out = []
        for word in argv:
            option, equals, value = word.partition("=")
            if equals and option in STAGED_PROGRAMS:
                folder = os.path.join(stage, option.strip("-"))
                os.makedirs(folder)
                word = f"{option}={shutil.copy(value, folder)}"
                if option == "--tamrel":
                    for beside in (PAGE_MODULE, "tamrel-clock"):
                        shutil.copy(os.path.join(os.path.dirname(value), beside), folder)
            out.append(word)
        return stage, out
    finally:
        os.umask(old_umask)


def share_with_other_users():
    """The panel and its helper run as other users than this driver: the
    trace and the pretend clock that the harness makes for them must be
    theirs to write."""
    os.umask(0)
    private = tempfile.mkdtemp

    def shared(*words, **options):
        path = private(*words, **options)
        os.chmod(path, 0o777)
        return path
    tempfile.mkdtemp = shared


def joined(argv, options):
    """`argv` with each of `options` and its value as one word, OPTION=VALUE."""
    out, words = [], iter(argv)
    for word in words:
        out.append(f"{word}={next(words)}" if word in options else word)
    return out


def main():
    """These cases run as the ways-out cases run: the same options,
    display, zone, subreaper, clean-up and statuses; the wide ones first
    make their sandbox."""
    global TRACED_HELPER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--wide", action="store_true")
    parser.add_argument("--in-wide", action="store_true")
    parser.add_argument("--host", action="append", default=[])
    parser.add_argument("--traced-helper")
    own, rest = parser.parse_known_args()
    if own.wide:
        passed = [f"--traced-helper={own.traced_helper}"] if own.traced_helper else []
        return run_in_wide_sandbox(own.host, [*passed, *joined(rest, ("--tamrel", "--probe"))])
    TRACED_HELPER = own.traced_helper
    if own.in_wide:
        share_with_other_users()
    sys.argv = [sys.argv[0], *rest]
    return ways.run_ways_out_cases(WIDE_CASES if own.in_wide else CASES)


if __name__ == "__main__":
    sys.exit(main())
