#!/usr/bin/env python3
"""What the two built programs link, read from the binaries themselves: the
panel (`tamrel`, and the page reader `tamrel-page.so` it loads) can reach no
call that sets the clock and carries none of the code that does, and the
helper (`tamrel-clock`) carries nothing of Qt, ICU, TLS, time zones or the
program's network and page code. Nothing is run.

    linked_code_check.py --panel PATH --page-module PATH --helper PATH
"""

import argparse
import re
import subprocess
import sys

# Every libc entry that sets or steers the system clock.
CLOCK_SETTERS = {"clock_settime", "settimeofday", "clock_adjtime", "adjtimex", "ntp_adjtime",
                 "adjtime", "stime"}
# The C library's time-zone calls: the helper is handed an instant and
# reads no zone.
ZONE_CALLS = {"localtime", "localtime_r", "mktime", "timelocal", "tzset", "timegm", "gmtime",
              "gmtime_r", "strftime", "strptime", "getdate"}
# Libraries the helper must not load.
FOREIGN_LIBRARIES = re.compile(r"^lib(Qt|icu|ssl|crypto|gnutls|curl|z\.|proxy|brotli|zstd)")
# The program's own code that only the panel has: the fetch, the parsers and
# decoders of a stranger's answer, the window, and the zone rule that works
# the instant out.
PANEL_ONLY_CODE = re.compile(r"FetchPageText|ReadPageTime|HttpResponseParser|ContentDecoder|"
                             r"DecodePage|QtPageSource|QtHost|FrmMain|QNetwork|ConnectRace|FetchPolicy|"
                             r"PageCharset|SyncPass|TimeTexts|ParseDateText|InstantOfLocal|"
                             r"ReadLocalClock|InstantFor|UtcOffset|ClockRequester")
# The code that sets the clock, the helper's alone, which the panel must not
# carry; it only composes the request.
HELPER_ONLY_CODE = re.compile(r"SetRealtimeClock|SystemClockSetting|ServeClockRequests|"
                              r"AnswerRequest|KeepOnlyClockRight|HoldsClockRight|RunClockHelper|"
                              r"SetLocalDate|SetLocalTimeOfDay|SetDateKeepingTime|"
                              r"SetTimeKeepingDate|SettableClock")


def tool(*words):
    return subprocess.run(words, check=True, capture_output=True, text=True).stdout


def undefined_dynamic(path):
    """The dynamic symbols `path` takes from its libraries, versions cut off."""
    names = set()
    for line in tool("nm", "-D", "--undefined-only", path).splitlines():
        name = line.split()[-1]
        names.add(name.split("@")[0])
    return names


def defined(path):
    """Every symbol `path` defines, demangled: its symbol table where it has
    one (a build with debug information or not stripped), else the dynamic
    one."""
    out = subprocess.run(["nm", "-C", "--defined-only", path], capture_output=True,
                         text=True).stdout
    if not out.strip():
        out = tool("nm", "-C", "-D", "--defined-only", path)
    return [line.split(maxsplit=2)[-1] for line in out.splitlines() if line.strip()]


def needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", tool("readelf", "-d", path))


def problems(panel, module, helper):
    found = []
    helper_takes = undefined_dynamic(helper)
    # The reading works: each program takes what it is known to take.
    if "clock_gettime" not in undefined_dynamic(panel) and "time" not in undefined_dynamic(panel):
        found.append("the panel's dynamic symbols could not be read")
    if "clock_settime" not in helper_takes:
        found.append("the helper does not take clock_settime: the reading is wrong")
    for part, path in (("panel", panel), ("page reader", module)):
        for name in sorted(undefined_dynamic(path) & CLOCK_SETTERS):
            found.append(f"the {part} takes {name}")
        for name in defined(path):
            if HELPER_ONLY_CODE.search(name):
                found.append(f"the {part} carries the helper's {name}")
    for name in sorted(helper_takes & ZONE_CALLS):
        found.append(f"the helper takes {name}")
    helper_defines = defined(helper)
    for name in helper_defines:
        if PANEL_ONLY_CODE.search(name):
            found.append(f"the helper carries {name}")
    for library in needed(helper):
        if FOREIGN_LIBRARIES.match(library):
            found.append(f"the helper links {library}")
    if not any(library.startswith("libQt6Widgets") for library in needed(panel)):
        found.append("the panel's libraries could not be read")
    # The network comes with the page reader, after the first paint.
    for library in needed(panel):
        if re.match(r"^lib(Qt6Network|proxy|gssapi|krb5)", library):
            found.append(f"the panel links {library} itself")
    if not any(library.startswith("libQt6Network") for library in needed(module)):
        found.append("the page reader does not link Qt Network: the reading is wrong")
    return found


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--panel", required=True)
    parser.add_argument("--page-module", required=True)
    parser.add_argument("--helper", required=True)
    args = parser.parse_args()
    found = problems(args.panel, args.page_module, args.helper)
    for problem in found:
        print(f"FAILED: {problem}", file=sys.stderr)
    if not found:
        print("the panel takes no clock setter; the helper links", ", ".join(needed(args.helper)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
