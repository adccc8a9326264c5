"""The program under test, running, as both platforms' drivers watch it:
through the trace it writes (trace_log.py), its process, and its X window."""

import subprocess
import time

from checks import CaseFailed, check, wait_until
from trace_log import Trace


class Program:
    """`command` runs with `env` (None: this process's own) and writes its
    trace to `trace_path`. X tools run with `display_env` (None: ours)."""

    VISIBLE_ONLY = True  # whether a window must be mapped to count

    def __init__(self, command, trace_path, env=None, display_env=None, **popen):
        self.trace_path = trace_path
        self.display_env = display_env
        self.proc = subprocess.Popen(command, env=env, **popen)

    # --- the trace

    def trace(self):
        """The trace's lines."""
        return Trace(self.trace_path).lines()

    def events(self):
        return Trace(self.trace_path).events()

    def captions(self, label):
        return Trace(self.trace_path).captions(label)

    def last(self, label):
        return Trace(self.trace_path).last(label)

    def clock_settings(self):
        """The epoch of every local date and time the program asked for."""
        return [asked for asked, _ in Trace(self.trace_path).clock_settings()]

    def clock_results(self):
        """"ok" or "refused", for every attempt to set the clock."""
        return [result for _, result in Trace(self.trace_path).clock_settings()]

    def clock_setters(self):
        """The names of the processes that asked to set the clock."""
        return {setter for _, _, setter in Trace(self.trace_path).clock_settings_by()}

    # --- the process

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        """The exit status, or None if it still runs after `timeout`."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def exit_time(self, timeout):
        """time.monotonic() when the program ended, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return time.monotonic()
            time.sleep(0.005)
        return None

    def wait_for(self, predicate, timeout, what):
        """Waits for `predicate()`; fails if the program ends first or it
        takes longer than `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            if not self.running():
                raise CaseFailed(f"program ended (status {self.proc.returncode}) "
                                 f"waiting for {what}")
            time.sleep(0.05)
        raise CaseFailed(f"timed out waiting for {what}")

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()

    # --- its window

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *words], env=self.display_env, check=True,
                              capture_output=True, text=True, timeout=20).stdout

    def find_window(self):
        """The panel's X window, or None."""
        words = ["xdotool", "search", *(["--onlyvisible"] * self.VISIBLE_ONLY),
                 "--name", "^Tamrel$"]
        ids = subprocess.run(words, env=self.display_env, capture_output=True,
                             text=True).stdout.split()
        return ids[0] if ids else None

    def window_id(self, timeout=10):
        check(wait_until(lambda: self.find_window() is not None, timeout),
              "the panel's window never appeared")
        return self.find_window()

    def geometry(self, window=None):
        """The window's (left, top, width, height) on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window or self.window_id())
        values = dict(line.split("=") for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def focus(self, window):
        """There is no window manager: the panel must take the focus itself."""
        focused = wait_until(lambda: self.xdotool("getwindowfocus").strip() == window, 5)
        check(focused, "the panel did not take the keyboard focus")

    def press(self, key):
        """Sends a key to the panel and returns the moment it was sent."""
        self.focus(self.window_id())
        sent = time.monotonic()
        self.xdotool("key", key)
        return sent

    def press_escape_and_wait(self, what, timeout=10):
        """Esc ends the program with status 0; returns how long it took."""
        sent = self.press("Escape")
        code = self.wait_exit(timeout)
        check(code is not None, f"Esc did not end the program ({what})")
        elapsed = time.monotonic() - sent
        check(code == 0, f"exit status {code} after Esc")
        print(f"  Esc ended the program in {elapsed * 1000:.0f} ms ({what})")
        return elapsed
