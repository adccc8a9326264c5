#!/usr/bin/env python3
"""The real `tamrel` on desktops with one Chinese font family each, at
several scales: both lines and the header must show whole, and the window
must be sized and placed by the layout table at the screen's scale.

Meant to run inside tests/harness/sandbox.py like panel_e2e.py, and starts the
program as it does (tests/harness/linux_panel.py). Each run makes a
fontconfig configuration that lists only the row's font files and DejaVu.

    fonts_e2e.py ROW --dpi N [--qt-scale F] [--screen-scale F]
                 --tamrel PATH --probe PATH
                 [--port N] [--shot PNG]
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from checks import CaseFailed, check, run_case, wait_until  # noqa: E402
from display import Xvfb, screenshot  # noqa: E402
from linux_panel import (LAYOUT, SCREEN_H, SCREEN_W, Panel, arguments, in_zone,  # noqa: E402
                         save_panel, serve)

# Row: the Debian package and the start of its font files' names.
ROWS = {
    "noto_sans": ("fonts-noto-cjk", "NotoSansCJK-"),
    "noto_serif": ("fonts-noto-cjk", "NotoSerifCJK-"),
    "wqy_microhei": ("fonts-wqy-microhei", "wqy-microhei"),
    "wqy_zenhei": ("fonts-wqy-zenhei", "wqy-zenhei"),
    "uming": ("fonts-arphic-uming", "uming"),
    "ukai": ("fonts-arphic-ukai", "ukai"),
    "droid": ("fonts-droid-fallback", "DroidSansFallback"),
}
LATIN = ("fonts-dejavu-core", "DejaVu")

# The layout table, in twips, as the program reads it.
_LINES = (LAYOUT.controls["Label1"], LAYOUT.controls["Label2"])
PANEL = (LAYOUT.width, LAYOUT.height)
INSETS = (LAYOUT.right_inset, LAYOUT.bottom_inset)
LINE_LEFT, LINE_TOPS, LINE_HEIGHT = _LINES[0].left, tuple(c.top for c in _LINES), _LINES[0].height
HEADER_HEIGHT = LAYOUT.controls["Shape2"].height

# Pages whose date the network line shows as written: first one so short
# that its line ends far inside the label, as the reference for the glyphs
# at a line's end, then the longest realistic one, zero-padded. The page's
# time stays put; the computer's date is the longest the panel writes.
REFERENCE_DATE = "2026年日"
LONGEST_PAGE_DATE = "2026年06月08日"
PAGE_TIME = (20, 8, 8)
COMPUTER_DATE = (2026, 12, 28)


def font_files(package, prefix):
    listed = subprocess.run(["dpkg", "-L", package], check=True, capture_output=True,
                            text=True).stdout.split()
    files = [p for p in listed if os.path.basename(p).startswith(prefix)
             and p.endswith((".ttf", ".ttc", ".otf")) and os.path.isfile(p)]
    check(files, f"no font files of {package} starting {prefix}")
    return files


def font_config(workdir, row):
    """A configuration that knows only the row's files and DejaVu, with no
    rules of its own, as a desktop that installed just these fonts."""
    folder = os.path.join(workdir, "fonts")
    os.makedirs(folder)
    for path in font_files(*ROWS[row]) + font_files(*LATIN):
        os.symlink(path, os.path.join(folder, os.path.basename(path)))
    conf = os.path.join(workdir, "fonts.conf")
    with open(conf, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                f"<fontconfig><dir>{folder}</dir>"
                f"<cachedir>{os.path.join(workdir, 'cache')}</cachedir></fontconfig>\n")
    return conf


def set_xft_dpi(display, dpi):
    """What xrdb does with `Xft.dpi: N`: the resource on the root window."""
    subprocess.run(["xprop", "-display", display, "-root", "-f", "RESOURCE_MANAGER", "8s",
                    "-set", "RESOURCE_MANAGER", f"Xft.dpi:\t{dpi}\n"], check=True, timeout=20)


def device(twips, dpi):
    """Twips at `dpi`, rounded as the Windows panel rounds them."""
    return math.floor(twips * dpi / 1440 + 0.5)


def page(date_text, time_of_day):
    hour, minute, second = time_of_day
    return ("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=gb2312\"></head><body><script>\n"
            f"var hrs = {hour:02d};\nvar min = {minute:02d};\nvar sec = {second:02d};\n"
            f"</script><p>{date_text} 北京时间</p></body></html>\n").encode("gbk")


class Screen:
    """One screenshot, read as ink masks."""

    def __init__(self, display):
        self.pixel = screenshot(display, SCREEN_W, SCREEN_H)

    def blue(self, x, y):
        r, g, b = self.pixel(x, y)
        return b > 160 and r < 150 and g < 150

    def red(self, x, y):
        r, g, b = self.pixel(x, y)
        return r > 160 and g < 150 and b < 150

    def ink(self, looks, left, top, right, bottom):
        """The inked (x, y) in [left, right) x [top, bottom)."""
        return {(x, y) for x in range(left, right) for y in range(top, bottom) if looks(x, y)}


def line_ink(screen, box):
    left, top, right, bottom = box
    ink = screen.ink(screen.blue, left, top, right, bottom)
    check(ink, f"no text in the line at {box}")
    return ink


def tail(ink, width, top):
    """The last `width` columns of a line's ink, relative to its end and the
    label's top."""
    end = max(x for x, _ in ink)
    return {(end - x, y - top) for x, y in ink if end - x < width}


def near(ink):
    return {(x + dx, y + dy) for x, y in ink for dx in (-1, 0, 1) for dy in (-1, 0, 1)}


def tails_match(a, b):
    """The share of ink in either tail with none within a pixel in the
    other: antialiasing differs where glyphs stand at other fractions of a
    pixel, a different glyph differs everywhere."""
    best = 1.0
    for shift in (-1, 0, 1):
        moved = {(x + shift, y) for x, y in b}
        stray = len(a - near(moved)) + len(moved - near(a))
        best = min(best, stray / max(1, len(a) + len(moved)))
    return best


class Geometry:
    def __init__(self, dpi, origin):
        self.dpi, (self.x0, self.y0) = dpi, origin

    def px(self, twips):
        return device(twips, self.dpi)

    def label_top(self, index):
        return self.y0 + self.px(LINE_TOPS[index])

    def line_box(self, index):
        """Rows where a line's ink may be, without the other line's: the
        labels' boxes touch."""
        top = self.y0 + self.px(LINE_TOPS[0]) - self.px(60) if index == 0 else \
            self.y0 + self.px(LINE_TOPS[1])
        bottom = self.y0 + self.px(LINE_TOPS[1]) if index == 0 else \
            self.y0 + self.px(LINE_TOPS[1] + LINE_HEIGHT + 45)
        return (self.x0 + self.px(LINE_LEFT), top, self.x0 + self.px(PANEL[0]), bottom)


def check_window(panel, dpi):
    x, y, *size = panel.geometry()
    size = tuple(size)
    want = (device(PANEL[0], dpi), device(PANEL[1], dpi))
    check(all(abs(a - b) <= 1 for a, b in zip(size, want)), f"size {size}, not {want}")
    want_at = (SCREEN_W - want[0] - device(INSETS[0], dpi),
               SCREEN_H - want[1] - device(INSETS[1], dpi))
    check(abs(x - want_at[0]) <= 1 and abs(y - want_at[1]) <= 1,
          f"placed at {(x, y)}, not {want_at}")
    return (x, y), size


def frame_inside(screen, x0, width, y):
    """The last column left of the panel's red frame on row `y`."""
    x = x0 + width - 1
    while x > x0 and screen.red(x, y):
        x -= 1
    return x


def wait_for_line(panel, text, timeout=15):
    """Until the network line reads `text` and has been painted: the next
    pass writes it again only once the window has been back to its events,
    paints among them."""
    check(wait_until(lambda: panel.last("Label1") == text, timeout),
          f"the network line never read {text!r} (last {panel.last('Label1')!r})")
    written = len(panel.captions("Label1"))
    check(wait_until(lambda: len(panel.captions("Label1")) > written, 10),
          "no pass came after the line")


def settled(look, timeout=5):
    """`look()`, tried again until it passes or `timeout` is over: the X
    server may show a paint a moment after it was sent."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return look()
        except CaseFailed:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def reference_line(screen, geometry, size):
    box = geometry.line_box(0)
    ink = line_ink(screen, box)
    height = max(y for _, y in ink) - min(y for _, y in ink) + 1
    room = frame_inside(screen, geometry.x0, size[0], (box[1] + box[3]) // 2) - max(ink)[0]
    check(room > height, f"the short reference line ends only {room} px before the frame")
    return ink


def check_lines_whole(screen, geometry, size, reference):
    """Neither line reaches the frame, and each ends in the same 秒 as the
    reference line, which is two glyphs shorter than either."""
    height = max(y for _, y in reference) - min(y for _, y in reference) + 1
    width = max(2, math.ceil(height * 0.6))  # inside 秒, past the digit before it
    want = tail(reference, width, geometry.label_top(0))
    for index, name in enumerate(("Label1", "Label2")):
        box = geometry.line_box(index)
        ink = line_ink(screen, box)
        end = max(x for x, _ in ink)
        check(end > max(reference)[0] + height, f"{name} is no longer than the reference")
        inside = frame_inside(screen, geometry.x0, size[0], (box[1] + box[3]) // 2)
        check(end < inside, f"{name}: ink at x={end} touches the label's edge ({inside})")
        mismatch = tails_match(want, tail(ink, width, geometry.label_top(index)))
        check(mismatch < 0.1, f"{name}: the line does not end in a whole 秒 "
              f"({mismatch:.0%} of its last {width} columns differ)")
        print(f"  {name}: ends {inside - end} px before the frame, 秒 {mismatch:.0%} off")


def check_header_whole(screen, geometry, size):
    """The credit's ink keeps a clear row from the header box's borders, and
    no row of it is cut flat: its top and bottom rows are sparse."""
    x0, y0 = geometry.x0, geometry.y0
    left, right = x0 + 3, x0 + size[0] - 3
    rows = {}
    for _, y in screen.ink(screen.red, left, y0, right, y0 + geometry.px(HEADER_HEIGHT) + 2):
        rows[y] = rows.get(y, 0) + 1
    borders = sorted(y for y, n in rows.items() if n == right - left)
    check(borders, "no header box")
    top_border = max(y for y in borders if y < y0 + geometry.px(HEADER_HEIGHT) // 2)
    bottom_border = min(y for y in borders if y > top_border + 1)
    text = {y: n for y, n in rows.items() if top_border < y < bottom_border}
    check(text, "no header text")
    top, bottom = min(text), max(text)
    check(top > top_border + 1, f"header text touches the box's top border (row {top - y0})")
    check(bottom < bottom_border - 1,
          f"header text touches the box's bottom border (row {bottom - y0})")
    densest = max(text.values())
    for y in (top, bottom):
        check(text[y] < 0.6 * densest,
              f"header text cut flat at row {y - y0} ({text[y]} of {densest} pixels)")
    print(f"  header ink rows {top - y0}-{bottom - y0} between borders at "
          f"{top_border - y0} and {bottom_border - y0}")


def run(args, display, workdir):
    if args.dpi != 96:
        set_xft_dpi(display, args.dpi)
    dpi = args.dpi * args.qt_scale * args.screen_scale
    env = {"FONTCONFIG_FILE": font_config(workdir, args.row)}
    if args.qt_scale != 1:
        env["QT_SCALE_FACTOR"] = str(args.qt_scale)
    if args.screen_scale != 1:
        env["QT_SCREEN_SCALE_FACTORS"] = str(args.screen_scale)
    now = time.time()
    t = time.localtime(now)
    computer = time.mktime(COMPUTER_DATE + (t.tm_hour, t.tm_min, t.tm_sec, 0, 0, -1))
    state = {"date": REFERENCE_DATE}
    server = serve(args, lambda when: page(state["date"], PAGE_TIME))
    panel = Panel(args, display, offset=int(computer - now), env_changes=env)
    try:
        origin, size = check_window(panel, dpi)
        geometry = Geometry(dpi, origin)
        hh, mm, ss = PAGE_TIME
        clock = f"{hh:02d}时{mm:02d}分{ss:02d}秒"
        wait_for_line(panel, f"{REFERENCE_DATE} {clock}")
        reference = settled(lambda: reference_line(Screen(display), geometry, size))
        state["date"] = LONGEST_PAGE_DATE
        wait_for_line(panel, f"{LONGEST_PAGE_DATE} {clock}")
        check(panel.last("Label2").startswith("2026年12月28日 "),
              f"computer line {panel.last('Label2')!r}")
        if args.shot:
            save_panel(display, (*origin, *size), args.shot)

        def look():
            screen = Screen(display)
            check_lines_whole(screen, geometry, size, reference)
            check_header_whole(screen, geometry, size)
        settled(look)
    finally:
        panel.kill()
        server.close()


def main():
    parser = arguments()
    parser.add_argument("row", choices=sorted(ROWS))
    parser.add_argument("--dpi", type=int, default=96, help="the desktop's Xft.dpi")
    parser.add_argument("--qt-scale", type=float, default=1, help="QT_SCALE_FACTOR")
    parser.add_argument("--screen-scale", type=float, default=1,
                        help="QT_SCREEN_SCALE_FACTORS for the one screen")
    parser.add_argument("--shot", help="also save the panel's picture here")
    args = parser.parse_args()
    in_zone()
    name = f"{args.row} at {args.dpi} dpi, Qt scales {args.qt_scale:g} and {args.screen_scale:g}"
    workdir = tempfile.mkdtemp(prefix="tamrel-fonts-")
    xvfb = Xvfb(SCREEN_W, SCREEN_H)
    try:
        return run_case(name, lambda: run(args, xvfb.display, workdir))
    finally:
        xvfb.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
