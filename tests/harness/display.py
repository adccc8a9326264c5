#!/usr/bin/env python3
"""An Xvfb of the case's own, and screenshots of it.

As a command, for scripts (tools/bench.sh): starts one, prints its display
(":N") on the first line, and runs until killed.
    display.py [--size 1280x800] [--dpi 96]
"""

import argparse
import os
import signal
import subprocess
import tempfile

from checks import check


class Xvfb:
    """No lock file: the lock in the shared /tmp holds a pid, which another
    pid namespace misreads; the sandbox gives the X sockets and keymaps of
    its own instead (sandbox.py --own-x)."""

    def __init__(self, width=1280, height=800, dpi=96, extra=()):
        self.width, self.height, self.dpi = width, height, dpi
        read_fd, write_fd = os.pipe()
        log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            ["Xvfb", "-nolock", "-displayfd", str(write_fd), "-screen", "0",
             f"{width}x{height}x24", "-dpi", str(dpi), "-nolisten", "tcp", "-noreset",
             *extra],
            pass_fds=(write_fd,), stdout=log, stderr=log)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.proc.wait()
            log.seek(0)
            check(False, f"Xvfb did not start (status {self.proc.returncode}):\n"
                  + log.read().decode(errors="replace"))
        log.close()
        self.display = ":" + number

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def screenshot(display, width, height):
    """The whole screen as a function (x, y) -> (r, g, b), through ImageMagick."""
    raw = subprocess.run(
        ["import", "-display", display, "-window", "root", "-depth", "8", "rgb:-"],
        check=True, capture_output=True, timeout=30).stdout
    check(len(raw) == width * height * 3, "unexpected screenshot size")
    return lambda x, y: tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="1280x800")
    parser.add_argument("--dpi", type=int, default=96)
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    xvfb = Xvfb(width, height, args.dpi, extra=("-br",))
    print(xvfb.display, flush=True)
    # No waiting inside the handler: the main thread is already waiting.
    signal.signal(signal.SIGTERM, lambda *_: xvfb.proc.terminate() or os._exit(0))
    xvfb.proc.wait()


if __name__ == "__main__":
    main()
