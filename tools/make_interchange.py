#!/usr/bin/env python3
"""Renders the boot page background, bootstrap/interchange.webp.

A highway interchange at dusk: a sky graded from night blue to a warm
horizon, the glow of a distant city, curving ramps on pillars and the light
trails of cars, softened with blur and grain so that it reads as a long
exposure photograph behind the boot page's dark overlay.

The geometry is computed here (seeded, so every run gives the same picture)
and written as ImageMagick draw files; ImageMagick paints and composes the
layers and cwebp encodes the result. The quality is searched so that the
file lands near the size the page was designed for.

Usage: make_interchange.py [--out FILE] [--keep DIR]
"""
import argparse
import math
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 1672, 941
HORIZON = 430
VANISH_X = 980
TARGET_BYTES = 180_000
SEED = 1672941


def magick():
    # Prefer Debian's ImageMagick 6 binary by its own path.
    for name in ("/usr/bin/convert-im6.q16", "/usr/bin/convert", "convert"):
        found = shutil.which(name)
        if found:
            return found
    sys.exit("ImageMagick's convert is needed")


def run(*args):
    subprocess.run([str(a) for a in args], check=True)


def depth(y):
    """Perspective scale of something standing on the ground at height y."""
    return max(0.02, (y - HORIZON) / (HEIGHT - HORIZON))


def bezier(p0, p1, p2, p3, steps=160):
    points = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        x = u**3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t**3 * p3[0]
        y = u**3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t**3 * p3[1]
        points.append((x, y))
    return points


def normals(points):
    result = []
    for i in range(len(points)):
        a = points[max(i - 1, 0)]
        b = points[min(i + 1, len(points) - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy) or 1.0
        result.append((-dy / length, dx / length))
    return result


def ribbon(points, width_at, offset_at=lambda i, p: 0.0):
    """A polygon of varying width following the points."""
    left, right = [], []
    for i, ((x, y), (nx, ny)) in enumerate(zip(points, normals(points))):
        w = width_at(i, (x, y)) / 2
        o = offset_at(i, (x, y))
        left.append((x + nx * (o - w), y + ny * (o - w)))
        right.append((x + nx * (o + w), y + ny * (o + w)))
    return left + right[::-1]


def polygon(points):
    return "polygon " + " ".join("%.1f,%.1f" % p for p in points) + "\n"


class Ramp:
    """A road deck: a centre curve, its width and how high it stands."""

    def __init__(self, points, width, lift, lanes):
        self.points = points
        self.width = width  # deck width at the bottom edge of the picture
        self.lift = lift  # height above the ground, at the bottom edge
        self.lanes = lanes

    def width_at(self, i, p):
        return self.width * depth(p[1] + self.lift * depth(p[1]))


def ramps():
    return [
        # A far ramp crossing the view just below the skyline.
        Ramp(bezier((-80, 478), (420, 452), (1250, 446), (1760, 470)), 62, 40, 4),
        # The main highway, running from the bottom of the picture towards the city.
        Ramp(bezier((640, 980), (760, 700), (900, 520), (VANISH_X, HORIZON + 6)), 300, 0, 6),
        # A wide loop ramp sweeping up from the right over the highway.
        Ramp(bezier((1780, 900), (1250, 780), (700, 610), (-60, 560)), 170, 120, 4),
        # A flyover on tall pillars curving in from the left.
        Ramp(bezier((-100, 760), (500, 600), (1050, 500), (1760, 520)), 130, 260, 4),
    ]


def skyline(rng, mvg, far):
    """One row of the distant city: dark blocks with rows of lit windows.

    The far row is paler and lower, as haze would show it; the near row is
    darker and taller towards the middle of the view.
    """
    x = -10
    while x < WIDTH + 10:
        w = rng.uniform(10, 30) if far else rng.uniform(16, 48)
        centre = math.exp(-(((x - VANISH_X) / (700 if far else 420)) ** 2))
        h = (rng.uniform(10, 30) + centre * rng.uniform(10, 70)) if far else (
            rng.uniform(4, 26) + centre * rng.uniform(0, 130))
        top = HORIZON - h
        if far:
            mvg.append("fill rgb(%d,%d,%d)\n" % (rng.randint(52, 62), rng.randint(38, 46), 64))
        else:
            shade = rng.randint(12, 20)
            mvg.append("fill rgb(%d,%d,%d)\n" % (shade, shade + 3, shade + 12))
        mvg.append("rectangle %.1f,%.1f %.1f,%d\n" % (x, top, x + w, HORIZON + 6))
        lit = rng.uniform(0.05, 0.45)
        row = top + 3
        while row < HORIZON + 3:
            column = x + 2
            while column < x + w - 2:
                if rng.random() < lit:
                    warm = rng.random() < 0.75
                    colour = "rgba(255,200,128,%.2f)" if warm else "rgba(200,225,255,%.2f)"
                    mvg.append("fill " + colour % rng.uniform(0.25, 0.6 if far else 0.9) + "\n")
                    mvg.append("rectangle %.1f,%.1f %.1f,%.1f\n" % (
                        column, row, column + 1.4, row + 1.2))
                column += 3.2
            row += 3.6
        if not far and h > 70 and rng.random() < 0.5:
            mvg.append("fill rgba(255,60,50,0.9)\n")
            mvg.append("circle %.1f,%.1f %.1f,%.1f\n"
                       % (x + w / 2, top - 1, x + w / 2 + 1.3, top - 1))
        x += w + rng.uniform(-6, 2)


def ground_lights(rng, mvg):
    """The lights of the suburbs between the interchange and the city.

    Lamps follow a street grid seen in perspective: cross streets parallel
    to the horizon, closer together with distance, and avenues running to
    the vanishing point; a few scattered lights fill the blocks.
    """

    def lamp(x, y, strength):
        s = depth(y)
        r = 0.45 + 1.1 * s
        if rng.random() < 0.85:
            colour = "rgba(255,%d,%d,%.2f)" % (rng.randint(150, 200), rng.randint(70, 120),
                                               strength * rng.uniform(0.4, 1.0))
        else:
            colour = "rgba(210,230,255,%.2f)" % (strength * rng.uniform(0.4, 0.9))
        mvg.append("fill " + colour + "\n")
        mvg.append("circle %.1f,%.1f %.1f,%.1f\n" % (x, y, x + r, y))

    distance = 1.0
    while True:
        y = HORIZON + 3 + 420 / distance
        if y < HORIZON + 4:
            break
        if y < HEIGHT:
            step = 4 + 40 * depth(y)
            x = rng.uniform(0, step)
            while x < WIDTH:
                if rng.random() < 0.7:
                    lamp(x + rng.uniform(-1, 1), y + rng.uniform(-0.6, 0.6), 0.9)
                x += step * rng.uniform(0.7, 1.3)
        distance += rng.uniform(0.6, 1.6)
    for angle in range(-80, 81, 7):
        slope = math.tan(math.radians(angle + rng.uniform(-2, 2)))
        t = 0.02
        while t < 1:
            y = HORIZON + 3 + (HEIGHT - HORIZON) * t
            x = VANISH_X + slope * (y - HORIZON) * 3
            if -10 < x < WIDTH + 10 and rng.random() < 0.8:
                lamp(x, y, 0.8)
            t += 0.004 + 0.05 * t
    for _ in range(700):
        y = HORIZON + 4 + (HEIGHT - HORIZON) * rng.random() ** 2.5
        lamp(rng.uniform(-20, WIDTH + 20), y, 0.5)


def structures(rng, mvg):
    """Pillars and decks, far ones first so that near ones cover them."""
    for ramp in ramps():
        pts = ramp.points
        if ramp.lift:
            for i in range(6, len(pts) - 6, 14):
                x, y = pts[i]
                s = depth(y)
                ground = y + ramp.lift * s
                half = max(1.5, 9 * s)
                mvg.append("fill rgb(22,24,34)\n")
                mvg.append("rectangle %.1f,%.1f %.1f,%.1f\n" % (x - half, y, x + half, ground))
                mvg.append("fill rgba(150,110,80,0.18)\n")
                mvg.append("rectangle %.1f,%.1f %.1f,%.1f\n"
                           % (x - half, y, x - half * 0.4, ground))
        deck = ribbon(pts, ramp.width_at)
        mvg.append("fill rgb(26,28,38)\n" + polygon(deck))
        # The deck's side wall, catching the sodium light.
        wall = ribbon(pts, lambda i, p: max(1.2, 10 * depth(p[1])),
                      lambda i, p: ramp.width_at(i, p) / 2)
        mvg.append("fill rgb(92,74,66)\n" + polygon(wall))
        rim = ribbon(pts, lambda i, p: max(0.6, 2.2 * depth(p[1])),
                     lambda i, p: -ramp.width_at(i, p) / 2)
        mvg.append("fill rgba(210,160,110,0.55)\n" + polygon(rim))


def trails(rng, mvg):
    """Long-exposure light trails: red going away, white and gold coming near."""
    for ramp in ramps():
        pts = ramp.points
        for lane in range(ramp.lanes):
            position = (lane + 0.5) / ramp.lanes - 0.5
            outbound = position < 0
            for _ in range(rng.randint(2, 3)):
                jitter = rng.uniform(-0.07, 0.07)
                start = rng.randint(0, len(pts) // 3)
                end = rng.randint(2 * len(pts) // 3, len(pts))
                part = pts[start:end]
                if len(part) < 4:
                    continue
                if outbound:
                    colour = "rgba(255,%d,%d,%.2f)" % (
                        rng.randint(30, 80), rng.randint(30, 60), rng.uniform(0.6, 0.95))
                elif rng.random() < 0.6:
                    colour = "rgba(255,%d,%d,%.2f)" % (
                        rng.randint(236, 250), rng.randint(205, 235), rng.uniform(0.65, 1.0))
                else:
                    colour = "rgba(255,%d,%d,%.2f)" % (
                        rng.randint(170, 200), rng.randint(80, 120), rng.uniform(0.6, 0.9))
                mvg.append("fill " + colour + "\n")
                mvg.append(polygon(ribbon(
                    part,
                    lambda i, p: max(0.7, 3.4 * depth(p[1])),
                    lambda i, p, q=position + jitter, r=ramp: q * r.width_at(i, p) * 0.92,
                )))


def lamps(rng, mvg):
    """Street lamps along the decks' edges."""
    for ramp in ramps():
        pts = ramp.points
        for i in range(3, len(pts), 11):
            x, y = pts[i]
            (nx, ny) = normals(pts)[i]
            side = ramp.width_at(i, (x, y)) / 2 + 2
            lx, ly = x - nx * side, y - ny * side
            s = depth(y)
            pole = 46 * s
            r = max(1.0, 3.2 * s)
            mvg.append("fill rgba(20,20,26,0.9)\n")
            mvg.append("rectangle %.1f,%.1f %.1f,%.1f\n"
                       % (lx - 0.4 - s, ly - pole, lx + 0.4 + s, ly))
            mvg.append("fill rgba(255,186,110,0.95)\n")
            mvg.append("circle %.1f,%.1f %.1f,%.1f\n" % (lx, ly - pole, lx + r, ly - pole))


def write(path, header, lines):
    path.write_text("viewbox 0 0 %d %d\n%s%s" % (WIDTH, HEIGHT, header, "".join(lines)))


def render(work, out):
    rng = random.Random(SEED)
    convert = magick()
    size = "%dx%d" % (WIDTH, HEIGHT)

    # Sky: night blue at the top, violet in the middle, amber at the horizon,
    # with soft clouds from a plasma fractal.
    run(convert, "-size", "%dx%d" % (WIDTH, 200), "gradient:#07122b-#1d2350",
        "-size", "%dx%d" % (WIDTH, 150), "gradient:#1d2350-#5a3a66",
        "-size", "%dx%d" % (WIDTH, HORIZON - 350 + 20), "gradient:#5a3a66-#d9824a",
        "-size", "%dx%d" % (WIDTH, HEIGHT - HORIZON - 20), "gradient:#241c2a-#07080d",
        "-append", work / "sky.png")
    run(convert, "-seed", SEED, "-size", "%dx%d" % (WIDTH // 4, HEIGHT // 4), "plasma:#777-#999",
        "-colorspace", "gray", "-blur", "0x6", "-resize", size + "!", "-level", "35%,65%",
        work / "clouds.png")
    run(convert, work / "sky.png", "(", work / "clouds.png", "-alpha", "set", "-channel", "A",
        "-evaluate", "set", "22%", "+channel", ")", "-compose", "overlay", "-composite",
        work / "base.png")

    far_city, city = [], []
    skyline(rng, far_city, far=True)
    skyline(rng, city, far=False)
    ground_lights(rng, city)
    write(work / "far.mvg", "stroke none\n", far_city)
    write(work / "city.mvg", "stroke none\n", city)
    solid = []
    structures(rng, solid)
    write(work / "solid.mvg", "stroke none\n", solid)
    light = []
    trails(rng, light)
    write(work / "trails.mvg", "stroke none\n", light)
    lamp = []
    lamps(rng, lamp)
    write(work / "lamps.mvg", "stroke none\n", lamp)

    # The city's glow: a wide warm haze over the skyline, and a fainter one
    # laid over the buildings as the air between would.
    run(convert, "-size", size, "xc:none", "-fill", "rgba(255,140,70,0.5)", "-draw",
        "ellipse %d,%d %d,%d 0,360" % (VANISH_X, HORIZON - 30, 760, 80), "-blur", "0x60",
        work / "glow.png")
    run(convert, work / "glow.png", "-channel", "A", "-evaluate", "multiply", "0.35", "+channel",
        work / "haze.png")
    run(convert, "-background", "none", "mvg:%s" % (work / "far.mvg"), "-blur", "0x1.4",
        work / "far.png")
    # Draw files are read through the MVG coder: Debian's ImageMagick policy
    # refuses "-draw @file".
    run(convert, "-background", "none", "mvg:%s" % (work / "city.mvg"), "-blur", "0x0.8",
        work / "city.png")
    run(convert, "-background", "none", "mvg:%s" % (work / "solid.mvg"), "-blur", "0x0.6",
        work / "solid.png")
    run(convert, "-background", "black", "mvg:%s" % (work / "trails.mvg"),
        "-background", "none", "mvg:%s" % (work / "lamps.mvg"), "-compose", "over", "-composite",
        "-blur", "0x1.1", work / "lights.png")
    run(convert, work / "lights.png", "-blur", "0x14", "-evaluate", "multiply", "1.6",
        work / "bloom.png")

    # Compose, then blur a little and add grain so the picture reads as a
    # photograph, and darken the corners as a lens would.
    run(convert, work / "base.png",
        work / "glow.png", "-compose", "screen", "-composite",
        work / "far.png", "-compose", "over", "-composite",
        work / "haze.png", "-compose", "screen", "-composite",
        work / "city.png", "-compose", "over", "-composite",
        work / "haze.png", "-compose", "screen", "-composite",
        work / "solid.png", "-compose", "over", "-composite",
        work / "bloom.png", "-compose", "screen", "-composite",
        work / "lights.png", "-compose", "screen", "-composite",
        "-blur", "0x1.1",
        "-seed", SEED, "-attenuate", "0.35", "+noise", "Gaussian",
        "(", "-size", size, "radial-gradient:white-#404040", ")",
        "-compose", "multiply", "-composite",
        work / "scene.png")

    # Search the quality that lands closest to the intended file size.
    best = None
    low, high = 30, 95
    while low <= high:
        quality = (low + high) // 2
        candidate = work / ("q%d.webp" % quality)
        run("cwebp", "-quiet", "-q", quality, "-m", "6", work / "scene.png", "-o", candidate)
        size_bytes = candidate.stat().st_size
        if best is None or abs(size_bytes - TARGET_BYTES) < abs(best[1] - TARGET_BYTES):
            best = (candidate, size_bytes, quality)
        if size_bytes < TARGET_BYTES:
            low = quality + 1
        else:
            high = quality - 1
    shutil.copyfile(best[0], out)
    print("%s: quality %d, %d bytes" % (out, best[2], best[1]))


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=root / "bootstrap" / "interchange.webp")
    parser.add_argument("--keep", type=pathlib.Path, help="keep the intermediate layers here")
    args = parser.parse_args()
    if args.keep:
        args.keep.mkdir(parents=True, exist_ok=True)
        render(args.keep, args.out)
    else:
        with tempfile.TemporaryDirectory() as work:
            render(pathlib.Path(work), args.out)


if __name__ == "__main__":
    main()
