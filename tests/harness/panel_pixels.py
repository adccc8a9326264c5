"""What a screenshot of the panel must show, derived from the layout: its
size and corner, the red frame and header box, yellow inside, and text in
each label's area."""


def _bluish(p):
    return p[2] > 150 and p[0] < p[2] - 60 and p[1] < p[2] - 60


def _reddish(p):
    return p[0] > 150 and p[1] < p[0] - 60 and p[2] < p[0] - 60


def geometry_problems(layout, geometry, screen, dpi):
    """`geometry` (left, top, width, height) of the window, `screen` (w, h)."""
    left, top, width, height = geometry
    want_w, want_h = layout.size(dpi)
    problems = []
    for what, got, want in (("width", width, want_w), ("height", height, want_h),
                            ("right inset", screen[0] - left - width,
                             layout.px(layout.right_inset, dpi)),
                            ("bottom inset", screen[1] - top - height,
                             layout.px(layout.bottom_inset, dpi))):
        if abs(got - want) > 1:
            problems.append(f"{what} {got} px, want {want}")
    return problems


def _label_areas(layout):
    """Each label's area in twips (x0, y0, x1, y1), and the colour of its ink."""
    c = layout.controls
    line_left = c["Label1"].left
    areas = {}
    for name, control in c.items():
        if control.kind != "Label":
            continue
        ink = _reddish if control.color[0] > control.color[2] else _bluish
        right = control.left + control.width if control.width else line_left
        # Lines reach to the frame; a label's box may grow about its middle.
        if name in ("Label1", "Label2"):
            right = layout.width - 15
        areas[name] = ((control.left, control.top, right, control.top + 255), ink)
    return areas


def pixel_problems(layout, pixel, geometry, dpi):
    """`pixel(x, y)` -> (r, g, b) on the screen."""
    left, top, width, height = geometry
    px = lambda twips: layout.px(twips, dpi)  # noqa: E731
    right, bottom = left + width - 1, top + height - 1
    red, yellow = (255, 0, 0), layout.background
    problems = []

    def expect(x, y, colour, what):
        if pixel(x, y) != colour:
            problems.append(f"{what} at ({x},{y}) is {pixel(x, y)}, want {colour}")

    for x, y, what in ((left - 1, top + height // 2, "left of the panel"),
                       (right + 1, top + height // 2, "right of the panel"),
                       (left + width // 2, top - 1, "above the panel"),
                       (left + width // 2, bottom + 1, "below the panel")):
        if pixel(x, y) in (yellow, red):
            problems.append(f"{what} ({x},{y}) is panel-coloured: {pixel(x, y)}")
    header = top + px(layout.controls["Shape2"].height) - 1  # the header box's bottom edge
    for x, y, what in ((left, top + px(700), "frame left"), (right, top + px(700), "frame right"),
                       (left + px(900), top, "frame top"), (left + px(900), bottom, "frame bottom"),
                       (left + px(900), header, "header box bottom")):
        expect(x, y, red, what)
    for x, y, what in ((left + 1, top + px(700), "inside the frame"),
                       (left + px(900), header + 2, "below the header box"),
                       (right - 1, bottom - 1, "inside the bottom-right corner")):
        expect(x, y, yellow, what)

    def count(kind, x0, y0, x1, y1):  # twips, within the panel
        return sum(kind(pixel(x, y)) for y in range(top + px(y0), top + px(y1))
                   for x in range(left + px(x0), left + px(x1)))

    for name, (box, ink) in _label_areas(layout).items():
        if count(ink, *box) < 20:
            problems.append(f"no text drawn in {name}")
    # Between the header box and the two lines nothing is drawn.
    first_line = min(layout.controls[n].top for n in ("Label1", "Label3"))
    gap = (30, layout.controls["Shape2"].height + 25, layout.width - 30, first_line - 15)
    if count(_bluish, *gap) or count(_reddish, *gap):
        problems.append("stray drawing between the header and the lines")
    return problems
