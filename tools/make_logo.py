#!/usr/bin/env python3
"""Draws the boot page logo, bootstrap/logo-white.svg.

The lettering is geometric outlines rather than text so that the logo looks
the same whatever fonts the machine has. Every shape is a polygon whose
corners are softened with quadratic curves.
"""
import math
import pathlib

STROKE = 3.6
TOP, BOTTOM, MIDDLE = 6.0, 24.0, 15.0
WIDTH = 18.0


def fmt(value):
    return ("%.2f" % value).rstrip("0").rstrip(".")


def rounded(points, radius):
    """An SVG subpath through the points with each corner rounded."""
    corners = []
    for i, corner in enumerate(points):
        before, after = points[i - 1], points[(i + 1) % len(points)]

        def toward(a, b):
            length = math.dist(a, b)
            k = min(radius, length / 2) / length
            return (a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k)

        corners.append((toward(corner, before), corner, toward(corner, after)))
    path = "M%s %s" % (fmt(corners[0][0][0]), fmt(corners[0][0][1]))
    for i, (start, corner, end) in enumerate(corners):
        if i:
            path += "L%s %s" % (fmt(start[0]), fmt(start[1]))
        path += "Q%s %s %s %s" % (fmt(corner[0]), fmt(corner[1]), fmt(end[0]), fmt(end[1]))
    return path + "Z"


def letter_o(x):
    t, w = STROKE, WIDTH
    outer = rounded([(x, TOP), (x + w, TOP), (x + w, BOTTOM), (x, BOTTOM)], 5)
    counter = rounded(
        [(x + t, TOP + t), (x + t, BOTTOM - t), (x + w - t, BOTTOM - t), (x + w - t, TOP + t)], 1.6
    )
    return outer + counter


def letter_s(x):
    t, w, m = STROKE, WIDTH, MIDDLE
    return rounded(
        [
            (x, TOP), (x + w, TOP), (x + w, TOP + t), (x + t, TOP + t), (x + t, m - t / 2),
            (x + w, m - t / 2), (x + w, BOTTOM), (x, BOTTOM), (x, BOTTOM - t),
            (x + w - t, BOTTOM - t), (x + w - t, m + t / 2), (x, m + t / 2),
        ],
        2.2,
    )


def letter_t(x):
    t, w = STROKE, WIDTH
    c = x + w / 2
    return rounded(
        [
            (x, TOP), (x + w, TOP), (x + w, TOP + t), (c + t / 2, TOP + t), (c + t / 2, BOTTOM),
            (c - t / 2, BOTTOM), (c - t / 2, TOP + t), (x, TOP + t),
        ],
        1.2,
    )


def letter_r(x):
    t, w, m = STROKE, WIDTH, MIDDLE
    outline = rounded(
        [
            (x, TOP), (x + w, TOP), (x + w, m + t / 2), (x + 12.4, m + t / 2), (x + 18, BOTTOM),
            (x + 13.6, BOTTOM), (x + 8, m + t / 2), (x + t, m + t / 2), (x + t, BOTTOM),
            (x, BOTTOM),
        ],
        1.4,
    )
    bowl = rounded(
        [(x + t, TOP + t), (x + t, m - t / 2), (x + w - t, m - t / 2), (x + w - t, TOP + t)], 1.0
    )
    return outline + bowl


def letter_e(x):
    t, w, m = STROKE, WIDTH, MIDDLE
    return rounded(
        [
            (x, TOP), (x + w, TOP), (x + w, TOP + t), (x + t, TOP + t), (x + t, m - t / 2),
            (x + w - 2, m - t / 2), (x + w - 2, m + t / 2), (x + t, m + t / 2),
            (x + t, BOTTOM - t), (x + w, BOTTOM - t), (x + w, BOTTOM), (x, BOTTOM),
        ],
        1.2,
    )


def letter_l(x):
    t, w = STROKE, WIDTH
    return rounded(
        [(x, TOP), (x + t, TOP), (x + t, BOTTOM - t), (x + w - 1, BOTTOM - t), (x + w - 1, BOTTOM),
         (x, BOTTOM)],
        1.2,
    )


def main():
    letters = [letter_o, letter_s, letter_t, letter_r, letter_e, letter_l]
    word = "".join(draw(40 + i * 23.5) for i, draw in enumerate(letters))
    # The mark: a slanted wing, a tail and a round head.
    wing = rounded([(1, 28), (9, 28), (21, 4), (13, 4)], 1.2)
    tail = rounded([(11.5, 28), (24, 28), (28, 14)], 1.2)
    svg = f"""<svg xmlns="http://www.w3.org/2000/svg" width="175" height="30" viewBox="0 0 175 30">
  <title>Ostrel</title>
  <defs>
    <clipPath id="frame">
      <rect width="175" height="30"/>
    </clipPath>
  </defs>
  <g clip-path="url(#frame)" fill="#fff" fill-rule="evenodd">
    <path d="{wing}"/>
    <path d="{tail}"/>
    <circle cx="27.5" cy="6.5" r="3.8"/>
    <path d="{word}"/>
  </g>
</svg>
"""
    target = pathlib.Path(__file__).resolve().parent.parent / "bootstrap" / "logo-white.svg"
    target.write_text(svg)


if __name__ == "__main__":
    main()
