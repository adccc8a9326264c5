#!/usr/bin/env python3
"""The panel beside the job floor, from the rounds tools/bench.sh ran into
DIR: for each round, tick_cost.py's counts of the panel (NAME.ROUND.json
for tamrel and job_floor) and exec_until's first-paint times
(paint.NAME.ROUND, one time a line, for tamrel and the one-label windows).
Each measure is the median of the per-round ratios, so that the machine's
load, which moves between rounds, divides out of each; its 95% interval is
the distribution-free one of that median. Prints a Markdown table of
ratios, and the medians beside it with --absolute.

    floor_ratios.py DIR [--absolute]
"""

import glob
import json
import math
import os
import re
import statistics
import sys

# (measure, target ratio)
TARGETS = {
    "cpu": 1.05,
    "wakeups": 1.05,
    "rss": 1.15,
    "paint": 1.05,
}


def median_interval(values):
    """The median and a 95% interval for it from order statistics: the
    ranks k and n+1-k with P(Binomial(n, 1/2) < k) <= 2.5%."""
    ordered = sorted(values)
    n = len(ordered)
    k, below = 0, 0.0
    while k < n:
        below_next = below + math.comb(n, k) / 2**n
        if below_next > 0.025:
            break
        below, k = below_next, k + 1
    if k == 0:  # too few rounds for such an interval
        return statistics.median(ordered), None
    return statistics.median(ordered), (ordered[k - 1], ordered[n - k])


def rounds(directory, pattern):
    """{round: path} of the files that match, the round from the name."""
    found = {}
    for path in glob.glob(os.path.join(directory, pattern)):
        found[int(re.search(r"\.(\d+)(\.json)?$", path).group(1))] = path
    return found


def loop_figures(path):
    with open(path) as f:
        loop = json.load(f)
    peaks = {}
    for key, process in loop["processes"].items():
        name = re.sub(r"\[\d+\]$", "", key)
        peaks[name] = max(peaks.get(name, 0), process.get("peak_rss_kib", 0))
    return loop["cpu_ms_per_s"], loop["wakeups_per_s"], peaks


def paint_median(path):
    with open(path) as f:
        return statistics.median(float(line) for line in f if line.strip())


def main():
    directory = sys.argv[1]
    absolute = "--absolute" in sys.argv[2:]
    panel = rounds(directory, "tamrel.*.json")
    floor = rounds(directory, "job_floor.*.json")
    both = sorted(set(panel) & set(floor))
    per = {"cpu": [], "wakeups": [], "rss": []}
    medians = {"tamrel": [], "job_floor": [], "helper": []}
    for r in both:
        pc, pw, pp = loop_figures(panel[r])
        fc, fw, fp = loop_figures(floor[r])
        per["cpu"].append(pc / fc)
        per["wakeups"].append(pw / fw)
        per["rss"].append(pp["tamrel"] / fp["job_floor"])
        medians["tamrel"].append((pc, pw, pp["tamrel"]))
        medians["job_floor"].append((fc, fw, fp["job_floor"]))
        medians["helper"].append(pp.get("tamrel-clock", 0))
    windows = sorted({os.path.basename(p).split(".")[1]
                      for p in glob.glob(os.path.join(directory, "paint.*.*"))} - {"tamrel"})
    painted = rounds(directory, "paint.tamrel.*")
    paint = {}
    for window in windows:
        theirs = rounds(directory, f"paint.{window}.*")
        common = sorted(set(painted) & set(theirs))
        paint[window] = ([paint_median(painted[r]) / paint_median(theirs[r]) for r in common],
                         [paint_median(theirs[r]) for r in common])

    print("| measure | ratio (median of per-round ratios) | 95% interval | rounds | target | met |")
    print("|---|---|---|---|---|---|")

    def row(label, values, target):
        if not values:
            return
        mid, interval = median_interval(values)
        span = f"{interval[0]:.2f}–{interval[1]:.2f}" if interval else "(too few rounds)"
        met = "yes" if mid <= target else "no"
        print(f"| {label} | {mid:.2f} | {span} | {len(values)} | ≤ {target:.2f} | {met} |")

    row("CPU per tick, every process and thread, tamrel / job floor", per["cpu"], TARGETS["cpu"])
    row("wake-ups per tick, tamrel / job floor", per["wakeups"], TARGETS["wakeups"])
    row("peak RSS of the panel's process, tamrel / job floor", per["rss"], TARGETS["rss"])
    for window in windows:
        row(f"exec → first paint, tamrel / {window}", paint[window][0], TARGETS["paint"])
    # The helper comes with the first set and may end soon after it, so a
    # round's sampling may miss it.
    helper = [kib for kib in medians["helper"] if kib]
    if helper:
        floor_rss = statistics.median(m[2] for m in medians["job_floor"])
        print(f"| peak RSS of the clock helper (seen in {len(helper)} of {len(both)} rounds), "
              f"beside the job floor's process | {statistics.median(helper) / floor_rss:.2f} "
              f"| | {len(helper)} | | |")

    if absolute:
        print("\nmedians (the README gives only the ratios):")
        for name in ("tamrel", "job_floor"):
            if medians[name]:
                cpu = statistics.median(m[0] for m in medians[name])
                wakeups = statistics.median(m[1] for m in medians[name])
                rss = statistics.median(m[2] for m in medians[name])
                print(f"  {name:10} {cpu:7.3f} ms CPU/tick {wakeups:6.2f} wake-ups/tick "
                      f"{rss / 1024:6.1f} MiB peak RSS")
        if helper:
            print(f"  helper     {statistics.median(helper) / 1024:6.1f} MiB peak RSS")
        for window in windows:
            if painted:
                ours = statistics.median(paint_median(p) for p in painted.values()) / 1000
                print(f"  exec → first paint: tamrel {ours:.1f} ms, {window} "
                      f"{statistics.median(paint[window][1]) / 1000:.1f} ms")


if __name__ == "__main__":
    main()
