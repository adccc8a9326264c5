"""The tick rule as the page server sees it: one answer, a tick's, is held
past the next tick; that tick must run as soon as the held pass returns,
once, neither nested in it nor dropped."""

import time

from checks import check

HELD = 3  # the first two passes are quick, so the third starts at a tick
HOLD = 1.3  # seconds: past one tick, well short of the next


def holding_one(make_page):
    """`make_page`, with the HELD-th answer held HOLD seconds first."""
    answers = [0]

    def page(now, *rest):
        answers[0] += 1
        if answers[0] == HELD:
            time.sleep(HOLD)
        return make_page(time.time(), *rest)

    return page


def check_made_up_once(server):
    """Call once HELD + 2 requests have come."""
    check(server.most_active == 1, f"{server.most_active} requests at once: a nested pass")
    held = server.answered[HELD - 1]
    catch_up = server.arrived[HELD] - held
    following = server.arrived[HELD + 1] - server.arrived[HELD]
    print(f"  a tick's answer held {held - server.arrived[HELD - 1]:.3f} s; the next request "
          f"{catch_up * 1000:.0f} ms after it, the one after that {following:.3f} s later")
    # Generous; a dropped tick comes up to a second later.
    check(catch_up < 0.3, f"the tick that fell due waited {catch_up:.3f} s")
    # The next keeps to the timer, some 0.7 s on: a second tick made up
    # would come at once.
    check(following > 0.2, f"a second tick made up {following:.3f} s after the first")
