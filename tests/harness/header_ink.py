"""The header's ink rows in a screenshot of the panel: the credit line must
be whole, inside its box, and as tall as its face draws it. A box lower
than the face cuts the bottom of the glyphs, and the ink that is left is
shorter than the characters are."""

import panel_pixels


def ink_rows(layout, pixel, geometry, dpi):
    """The panel's rows, from the top, that hold red ink inside the header
    box (its border left out)."""
    left, top, width, _ = geometry
    bottom_border = layout.px(layout.controls["Shape2"].height, dpi) - 1
    return [y for y in range(1, bottom_border)
            if any(panel_pixels._reddish(pixel(left + x, top + y)) for x in range(2, width - 2))]


def header_problems(layout, pixel, geometry, dpi, points, least_em=0.85):
    """`points`: the credit face's size. Its Chinese characters ink nearly
    their whole em; `least_em` of it is the least a whole line shows."""
    rows = ink_rows(layout, pixel, geometry, dpi)
    if not rows:
        return ["no ink in the header"]
    bottom_border = layout.px(layout.controls["Shape2"].height, dpi) - 1
    problems = []
    em = points * dpi / 72
    if rows[-1] - rows[0] + 1 < least_em * em:
        problems.append(f"the header's ink is {rows[-1] - rows[0] + 1} rows (rows {rows[0]}-"
                        f"{rows[-1]}), less than {least_em} of its {em:.0f}-px face: cut off")
    if rows[0] < 2 or rows[-1] > bottom_border - 2:
        problems.append(f"the header's ink (rows {rows[0]}-{rows[-1]}) touches its box "
                        f"(border rows 0 and {bottom_border})")
    return problems
