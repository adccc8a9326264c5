#!/usr/bin/env python3
"""End-to-end cases of the real `tamrel` binary.

Meant to run inside run_sandboxed.sh, with the time service's host name
pointing at loopback: each case starts its own Xvfb, its own page server on
port 80 and the program, which runs unchanged but with probe_shim.so
preloaded to record captions and clock settings and to give it a pretend
clock.

    panel_e2e.py CASE --tamrel PATH --probe PATH [--url URL] [--shot PNG]
"""

import argparse
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SCREEN_W, SCREEN_H = 1280, 800
PANEL_W, PANEL_H = 249, 81  # 3735 x 1215 twips at 96 dpi
START_LINE = "正在与网络服务器校准时间..."
TZ = "Asia/Shanghai"
HOUR = 3600
DAY = 86400

YELLOW = (255, 255, 192)
RED = (255, 0, 0)


class CaseFailed(Exception):
    pass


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


# --- the page ---------------------------------------------------------------

def page_body(when, leading_zeros=False):
    """The time page as the service writes it, in GBK."""
    t = time.localtime(when)
    if leading_zeros:
        date = f"{t.tm_year}年{t.tm_mon:02d}月{t.tm_mday:02d}日"
    else:
        date = f"{t.tm_year}年{t.tm_mon}月{t.tm_mday}日"
    html = (
        "<html><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=gb2312\"><title>标准时间</title></head>\n"
        "<body><script language=\"JavaScript\">\n"
        f"var hrs = {t.tm_hour:02d};\nvar min = {t.tm_min:02d};\n"
        f"var sec = {t.tm_sec:02d};\n</script>\n"
        f"<p>{date} 北京时间</p></body></html>\n"
    )
    return html.encode("gbk")


def wait_for_fraction(low, high):
    """Sleeps until the real clock's fraction of a second is in [low, high),
    so that a page and the clock reading that follows it fall in the same
    second."""
    frac = time.time() % 1.0
    if not low <= frac < high:
        time.sleep((low - frac) % 1.0)


class PageServer:
    """The time service on 127.0.0.1:80. `make_page(now)` gives the body of
    one answer; `hold` makes every request wait until released."""

    port = 80

    def __init__(self, make_page, fraction=(0.05, 0.75), hold=False, delay=0.0,
                 trickle=False):
        self.make_page = make_page
        self.trickle = trickle  # the body one byte a second
        self.fraction = fraction
        self.delay = delay
        self.release = threading.Event()
        if not hold:
            self.release.set()
        self.lock = threading.Lock()
        self.requests = 0
        self.active = 0
        self.most_active = 0
        self.paths = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server._answer(self)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def _answer(self, handler):
        with self.lock:
            self.requests += 1
            self.active += 1
            self.most_active = max(self.most_active, self.active)
            self.paths.append(handler.path)
        try:
            self.release.wait(timeout=20)
            time.sleep(self.delay)
            wait_for_fraction(*self.fraction)
            body = self.make_page(time.time())
            handler.send_response(200)
            handler.send_header("Content-Type", "text/html; charset=gb2312")
            handler.send_header("Content-Length", str(len(body)))
            handler.send_header("Cache-Control", "no-cache")
            handler.end_headers()
            if self.trickle:
                for i in range(len(body)):
                    handler.wfile.write(body[i:i + 1])
                    time.sleep(1)
            else:
                handler.wfile.write(body)
        except OSError:
            pass  # the program went away while waiting
        finally:
            with self.lock:
                self.active -= 1

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


# --- the display ------------------------------------------------------------

class Xvfb:
    def __init__(self):
        # No lock file: the lock in the shared /tmp holds a pid, and the X
        # sockets are the sandbox's own anyway (run_sandboxed.sh).
        read_fd, write_fd = os.pipe()
        log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            ["Xvfb", "-nolock", "-displayfd", str(write_fd), "-screen", "0",
             f"{SCREEN_W}x{SCREEN_H}x24", "-dpi", "96", "-nolisten", "tcp",
             "-noreset"],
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
        self.proc.terminate()
        self.proc.wait(timeout=10)


# --- the program ------------------------------------------------------------

class Panel:
    """The running program and what the probe saw of it."""

    def __init__(self, args, display, offset=0, follow=False, argv=(), env_changes=None,
                 launcher=(), stderr=None):
        """`argv` is given to the program, `launcher` runs it (a command
        that ends by exec'ing its arguments), `env_changes` sets variables
        or, given None, removes them."""
        self.workdir = tempfile.mkdtemp(prefix="tamrel-e2e-")
        self.log_path = os.path.join(self.workdir, "probe.log")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.workdir,
            "XDG_RUNTIME_DIR": self.workdir,
            "DISPLAY": display,
            "QT_QPA_PLATFORM": "xcb",
            "TZ": TZ,
            "LANG": "C.UTF-8",
            "LD_PRELOAD": args.probe,
            "TAMREL_PROBE_LOG": self.log_path,
            "TAMREL_PROBE_OFFSET": str(offset),
            "TAMREL_PROBE_SET": "follow" if follow else "refuse",
        }
        # XAUTHORITY, and the options of a sanitizer build.
        for key in ("XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        self.display_env = {key: env[key] for key in ("DISPLAY", "PATH", "XAUTHORITY")
                            if key in env}
        for key, value in (env_changes or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        command = [args.tamrel, *argv]
        if launcher:
            # The probe goes into the program alone, not into the launcher.
            command = [*launcher, "env", "LD_PRELOAD=" + env.pop("LD_PRELOAD"), *command]
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stderr=stderr)

    # What the probe logged: ("caption", name, text) and ("settime", epoch).
    def events(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            kind, _, rest = line.partition(" ")
            if kind == "caption":
                name, _, text = rest.partition(" ")
                out.append(("caption", name, text))
            else:
                out.append((kind, int(rest)))
        return out

    def captions(self, name):
        return [e[2] for e in self.events() if e[0] == "caption" and e[1] == name]

    def clock_settings(self):
        return [e[1] for e in self.events() if e[0] == "settime"]

    def last(self, name):
        texts = self.captions(name)
        return texts[-1] if texts else None

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *words], env=self.display_env, check=True,
                              capture_output=True, text=True, timeout=20).stdout

    def window_id(self):
        found = wait_until(lambda: self._search() is not None, 10)
        check(found, "the panel's window never appeared")
        return self._search()

    def _search(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tamrel$"],
                             env=self.display_env, capture_output=True, text=True).stdout
        ids = out.split()
        return ids[0] if ids else None

    def press(self, key):
        """Sends a key to the panel and returns the moment it was sent. There
        is no window manager: the panel must have taken the focus itself."""
        window = self.window_id()
        focused = wait_until(lambda: self.xdotool("getwindowfocus").strip() == window, 5)
        check(focused, "the panel did not take the keyboard focus")
        sent = time.monotonic()
        self.xdotool("key", key)
        return sent

    def press_escape_and_wait(self, what):
        sent = self.press("Escape")
        code = self.wait_exit(10)
        check(code is not None, f"Esc did not end the program ({what})")
        elapsed = time.monotonic() - sent
        check(code == 0, f"exit status {code} after Esc")
        print(f"  Esc ended the program in {elapsed * 1000:.0f} ms ({what})")
        return elapsed

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.workdir, ignore_errors=True)


def wait_for_captions(panel, timeout=15):
    ok = wait_until(lambda: panel.last("Label2"), timeout)
    check(ok, "the computer line was never written")


def screen_pixels(display):
    """The whole screen as rows of (r, g, b), through ImageMagick."""
    raw = subprocess.run(
        ["import", "-display", display, "-window", "root", "-depth", "8", "rgb:-"],
        check=True, capture_output=True, timeout=30).stdout
    check(len(raw) == SCREEN_W * SCREEN_H * 3, "unexpected screenshot size")
    return lambda x, y: tuple(raw[(y * SCREEN_W + x) * 3:(y * SCREEN_W + x) * 3 + 3])


# --- the cases --------------------------------------------------------------

def case_agrees(args, display):
    """The page agrees with the computer: the program ends by itself at the
    first tick, even though it may not set the clock."""
    server = PageServer(page_body)
    panel = Panel(args, display)
    try:
        code = panel.wait_exit(15)
        check(code is not None, "the program did not end by itself")
        check(code == 0, f"exit status {code}")
        lines1, lines2 = panel.captions("Label1"), panel.captions("Label2")
        check(lines1[0] == START_LINE and lines2[0] == "", "start texts not written first")
        check(lines1[-1] == lines2[-1], f"ended with {lines1[-1]!r} != {lines2[-1]!r}")
        # One pass at activation at most, then the first tick's.
        passes = len(lines1) - 1
        check(1 <= passes <= 2, f"{passes} passes before the end, not the first tick")
        check(server.paths and all(p == "/stime.asp" for p in server.paths),
              f"requested {server.paths}")
    finally:
        panel.kill()
        server.close()


def case_hour_off(args, display):
    """The page is an hour off and the clock may not be set: both lines are
    refreshed every second, they never agree, keys other than Esc do nothing,
    Esc ends it."""
    server = PageServer(lambda now: page_body(now + HOUR))
    panel = Panel(args, display)
    try:
        wait_for_captions(panel)
        check(wait_until(lambda: len(panel.captions("Label2")) >= 4, 10),
              "the computer line is not refreshed every second")
        check(panel.running(), "the program ended though the lines differ")
        network, computer = panel.last("Label1"), panel.last("Label2")
        check(network != computer, "lines agree although the page is an hour off")
        check(network.endswith("秒") and "时" in network, f"network line {network!r}")
        check(panel.clock_settings(), "the clock was never asked to be set")
        for key in ("a", "shift+a", "ctrl+c", "alt+F4", "ctrl+alt+shift+Delete", "Return"):
            panel.press(key)
        time.sleep(0.5)
        check(panel.running(), "a key other than Esc ended the program")
        panel.press_escape_and_wait("both lines shown")
    finally:
        panel.kill()
        server.close()


def case_no_server(args, display):
    """No page server: the start texts stay, the program runs until Esc."""
    panel = Panel(args, display)
    try:
        panel.window_id()
        time.sleep(3.5)
        check(panel.running(), "the program ended without any page")
        check(panel.captions("Label1") == [START_LINE], f"Label1 {panel.captions('Label1')}")
        check(panel.captions("Label2") == [""], f"Label2 {panel.captions('Label2')}")
        check(not panel.clock_settings(), "the clock was set without a page")
        panel.press_escape_and_wait("waiting, no page")
    finally:
        panel.kill()


def case_leading_zeros(args, display):
    """The page writes month and day with leading zeros. The date it names
    has one-digit month and day, so the zeros show; the clock follows the
    page on every pass, yet the lines never agree."""
    base = time.mktime((2026, 1, 5, 12, 0, 0, 0, 0, -1))
    start = float(int(time.time()))  # the page's seconds turn with the real ones
    server = PageServer(lambda now: page_body(base + (now - start), leading_zeros=True),
                        fraction=(0.45, 0.55))
    panel = Panel(args, display, offset=int(base - start) + 7, follow=True)
    try:
        wait_for_captions(panel)
        time.sleep(4)
        check(panel.running(), "the program ended although the page writes zeros")
        network, computer = panel.last("Label1"), panel.last("Label2")
        check(network.startswith("2026年01月05日 "), f"network line {network!r}")
        check(computer.startswith("2026年1月5日 "), f"computer line {computer!r}")
        check(network.split(" ")[1] == computer.split(" ")[1],
              f"clock not corrected: {network!r} / {computer!r}")
        check(len(panel.clock_settings()) >= 4, "the clock is not set on every pass")
        panel.press_escape_and_wait("leading zeros")
    finally:
        panel.kill()
        server.close()


def case_escape_while_fetching(args, display):
    """The server holds the first request while ticks fall due: no second
    request starts meanwhile, Esc ends the program at once, and the answer
    that comes just after finds nothing left to show or set."""
    server = PageServer(lambda now: page_body(now + HOUR), hold=True)
    panel = Panel(args, display)
    try:
        check(wait_until(lambda: server.requests >= 1, 10), "no request came")
        time.sleep(2.5)  # two ticks fall due while the request waits
        check(server.requests == 1 and server.most_active == 1,
              f"{server.requests} requests while one was outstanding")
        sent = panel.press("Escape")
        code = panel.wait_exit(0.3)
        if code is not None:
            print(f"  Esc ended the program in {(time.monotonic() - sent) * 1000:.0f} ms "
                  "(while the request was outstanding)")
        # A program that went on waiting would now get its answer.
        server.release.set()
        if code is None:
            code = panel.wait_exit(10)
        check(code == 0, f"Esc during the fetch did not end the program ({code})")
        check(panel.captions("Label1") == [START_LINE], f"Label1 {panel.captions('Label1')}")
        check(panel.captions("Label2") == [""], f"Label2 {panel.captions('Label2')}")
        check(not panel.clock_settings(), "the clock was set after Esc")
    finally:
        panel.kill()
        server.close()


def case_escape_while_trickling(args, display):
    """The page comes one byte a second: Esc ends the program at once all
    the same, and nothing of the page is shown or set."""
    server = PageServer(lambda now: page_body(now), trickle=True)
    panel = Panel(args, display, follow=True)
    try:
        check(wait_until(lambda: server.requests >= 1, 10), "no request came")
        time.sleep(2.5)  # a few bytes in, and ticks fall due
        elapsed = panel.press_escape_and_wait("while the page trickled in")
        check(elapsed < 2, f"Esc took {elapsed:.1f} s")
        check(panel.captions("Label1") == [START_LINE], f"Label1 {panel.captions('Label1')}")
        check(not panel.clock_settings(), "the clock was set from a page still coming")
    finally:
        panel.kill()
        server.close()


def case_clock_corrected(args, display):
    """The computer's clock is a day and an hour behind and may be set: the
    first pass shows it off and sets it, a following tick finds the lines
    equal and the program ends by itself."""
    # Answering mid-second keeps the corrected clock on the page's seconds.
    server = PageServer(page_body, fraction=(0.45, 0.55))
    panel = Panel(args, display, offset=-(DAY + HOUR), follow=True)
    try:
        code = panel.wait_exit(20)
        check(code == 0, f"the program did not end by itself ({code})")
        lines1, lines2 = panel.captions("Label1")[1:], panel.captions("Label2")[1:]
        check(lines1[0] != lines2[0], "the first pass did not show the clock off")
        check(lines1[-1] == lines2[-1], "ended with differing lines")
        settings = panel.clock_settings()
        check(len(settings) >= 2, "date and time were not both set")
        check(abs(settings[-1] - time.time()) < 5, "the clock was not set to the page")
    finally:
        panel.kill()
        server.close()


def case_pixels(args, display):
    """The panel as drawn: size and place at 96 dpi, yellow inside, the red
    frame and header box, and text in the label areas."""
    server = PageServer(lambda now: page_body(now + HOUR))
    panel = Panel(args, display)
    try:
        window = panel.window_id()
        wait_for_captions(panel)
        time.sleep(0.3)
        geometry = panel.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=") for line in geometry.split())
        x0, y0 = SCREEN_W - PANEL_W - 2, SCREEN_H - PANEL_H - 34
        check((int(values["X"]), int(values["Y"])) == (x0, y0), f"placed at {values}")
        check((int(values["WIDTH"]), int(values["HEIGHT"])) == (PANEL_W, PANEL_H),
              f"size {values}")
        pixel = screen_pixels(display)
        check_panel_pixels(pixel, x0, y0)
        if args.shot:
            subprocess.run(["import", "-display", display, "-window", "root", "-crop",
                            f"{PANEL_W}x{PANEL_H}+{x0}+{y0}", "+repage", args.shot],
                           check=True, timeout=30)
    finally:
        panel.kill()
        server.close()


def check_panel_pixels(pixel, x0, y0):
    right, bottom = x0 + PANEL_W - 1, y0 + PANEL_H - 1
    frame = ([(x, y0) for x in range(x0, right + 1)] + [(x, bottom) for x in range(x0, right + 1)]
             + [(x0, y) for y in range(y0, bottom + 1)] + [(right, y) for y in range(y0, bottom + 1)])
    off = [p for p in frame if pixel(*p) != RED]
    check(not off, f"frame not red at {off[:5]}")
    header = [(x, y0 + 24) for x in range(x0, right + 1)]
    off = [p for p in header if pixel(*p) != RED]
    check(not off, f"header box not red at {off[:5]}")
    check(pixel(x0 - 1, y0 - 1) != RED and pixel(right + 1, bottom + 1) != RED,
          "red outside the panel")
    # Between the header and the lines, and below them.
    for spot in [(x0 + 5, y0 + 30), (x0 + 245, y0 + 35), (x0 + 120, y0 + 77)]:
        check(pixel(*spot) == YELLOW, f"not yellow inside at {spot}: {pixel(*spot)}")

    def ink(left, top, width, height, looks_right):
        return sum(1 for x in range(x0 + left, x0 + left + width)
                   for y in range(y0 + top, y0 + top + height) if looks_right(pixel(x, y)))

    def bluish(c):
        return c[2] > 150 and c[0] < 200 and c[1] < 200

    def reddish(c):
        return c[0] > 150 and c[1] < 150 and c[2] < 150

    areas = {
        "Label5": (2, 8, 245, 12, reddish),
        "Label3": (16, 40, 60, 17, bluish),
        "Label4": (16, 56, 60, 17, bluish),
        "Label1": (80, 40, 168, 17, bluish),
        "Label2": (80, 56, 168, 17, bluish),
    }
    for name, (left, top, width, height, looks_right) in areas.items():
        count = ink(left, top, width, height, looks_right)
        check(count >= 40, f"no text drawn in {name} ({count} pixels)")


def case_demo(args, display):
    """Not a test: the whole flow on a real display, for anyone to watch. The
    pretend clock is a day and an hour behind and the page answers slowly,
    so the start text, then two differing lines, then two agreeing ones can
    be seen before the panel closes."""
    server = PageServer(page_body, fraction=(0.45, 0.55), delay=1.5)
    panel = Panel(args, display, offset=-(DAY + HOUR), follow=True)
    try:
        code = panel.wait_exit(60)
        check(code == 0, f"the panel did not close by itself ({code})")
        for network, computer in zip(panel.captions("Label1"), panel.captions("Label2")):
            print(f"  网络时间：{network or '-'}\n  电脑时间：{computer or '-'}\n")
        print("  the panel closed by itself: the two lines agreed")
    finally:
        panel.kill()
        server.close()


CASES = {
    "agrees": case_agrees,
    "hour_off": case_hour_off,
    "no_server": case_no_server,
    "leading_zeros": case_leading_zeros,
    "escape_while_fetching": case_escape_while_fetching,
    "escape_while_trickling": case_escape_while_trickling,
    "clock_corrected": case_clock_corrected,
    "pixels": case_pixels,
    "demo": case_demo,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--tamrel", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--port", type=int, default=80, help="the time page's port")
    parser.add_argument("--shot", help="also save the panel's picture here")
    parser.add_argument("--display", help="use this X display instead of an Xvfb")
    args = parser.parse_args()
    PageServer.port = args.port
    os.environ["TZ"] = TZ
    time.tzset()
    xvfb = None if args.display else Xvfb()
    try:
        CASES[args.case](args, args.display or xvfb.display)
    except CaseFailed as failure:
        print(f"FAILED {args.case}: {failure}", file=sys.stderr)
        return 1
    finally:
        if xvfb:
            xvfb.close()
    print(f"passed {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
