#!/usr/bin/env python3
"""End-to-end cases of Tamrel.exe under Wine and Xvfb.

Each case runs in its own sandbox: new user, network, mount and pid
namespaces (no right over the real clock, loopback only, everything ends with
the case), a private /tmp, and a private /etc/hosts in which the time page's
host is 127.0.0.1, served by a page server on port 80 started here.

    e2e_win.py --exe Tamrel.exe --wine-run wine-run.sh --prefix DIR --url URL CASE

The case "gtest" instead runs a Windows test program (--exe) with a test
server on 127.0.0.1:8000 whose paths are told in TestServerHandler.
"""

import argparse
import datetime
import gzip
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SCREEN_W, SCREEN_H = 1280, 1024
START_LINE = "正在与网络服务器校准时间..."
START_TEXTS = ["caption Label2 ", "caption Label1 " + START_LINE]
# Bounds that catch hangs, not measures of speed.
START_WAIT = 30.0   # first Wine start may update the prefix
EXIT_WAIT = 5.0
# Where Debian's Xvfb writes the keymaps it compiles.
XKM_DIR = "/var/lib/xkb"


# ---------------------------------------------------------------- the page

def page_body(moment, leading_zeros=False):
    date = (f"{moment.year}年{moment.month:02d}月{moment.day:02d}日" if leading_zeros
            else f"{moment.year}年{moment.month}月{moment.day}日")
    return (f"<html><head><title>北京时间</title><script>\n"
            f"var hrs = {moment.hour:02d};\nvar min = {moment.minute:02d};\n"
            f"var sec = {moment.second:02d};\n</script></head>\n"
            f"<body>今天是 {date} 星期</body></html>\n")


class PageHandler(http.server.BaseHTTPRequestHandler):
    """Serves the time page as the case asks (self.server.mode)."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        mode = self.server.mode
        with self.server.count_lock:
            self.server.requests += 1
            self.server.open_requests += 1
            self.server.most_open = max(self.server.most_open, self.server.open_requests)
        try:
            self.answer(mode)
        finally:
            with self.server.count_lock:
                self.server.open_requests -= 1

    def answer(self, mode):
        if mode == "slow":
            time.sleep(2.5)
        if mode == "hold":
            self.server.held.wait(120)
            return
        if mode == "redirect" and self.path == "/stime.asp":
            self.send_response(302)
            self.send_header("Location", "/moved/stime.asp")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        offset = datetime.timedelta(hours=1 if mode in ("hour", "pixels", "slow") else 0)
        text = page_body(datetime.datetime.now() + offset, leading_zeros=(mode == "zero"))
        if mode == "utf8":
            body, ctype = text.encode("utf-8"), "text/html; charset=UTF-8"
        else:
            body, ctype = text.encode("gbk"), "text/html"
        self.send_response(500 if mode == "status500" else 200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class TestServerHandler(http.server.BaseHTTPRequestHandler):
    """Answers by path, for the fetch's own tests (page_fetch_test.cpp)."""

    protocol_version = "HTTP/1.1"
    PAGE = "2015年6月3日 var hrs = 08;".encode("gbk")

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        head, arg = parts[0], (parts[1] if len(parts) > 1 else "")
        if head == "page":
            self.reply(200, self.PAGE, [("Content-Type", "text/html")])
        elif head == "redirect":
            # /redirect/N: N redirects before the page.
            left = int(arg)
            target = f"/redirect/{left - 1}" if left > 1 else "/page"
            self.reply(302, headers=[("Location", target)])
        elif head == "redirect-to":
            target = {"ftp": "ftp://127.0.0.1/page", "file": "file:///etc/hosts"}.get(arg)
            self.reply(302, headers=[("Location", target)] if target else [])
        elif head == "status":
            self.reply(int(arg), self.PAGE, [("Content-Type", "text/html")])
        elif head == "size":
            self.reply(200, b"x" * int(arg), [("Content-Type", "text/plain")])
        elif head == "gzip":
            self.reply(200, gzip.compress(b"x" * int(arg)),
                       [("Content-Type", "text/plain"), ("Content-Encoding", "gzip")])
        elif head == "gzip-if-asked":
            body = b"x" * int(arg)
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                self.reply(200, gzip.compress(body),
                           [("Content-Type", "text/plain"), ("Content-Encoding", "gzip")])
            else:
                self.reply(200, body, [("Content-Type", "text/plain")])
        elif head == "headers":
            # The request's own header lines, as the body.
            lines = "".join(f"{name}: {value}\r\n" for name, value in self.headers.items())
            self.reply(200, lines.encode("latin-1"), [("Content-Type", "text/plain")])
        elif head == "short":
            # Declares 4096 bytes, sends the page and closes.
            self.send_response(200)
            self.send_header("Content-Length", "4096")
            self.end_headers()
            self.wfile.write(self.PAGE)
            self.wfile.flush()
            self.close_connection = True
        elif head == "declared-over":
            # Declares one byte over the cap, sends a little and holds the line.
            self.send_response(200)
            self.send_header("Content-Length", str((1 << 20) + 1))
            self.end_headers()
            self.wfile.write(self.PAGE)
            self.wfile.flush()
            self.server.held.wait(120)
        elif head == "counter":
            self.server.requests += 1
            self.reply(200, str(self.server.requests).encode(),
                       [("Content-Type", "text/plain"), ("Cache-Control", "max-age=3600"),
                        ("Last-Modified", "Mon, 01 Jun 2015 00:00:00 GMT")])
        elif head == "hold":
            self.server.held.wait(120)
        else:
            self.reply(404)


def start_page_server(mode):
    handler, port = (TestServerHandler, 8000) if mode == "gtest" else (PageHandler, 80)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    server.mode, server.requests, server.held = mode, 0, threading.Event()
    server.count_lock, server.open_requests, server.most_open = threading.Lock(), 0, 0
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ------------------------------------------------------------- the sandbox

def enter_sandbox(argv):
    cmd = ["unshare", "--user", "--map-root-user", "--net", "--mount", "--pid", "--fork",
           "--mount-proc", sys.executable, os.path.abspath(__file__), "--inside", *argv]
    return subprocess.call(cmd)


def private_dir(path, mode):
    """Covers `path` with an empty tmpfs seen only inside this sandbox."""
    os.makedirs(path, mode=mode, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"mode={mode:o}", "tmpfs", path], check=True)


def set_up_inside(host, scratch):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # X sockets of the sandbox's own. The rest of /tmp stays, since the
    # build may live there.
    private_dir("/tmp/.X11-unix", 0o1777)
    # Xvfb compiles its keymap to XKM_DIR/server-DISPLAY.xkm and reads it
    # back. Every sandbox's Xvfb is display 0 (see start_xvfb), so without
    # a directory of its own two that start together overwrite each
    # other's keymap and one dies with "Failed to activate virtual core
    # keyboard".
    if os.path.isdir(XKM_DIR):
        private_dir(XKM_DIR, 0o755)
    hosts_file = os.path.join(scratch, "hosts")
    with open(hosts_file, "w") as hosts:
        hosts.write(f"127.0.0.1 localhost\n::1 localhost\n127.0.0.1 {host}\n")
    subprocess.run(["mount", "--bind", hosts_file, "/etc/hosts"], check=True)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy",
                 "NO_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(name, None)
    # The page server and Wine reckon local time in the same zone.
    os.environ.setdefault("TZ", "UTC")
    time.tzset()


def start_xvfb(scratch):
    """Starts the sandbox's X server and points DISPLAY at it.

    No lock file: X servers lock their display number with /tmp/.XN-lock,
    holding their pid, and /tmp is shared while pids are not: a server in
    another pid namespace takes a live lock for a stale one and removes it.
    The sockets are the sandbox's own (a private /tmp/.X11-unix, and the
    abstract ones live in its network namespace), so display 0 is free."""
    log_path = os.path.join(scratch, "xvfb.log")
    read_end, write_end = os.pipe()
    with open(log_path, "w") as log:
        xvfb = subprocess.Popen(["Xvfb", "-nolock", "-displayfd", str(write_end),
                                 "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-dpi", "96",
                                 "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.wait()
        with open(log_path, errors="replace") as log:
            fail(f"Xvfb did not start (status {xvfb.returncode}):\n" + log.read())
    os.environ["DISPLAY"] = ":" + number
    return xvfb


# ---------------------------------------------------------------- watching

class Program:
    def __init__(self, args, scratch):
        self.trace_file = os.path.join(scratch, "trace.txt")
        # Wine shows the whole Unix file system as drive Z:.
        env = dict(os.environ, TAMREL_PROBE_LOG="Z:" + self.trace_file.replace("/", "\\"))
        self.proc = subprocess.Popen([args.wine_run, args.prefix, args.exe], env=env)

    def trace(self):
        try:
            with open(self.trace_file, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def captions(self):
        """The last text written to each label."""
        last = {}
        for line in self.trace():
            kind, _, rest = line.partition(" ")
            label, _, text = rest.partition(" ")
            if kind == "caption":
                last[label] = text
        return last.get("Label1"), last.get("Label2")

    def wait_for(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            if self.proc.poll() is not None:
                fail(f"program ended (status {self.proc.returncode}) waiting for {what}", self)
            time.sleep(0.05)
        fail(f"timed out waiting for {what}", self)

    def window_id(self):
        out = subprocess.run(["xdotool", "search", "--name", "^Tamrel$"],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def press(self, key):
        """Gives the panel the keyboard focus and presses `key`; returns when."""
        window = self.window_id()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        pressed = time.monotonic()
        subprocess.run(["xdotool", "key", key], check=True)
        return pressed

    def ended_within(self, timeout):
        try:
            self.proc.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def fail(message, program=None):
    print("FAIL:", message)
    if program:
        print("trace:\n  " + "\n  ".join(program.trace()))
    sys.exit(1)


def check(condition, message, program=None):
    if not condition:
        fail(message, program)


def sets_in(program):
    return [line for line in program.trace() if line.startswith(("setdate", "settime"))]


def running_until_esc(program, settle=3.5):
    """The program keeps running by itself; Esc ends it."""
    time.sleep(settle)
    check(program.proc.poll() is None, "program ended by itself", program)
    program.wait_for(program.window_id, 5, "the panel's X window")
    pressed = program.press("Escape")
    check(program.ended_within(EXIT_WAIT), "Esc did not end the program", program)
    print(f"Esc to exit: {time.monotonic() - pressed:.3f} s")
    check(program.trace()[-1] == "end", "no end after Esc", program)


# ------------------------------------------------------------------- cases

def case_agree(program, server):
    """The page agrees with the computer: the program ends by itself."""
    check(program.ended_within(START_WAIT), "did not end by itself", program)
    label1, label2 = program.captions()
    check(label1 == label2 and label1 and "时" in label1, "lines do not agree", program)
    check(program.trace()[-1] == "end", "did not end through EndProgram (no \"end\" line)", program)


def case_hour(program, server):
    """An hour off: both lines shown and refreshed, never agreeing; Esc ends it."""
    program.wait_for(lambda: program.trace().count("caption Label2 ") == 1 and
                     sum(l.startswith("caption Label2 2") for l in program.trace()) >= 2,
                     START_WAIT, "two computer lines")
    label1, label2 = program.captions()
    check(label1 != label2 and label1.endswith("秒") and label2.endswith("秒"),
          "lines should both show and differ", program)
    # Wine refuses any change of more than half a second, like a system
    # without the right: the clock is tried on every pass and never changes.
    check(sets_in(program) and all(l.endswith("refused") for l in sets_in(program)
                                   if l.startswith("settime")),
          "the clock should have been tried and the time refused", program)
    running_until_esc(program)


def case_zero(program, server):
    """Month and day with leading zeros: the clock is tried, the lines never agree."""
    today = datetime.date.today()
    if today.month >= 10 and today.day >= 10:
        print("SKIP: today's month and day have two digits, so no leading zero to write")
        sys.exit(77)
    program.wait_for(lambda: any(l.startswith("settime") for l in program.trace()),
                     START_WAIT, "a clock setting")
    label1, _ = program.captions()
    check("年0" in label1 or "月0" in label1, "leading zeros not shown", program)
    running_until_esc(program)


def case_no_page(program, server):
    """No server, or one whose answers must be refused: the start texts stay."""
    program.wait_for(lambda: len(program.trace()) >= 2, START_WAIT, "the start texts")
    check(program.trace()[:2] == START_TEXTS, "start texts", program)
    time.sleep(3.5)
    if server:
        check(server.requests >= 2, "the page should be asked for every tick", program)
    check(program.trace() == START_TEXTS, "captions changed", program)
    running_until_esc(program, settle=0)


def case_hold(program, server):
    """Esc while the server holds the request: ends at once, nothing set."""
    program.wait_for(lambda: server.requests >= 1, START_WAIT, "the first request")
    program.wait_for(program.window_id, 5, "the panel's X window")
    time.sleep(0.5)
    pressed = program.press("Escape")
    check(program.ended_within(EXIT_WAIT), "Esc did not end the program during the fetch",
          program)
    print(f"Esc to exit during the fetch: {time.monotonic() - pressed:.3f} s")
    check(program.trace() == START_TEXTS + ["end"],
          "something happened besides the start texts and the end", program)
    server.held.set()


def case_slow(program, server):
    """A fetch slower than the tick: ticks due meanwhile are dropped, never nested."""
    program.wait_for(lambda: server.requests >= 4, START_WAIT, "four requests")
    check(server.most_open == 1, f"{server.most_open} requests at once: a nested pass", program)
    # Each pass writes its two lines in order; a nested one would interleave.
    lines = [l.split(" ")[1] for l in program.trace()[2:] if l.startswith("caption")]
    check(lines[:6] == ["Label1", "Label2"] * 3, "passes interleave", program)
    running_until_esc(program, settle=0)


def case_other_keys(program, server):
    """Keys other than Esc, with or without modifiers, do nothing."""
    program.wait_for(lambda: any(l.startswith("caption Label2 2") for l in program.trace()),
                     START_WAIT, "a computer line")
    program.wait_for(program.window_id, 5, "the panel's X window")
    for key in ("a", "Return", "shift+a", "ctrl+c", "alt+F4", "F10", "space"):
        program.press(key)
    time.sleep(1.5)
    check(program.proc.poll() is None, "a key other than Esc ended the program", program)
    running_until_esc(program, settle=0)


def screenshot():
    """The root window as rows of (r, g, b)."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                          capture_output=True, check=True).stdout
    # P6 header: magic, width, height, maxval, each ended by whitespace.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def window_geometry(program):
    """The panel's X window as (left, top, width, height)."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", program.window_id()],
                         capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=") for line in out.split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def check_pixels(program, dpi):
    """The panel at `dpi`: its size and corner in twips, yellow, red frame, text."""
    program.wait_for(lambda: sum(l.startswith("caption Label2 2") for l in program.trace()) >= 1,
                     START_WAIT, "a computer line")
    program.wait_for(program.window_id, 5, "the panel's X window")
    time.sleep(1.5)

    def px(twips):
        return int(twips * dpi / 1440 + 0.5)

    left, top, width, height = window_geometry(program)
    shot = screenshot()
    problems = []
    # panel/layout.h: 3735 x 1215 twips, 30 from the right edge of the
    # screen and 510 from the bottom (249 x 81, 2 and 34 pixels at 96 dpi).
    for what, got, want in (("width", width, px(3735)), ("height", height, px(1215)),
                            ("right inset", SCREEN_W - left - width, px(30)),
                            ("bottom inset", SCREEN_H - top - height, px(510))):
        if abs(got - want) > 1:
            problems.append(f"{what} {got} px, want {want}")
    right, bottom = left + width - 1, top + height - 1
    yellow, red = (255, 255, 192), (255, 0, 0)

    def expect(x, y, colour, what):
        if shot[y][x] != colour:
            problems.append(f"{what} at ({x},{y}) is {shot[y][x]}, want {colour}")

    for x, y, what in ((left - 1, top + height // 2, "left of the panel"),
                       (right + 1, top + height // 2, "right of the panel"),
                       (left + width // 2, top - 1, "above the panel"),
                       (left + width // 2, bottom + 1, "below the panel")):
        if shot[y][x] in (yellow, red):
            problems.append(f"{what} ({x},{y}) is panel-coloured: {shot[y][x]}")
    header = top + px(375) - 1  # Shape2's bottom edge
    for x, y, what in ((left, top + px(700), "frame left"), (right, top + px(700), "frame right"),
                       (left + px(900), top, "frame top"), (left + px(900), bottom, "frame bottom"),
                       (left + px(900), header, "header box bottom")):
        expect(x, y, red, what)
    for x, y, what in ((left + 1, top + px(700), "inside the frame"),
                       (left + px(900), header + 2, "below the header box"),
                       (right - 1, bottom - 1, "inside the bottom-right corner")):
        expect(x, y, yellow, what)

    # Text is anti-aliased: count pixels that lean clearly towards its colour.
    def bluish(p):
        return p[2] > 150 and p[0] < p[2] - 60 and p[1] < p[2] - 60

    def reddish(p):
        return p[0] > 150 and p[1] < p[0] - 60 and p[2] < p[0] - 60

    def count(kind, x0, y0, x1, y1):  # twips, within the panel
        return sum(kind(shot[y][x]) for y in range(top + px(y0), top + px(y1))
                   for x in range(left + px(x0), left + px(x1)))

    # The label areas of panel/layout.h, in twips.
    for what, kind, box in (("credit text", reddish, (30, 120, 3705, 300)),
                            ("网络时间：", bluish, (240, 600, 1200, 840)),
                            ("电脑时间：", bluish, (240, 840, 1200, 1080)),
                            ("network line", bluish, (1200, 600, 3720, 855)),
                            ("computer line", bluish, (1200, 840, 3720, 1095))):
        if count(kind, *box) < 20:
            problems.append(f"no {what} drawn")
    # Between the header box and the two lines nothing is drawn.
    gap = (30, 400, 3705, 585)
    if count(bluish, *gap) or count(reddish, *gap):
        problems.append("stray drawing between the header and the lines")
    if problems:
        fail("; ".join(problems), program)
    running_until_esc(program, settle=0)


def case_pixels(program, server):
    check_pixels(program, 96)


def case_pixels_144(program, server):
    check_pixels(program, 144)


CASES = {
    "agree": ("agree", case_agree),
    "redirect": ("redirect", case_agree),
    "utf8": ("utf8", case_agree),
    "hour": ("hour", case_hour),
    "zero": ("zero", case_zero),
    "no-server": (None, case_no_page),
    "status500": ("status500", case_no_page),
    "hold": ("hold", case_hold),
    "other-keys": ("hour", case_other_keys),
    "slow": ("slow", case_slow),
    "pixels": ("pixels", case_pixels),
    "pixels-144dpi": ("pixels", case_pixels_144),
}
# Cases that run with another screen DPI in the prefix's registry.
CASE_DPI = {"pixels-144dpi": 144}


def start_hostile_server(path):
    """The native hostile servers (hostile_server_main.cpp): the process and
    its control port."""
    proc = subprocess.Popen([path], stdout=subprocess.PIPE, text=True)
    word, port = proc.stdout.readline().split()
    assert word == "CONTROL", word
    return proc, port


def run_gtest(args):
    """Runs a Windows test program (--exe) with the test server up, and the
    hostile servers when --hostile-server names them."""
    server = start_page_server("gtest")
    env = dict(os.environ, TAMREL_TEST_PAGE_SERVER="http://127.0.0.1:8000")
    hostile = None
    if args.hostile_server:
        hostile, port = start_hostile_server(args.hostile_server)
        env["TAMREL_HOSTILE_CONTROL"] = port
    try:
        return subprocess.call([args.wine_run, args.prefix, args.exe], env=env)
    finally:
        server.held.set()
        if hostile:
            hostile.kill()
            hostile.wait()


def overlay_prefix(prefix, scratch):
    """Keeps every change to the Wine prefix inside this sandbox."""
    upper, work = os.path.join(scratch, "upper"), os.path.join(scratch, "work")
    os.makedirs(upper)
    os.makedirs(work)
    return subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                           f"lowerdir={prefix},upperdir={upper},workdir={work}", prefix],
                          stderr=subprocess.DEVNULL).returncode == 0


def private_wine_server(prefix):
    """A Wine server of the sandbox's own: one from outside would see
    processes of another pid namespace. Upstream Wine keeps its socket under
    /tmp/.wine-UID, Debian's under the /tmp directory that the prefix's
    file "wineserver" names."""
    dirs = [f"/tmp/.wine-{os.getuid()}"]
    try:
        with open(os.path.join(prefix, "wineserver")) as named:
            name = named.read().strip()
        if name and "/" not in name and name not in (".", ".."):
            dirs.append(os.path.join("/tmp", name))
    except FileNotFoundError:
        pass
    for path in dirs:
        private_dir(path, 0o700)


def use_dpi(args, dpi):
    for key in (r"HKCU\Control Panel\Desktop",
                r"HKCC\Software\Fonts"):
        subprocess.run([args.wine_run, args.prefix, "reg", "add", key, "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=args.prefix))


def run_case(args, scratch):
    overlaid = overlay_prefix(args.prefix, scratch)
    if args.case in CASE_DPI:
        if not overlaid:
            print("SKIP: no overlay file system here to change the prefix's DPI safely")
            return 77
        use_dpi(args, CASE_DPI[args.case])
    if args.case == "gtest":
        return run_gtest(args)
    mode, case = CASES[args.case]
    server = start_page_server(mode) if mode else None
    program = Program(args, scratch)
    try:
        case(program, server)
    finally:
        program.stop()
        if server:
            server.held.set()
    print("PASS:", args.case)
    return 0


def run_inside(args):
    scratch = tempfile.mkdtemp(prefix="tamrel-e2e-")
    set_up_inside(urllib.parse.urlsplit(args.url).hostname, scratch)
    xvfb, own_wine_server = None, False
    try:
        xvfb = start_xvfb(scratch)
        subprocess.run([args.wine_run, args.prefix, "--init"], check=True)
        private_wine_server(args.prefix)
        own_wine_server = True
        return run_case(args, scratch)
    finally:
        # Before its directory is covered, "wineserver -k" would reach the
        # server of Wine programs running outside, such as the unit tests.
        if own_wine_server:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=args.prefix),
                           stderr=subprocess.DEVNULL)
        # The overlay's upper layer lives in the scratch directory.
        subprocess.run(["umount", "-l", args.prefix], stderr=subprocess.DEVNULL)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--hostile-server")
    parser.add_argument("case", choices=sorted(CASES) + ["gtest"])
    args = parser.parse_args()
    if not args.inside:
        return enter_sandbox(sys.argv[1:])
    return run_inside(args)


if __name__ == "__main__":
    sys.exit(main())
