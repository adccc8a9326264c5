"""Failing or skipping a case, waiting for something to become true, and
running one case as a driver's command."""

import sys
import time


class CaseFailed(Exception):
    pass


class CaseSkipped(Exception):
    """The case cannot show anything here (ctest's SKIP_RETURN_CODE 77)."""


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


def wait_until(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def run_case(name, body, on_failure=None):
    """Runs `body()` and gives the driver's exit status: 0 passed, 1 failed,
    77 skipped. `on_failure()` may print what helps read a failure."""
    try:
        body()
    except CaseSkipped as skipped:
        print(f"SKIP {name}: {skipped}")
        return 77
    except CaseFailed as failure:
        print(f"FAILED {name}: {failure}", file=sys.stderr)
        if on_failure:
            on_failure()
        return 1
    print(f"passed {name}")
    return 0
