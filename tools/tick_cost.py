#!/usr/bin/env python3
"""What a looping program costs per second, from the kernel's own counts:
runs CMD, reads every thread's run time (/proc/PID/task/*/schedstat, in
nanoseconds) and context switches at FROM and at TO seconds, then ends it.
Prints JSON: per-second CPU and wake-ups, per thread and in all, and the
peak RSS (VmHWM).

    tick_cost.py FROM TO CMD [ARG]...
"""

import json
import os
import signal
import subprocess
import sys
import time


def snapshot(pid):
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{base}/comm") as f:
                name = f.read().strip()
            with open(f"{base}/schedstat") as f:
                runtime_ns = int(f.read().split()[0])
            switches = 0
            with open(f"{base}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            continue  # the thread ended meanwhile
        threads[f"{name}[{tid}]"] = (runtime_ns, switches)
    return threads


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    start, end, command = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
    began = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    time.sleep(max(0.0, began + start - time.monotonic()))
    first = snapshot(proc.pid)
    time.sleep(max(0.0, began + end - time.monotonic()))
    last = snapshot(proc.pid)
    rss = peak_rss_kib(proc.pid)
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=10)
    seconds = end - start
    per_thread = {}
    for name, (runtime, switches) in last.items():
        runtime0, switches0 = first.get(name, (0, 0))
        per_thread[name] = {
            "cpu_ms_per_s": (runtime - runtime0) / 1e6 / seconds,
            "wakeups_per_s": (switches - switches0) / seconds,
        }
    print(json.dumps({
        "seconds": seconds,
        "cpu_ms_per_s": sum(t["cpu_ms_per_s"] for t in per_thread.values()),
        "wakeups_per_s": sum(t["wakeups_per_s"] for t in per_thread.values()),
        "peak_rss_kib": rss,
        "threads": per_thread,
    }, indent=1))


if __name__ == "__main__":
    main()
