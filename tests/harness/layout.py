"""The panel's layout, read from panel/layout.h: the one source that the
program and the tests share. Geometry is in twips (1/1440 inch)."""

import dataclasses
import os
import re

LAYOUT_H = os.path.join(os.path.dirname(__file__), "..", "..", "panel", "layout.h")
TWIPS_PER_INCH = 1440


@dataclasses.dataclass(frozen=True)
class Control:
    name: str
    kind: str  # "Shape" or "Label"
    left: int
    top: int
    width: int  # 0 x 0: sized to its text
    height: int
    color: tuple


@dataclasses.dataclass(frozen=True)
class Layout:
    width: int
    height: int
    right_inset: int
    bottom_inset: int
    background: tuple
    start_network_line: str
    controls: dict

    def px(self, twips, dpi=96):
        """Twips as device pixels at `dpi`, rounded as the panels round."""
        return int(twips * dpi / TWIPS_PER_INCH + 0.5)

    def size(self, dpi=96):
        return self.px(self.width, dpi), self.px(self.height, dpi)

    def origin(self, screen_w, screen_h, dpi=96):
        """Where the panel's top-left stands on a screen of that size."""
        w, h = self.size(dpi)
        return (screen_w - w - self.px(self.right_inset, dpi),
                screen_h - h - self.px(self.bottom_inset, dpi))


def _int(text, name):
    match = re.search(rf"\b{name}\s*=\s*(\d+)\s*;", text)
    if not match:
        raise ValueError(f"{name} not found in layout.h")
    return int(match.group(1))


def _colors(text):
    return {m.group(1): tuple(int(v) for v in m.group(2, 3, 4)) for m in re.finditer(
        r"constexpr\s+Rgb\s+(k\w+)\s*\{\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\}", text)}


def load(path=LAYOUT_H):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    colors = _colors(text)
    controls = {}
    for m in re.finditer(r'\{\s*"(\w+)"\s*,\s*Kind::(\w+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,'
                         r'\s*(\d+)\s*,\s*(\d+)\s*,\s*(k\w+)', text):
        name, kind = m.group(1), m.group(2)
        left, top, width, height = (int(v) for v in m.group(3, 4, 5, 6))
        controls[name] = Control(name, kind, left, top, width, height, colors[m.group(7)])
    start = re.search(r'kStartNetworkLine\s*=\s*u"([^"]*)"', text)
    if not controls or not start:
        raise ValueError("layout.h: no controls or no start text found")
    return Layout(_int(text, "kPanelWidth"), _int(text, "kPanelHeight"),
                  _int(text, "kRightInset"), _int(text, "kBottomInset"),
                  colors["kBackground"], start.group(1), controls)
