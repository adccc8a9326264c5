#!/usr/bin/env python3
"""What a looping program costs per second, from the kernel's own counts,
over every process and thread of it: runs CMD, and takes as the program
every process descended from this script (it is made a child subreaper, so
a process that the program leaves behind is still counted). Reads every
thread's run time (/proc/PID/task/*/schedstat, in nanoseconds) and context
switches at FROM and at TO seconds (a voluntary switch is a sleep, so a
wake-up; an involuntary one is a preemption, which other load on the
machine causes as much as the program), follows each process's peak RSS
(VmHWM) throughout, then ends the program's process group.
Prints JSON: per-second CPU, wake-ups and preemptions in all, per process
and per thread; each process's peak RSS; and how many processes were still there
a second after SIGTERM.

    tick_cost.py FROM TO CMD [ARG]...
"""

import ctypes
import json
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
# Often enough to see a helper that lives a fraction of a second.
SAMPLE_SECONDS = 0.05


def read(path):
    with open(path) as f:
        return f.read()


def descendants(root):
    """Every process below `root`, from each process's parent in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = read(f"/proc/{entry}/stat")
        except OSError:
            continue
        # The name may hold spaces or parentheses; the fields after it do not.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class ProcessTree:
    """The processes below `root`, kept up to date cheaply enough to be
    asked every few tens of milliseconds: each process is placed inside or
    outside once, when it is first seen, from its parent."""

    def __init__(self, root):
        self.root = root
        self.inside = {root}
        self.outside = set()

    def descendants(self):
        live = {int(entry) for entry in os.listdir("/proc") if entry.isdigit()}
        self.inside &= live | {self.root}
        self.outside &= live
        for pid in sorted(live - self.inside - self.outside):  # parents first, mostly
            try:
                stat = read(f"/proc/{pid}/stat")
            except OSError:
                continue
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            (self.inside if ppid in self.inside else self.outside).add(pid)
        return sorted(self.inside - {self.root})


def status_fields(path, names):
    values = {}
    for line in read(path).splitlines():
        key, _, rest = line.partition(":")
        if key in names:
            values[key] = int(rest.split()[0])
    return values


def process_key(pid):
    return f"{read(f'/proc/{pid}/comm').strip()}[{pid}]"


def snapshot(pids):
    """{process: {thread: (run time ns, voluntary switches, involuntary
    switches)}} for live ones."""
    processes = {}
    for pid in pids:
        try:
            key = process_key(pid)
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue  # ended meanwhile
        threads = {}
        for tid in tids:
            base = f"/proc/{pid}/task/{tid}"
            try:
                name = read(f"{base}/comm").strip()
                runtime_ns = int(read(f"{base}/schedstat").split()[0])
                counts = status_fields(f"{base}/status",
                                       ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"))
            except OSError:
                continue  # the thread ended meanwhile
            threads[f"{name}[{tid}]"] = (runtime_ns, counts.get("voluntary_ctxt_switches", 0),
                                         counts.get("nonvoluntary_ctxt_switches", 0))
        processes[key] = threads
    return processes


def sample_peaks(pids, peaks):
    for pid in pids:
        try:
            key = process_key(pid)
            hwm = status_fields(f"/proc/{pid}/status", ("VmHWM",)).get("VmHWM", 0)
        except OSError:
            continue
        peaks[key] = max(peaks.get(key, 0), hwm)


def wait_sampling(until, tree, peaks):
    while True:
        sample_peaks(tree.descendants(), peaks)
        left = until - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(SAMPLE_SECONDS, left))


def end_program(proc, root):
    """SIGTERM to the program's group, then SIGKILL to whatever is left."""
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass  # reap the program and any orphan handed to us
        except ChildProcessError:
            break
        time.sleep(0.02)
    left = descendants(root)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        while os.waitpid(-1, 0)[0] > 0:
            pass
    except ChildProcessError:
        pass
    return len(left)


def per_second(first, last, seconds):
    processes = {}
    for key, threads in last.items():
        before = first.get(key, {})
        per_thread = {}
        for name, (runtime, sleeps, preempted) in threads.items():
            runtime0, sleeps0, preempted0 = before.get(name, (0, 0, 0))
            per_thread[name] = {
                "cpu_ms_per_s": (runtime - runtime0) / 1e6 / seconds,
                "wakeups_per_s": (sleeps - sleeps0) / seconds,
                "preemptions_per_s": (preempted - preempted0) / seconds,
            }
        processes[key] = {
            measure: sum(t[measure] for t in per_thread.values())
            for measure in ("cpu_ms_per_s", "wakeups_per_s", "preemptions_per_s")
        }
        processes[key]["threads"] = per_thread
    return processes


def main():
    start, end, command = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
    root = os.getpid()
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("tick_cost: cannot become a child subreaper")
    began = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True)
    peaks = {}
    tree = ProcessTree(root)
    wait_sampling(began + start, tree, peaks)
    first = snapshot(tree.descendants())
    wait_sampling(began + end, tree, peaks)
    last = snapshot(tree.descendants())
    left_behind = end_program(proc, root)
    seconds = end - start
    processes = per_second(first, last, seconds)
    for key, peak in peaks.items():
        processes.setdefault(key, {"cpu_ms_per_s": 0.0, "wakeups_per_s": 0.0,
                                   "preemptions_per_s": 0.0, "threads": {}})
        processes[key]["peak_rss_kib"] = peak
    print(json.dumps({
        "seconds": seconds,
        "cpu_ms_per_s": sum(p["cpu_ms_per_s"] for p in processes.values()),
        "wakeups_per_s": sum(p["wakeups_per_s"] for p in processes.values()),
        "preemptions_per_s": sum(p["preemptions_per_s"] for p in processes.values()),
        "threads": sum(len(p["threads"]) for p in processes.values()),
        "processes": processes,
        "left_after_sigterm": left_behind,
    }, indent=1))


if __name__ == "__main__":
    main()
