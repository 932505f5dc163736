#!/usr/bin/python3
"""Prints the WCAG 2.2 contrast ratios of the boot page's texts on their
backgrounds: the body's gradient, and the photograph under its overlay at
1280x860 (the lightest and darkest pixel of the centred text column).
Colours are the stylesheet's; prints figures, never fails.

Usage: bench/boot/contrast.py [bootstrap/interchange.webp]   (needs ImageMagick)
"""
import subprocess
import sys

NAVY_950, NAVY_900 = (7, 20, 43), (10, 31, 61)
WHITE, ACTION = (255, 255, 255), (0, 102, 255)
MUTED_ALPHA = 0.78
# The overlay's opacity of navy-950 from the left edge to the right one.
OVERLAY = (0.9, 0.58)
WIDTH, HEIGHT = 1280, 860
# The text column: the main block is 420 px wide, centred.
COLUMN = (430, 850, 300, 560)


def linear(channel):
    channel /= 255
    return channel / 12.92 if channel <= 0.04045 else ((channel + 0.055) / 1.055) ** 2.4


def luminance(rgb):
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def over(top, alpha, below):
    return tuple(alpha * t + (1 - alpha) * b for t, b in zip(top, below))


def photo_extremes(photo):
    """The lightest and darkest colour of the text column, photograph and overlay."""
    data = subprocess.run(["convert", photo, "-resize", "%dx%d^" % (WIDTH, HEIGHT), "-gravity",
                           "center", "-extent", "%dx%d" % (WIDTH, HEIGHT), "rgb:-"],
                          capture_output=True, check=True).stdout
    colours = []
    x0, x1, y0, y1 = COLUMN
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            i = (y * WIDTH + x) * 3
            alpha = OVERLAY[0] + (OVERLAY[1] - OVERLAY[0]) * x / (WIDTH - 1)
            colours.append(over(NAVY_950, alpha, tuple(data[i:i + 3])))
    return max(colours, key=luminance), min(colours, key=luminance)


def main():
    photo = sys.argv[1] if len(sys.argv) > 1 else "bootstrap/interchange.webp"
    lightest, darkest = photo_extremes(photo)
    print("%-44s %8s %8s" % ("background", "white", "muted"))
    for name, background in [("gradient, navy-900 (top)", NAVY_900),
                             ("gradient, navy-950 (bottom)", NAVY_950),
                             ("photograph, lightest in the text column", lightest),
                             ("photograph, darkest in the text column", darkest)]:
        muted = over(WHITE, MUTED_ALPHA, background)
        print("%-44s %7.2f:1 %7.2f:1" % (name, ratio(WHITE, background),
                                         ratio(muted, background)))
    print("button text, white on action blue: %.2f:1" % ratio(WHITE, ACTION))
    print("button edge, action blue on the lightest background: %.2f:1"
          % ratio(ACTION, lightest))
    print("focus ring, white on the lightest background: %.2f:1" % ratio(WHITE, lightest))


if __name__ == "__main__":
    main()
