"""What a screen reader hears of Tamrel-traced.exe under Wine: the panel's
MSAA objects, and the name changes raised for them, as a11y_reader.exe
(given with --reader) reads them. The cases of e2e_win.py run these."""

import re
import subprocess

from checks import check

CAPTIONS = ("网络时间：", "电脑时间：")
HEADER = "Tamrel 网络校时 · 按 Esc 退出"
ROLE_CLIENT = 10
START_WAIT = 30.0
# The page's date with its break (after 月) as a space.
ONE_LINE = re.compile(r"^网络时间：\d{4}年\d{1,2}月 \d{1,2}日 \d\d时\d\d分\d\d秒$")


def read(program, seconds):
    """The panel's object (role, name), its children's names in order, and
    the names announced while listening `seconds`."""
    out = subprocess.run([program.args.wine_run, program.args.prefix, program.args.reader,
                          str(seconds)], capture_output=True, timeout=60 + seconds)
    check(out.returncode == 0, f"a11y_reader.exe: status {out.returncode} "
          f"{out.stderr.decode(errors='replace')[-500:]}")
    window, children, changes = None, [], []
    for line in out.stdout.decode("utf-8").splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "window":
            role, _, name = rest.partition(" ")
            window = (int(role), name)
        elif kind == "child":
            _, _, described = rest.partition(" ")
            children.append(described.partition(" ")[2])
        elif kind == "namechange":
            changes.append(rest)
    return window, children, changes


def check_lines(window, children, network, computer):
    """The window keeps its title; the network line comes first, each line
    its caption with one of the values it may show; then the header."""
    check(window == (ROLE_CLIENT, "Tamrel"), f"the window reads {window}")
    check(len(children) == 3, f"children {children}, not the two lines and the header")
    for name, caption, values in zip(children, CAPTIONS, (network, computer)):
        check(name in [caption + v for v in values],
              f"{name!r}, not {caption} with one of {values[-3:]}")
    check(children[2] == HEADER, f"the header reads {children[2]!r}")


def wait_for_lines(program, count):
    program.wait_for(lambda: len(program.captions("Label2")) >= count, START_WAIT,
                     f"{count} computer lines")


def case_start(program, server):
    """No page: the reader hears the start texts, each with its caption."""
    program.wait_for(lambda: len(program.trace()) >= 2, START_WAIT, "the start texts")
    window, children, changes = read(program, 2)
    check_lines(window, children, [program.captions("Label1")[0]], [""])
    check(not changes, f"names changed with no page: {changes}")
    program.press_escape_and_wait("start texts", 5)


def case_lines(program, server):
    """An hour off: both lines are heard, labelled, and each new second is
    announced as a name change of its line."""
    wait_for_lines(program, 2)
    window, children, changes = read(program, 4)
    check_lines(window, children, program.captions("Label1"), program.captions("Label2"))
    for caption, label in zip(CAPTIONS, ("Label1", "Label2")):
        written = [caption + c for c in program.captions(label)]
        told = [name for name in changes if name.startswith(caption)]
        check(len(told) >= 2, f"{len(told)} changes of {caption}: {changes}")
        check(all(name in written for name in told), f"{told} are not lines written")
    program.press_escape_and_wait("lines changing", 5)


def case_broken_line(program, server):
    """The page breaks its line inside the date: the line is heard, as it is
    shown, on one line, the break a space. (The trace is one line per event,
    so the caption is read from the reader alone.)"""
    wait_for_lines(program, 2)
    _, children, _ = read(program, 0)
    heard = children[0] if children else ""
    check(ONE_LINE.match(heard), f"the network line is heard as {heard!r}")
    program.press_escape_and_wait("a broken line", 5)


# Case: (page mode of e2e_win.page_server, case).
CASES = {
    "a11y_start_texts": (None, case_start),
    "a11y_lines_change": ("hour", case_lines),
    "a11y_broken_line": ("broken-line", case_broken_line),
}
