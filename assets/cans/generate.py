#!/usr/bin/env python3
"""Writes Kelvary's trash-can pictures, styles 1 to 8 and style 0's own pair (for a desktop whose icon
theme has none), empty and full, as SVG beside this script.

Every picture is drawn here from shapes and gradients only (what Qt Svg's SVG Tiny 1.2 draws: paths,
basic shapes, linear and radial gradients, opacity), on a 256 x 256 canvas with a transparent
background. The output is committed; run this script again after changing it:

    python3 assets/cans/generate.py            # rewrites the SVGs
    python3 assets/cans/generate.py --check    # says whether the committed SVGs are up to date
"""

import math
import os
import random
import sys

SIZE = 256
HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------------------------------------
# Colours


def _rgb(c):
    c = c.lstrip("#")
    return [int(c[i:i + 2], 16) for i in (0, 2, 4)]


def _hex(rgb):
    return "#" + "".join("%02x" % max(0, min(255, round(v))) for v in rgb)


def mix(a, b, t):
    """The colour t of the way from a to b."""
    return _hex([x + (y - x) * t for x, y in zip(_rgb(a), _rgb(b))])


def shade(c, f):
    """Lighter towards white for f > 0, darker towards black for f < 0."""
    return mix(c, "#ffffff", f) if f >= 0 else mix(c, "#000000", -f)


def f2(v):
    """A coordinate, short but exact enough at 4096 pixels."""
    s = "%.2f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def pts(points):
    return " ".join(f2(x) + "," + f2(y) for x, y in points)


# ---------------------------------------------------------------------------------------------
# The document


class Svg:
    def __init__(self):
        self.defs = []
        self.body = []
        self.ids = 0

    def _id(self):
        self.ids += 1
        return "g%d" % self.ids

    @staticmethod
    def _stops(stops):
        out = []
        for s in stops:
            off, col = s[0], s[1]
            op = s[2] if len(s) > 2 else 1
            extra = '' if op == 1 else ' stop-opacity="%s"' % f2(op)
            out.append('<stop offset="%s" stop-color="%s"%s/>' % (f2(off), col, extra))
        return "".join(out)

    def lin(self, x1, y1, x2, y2, stops):
        i = self._id()
        self.defs.append(
            '<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="%s" y1="%s" x2="%s" y2="%s">%s'
            '</linearGradient>' % (i, f2(x1), f2(y1), f2(x2), f2(y2), self._stops(stops)))
        return "url(#%s)" % i

    def rad(self, cx, cy, r, stops, fx=None, fy=None):
        i = self._id()
        fx = cx if fx is None else fx
        fy = cy if fy is None else fy
        self.defs.append(
            '<radialGradient id="%s" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s" fx="%s" '
            'fy="%s">%s</radialGradient>' % (i, f2(cx), f2(cy), f2(r), f2(fx), f2(fy), self._stops(stops)))
        return "url(#%s)" % i

    def add(self, element):
        self.body.append(element)

    def path(self, d, fill="none", stroke=None, width=None, opacity=None, extra=""):
        a = ['d="%s"' % d, 'fill="%s"' % fill]
        if stroke:
            a.append('stroke="%s"' % stroke)
            a.append('stroke-width="%s"' % f2(width or 1))
            a.append('stroke-linejoin="round" stroke-linecap="round"')
        if opacity is not None:
            a.append('opacity="%s"' % f2(opacity))
        if extra:
            a.append(extra)
        self.add("<path %s/>" % " ".join(a))

    def poly(self, points, fill, stroke=None, width=None, opacity=None):
        self.path("M" + pts(points) + "Z", fill, stroke, width, opacity)

    def line(self, points, stroke, width, opacity=None):
        self.path("M" + pts(points), "none", stroke, width, opacity)

    def ellipse(self, cx, cy, rx, ry, fill="none", stroke=None, width=None, opacity=None):
        a = ['cx="%s" cy="%s" rx="%s" ry="%s" fill="%s"' % (f2(cx), f2(cy), f2(rx), f2(ry), fill)]
        if stroke:
            a.append('stroke="%s" stroke-width="%s"' % (stroke, f2(width or 1)))
        if opacity is not None:
            a.append('opacity="%s"' % f2(opacity))
        self.add("<ellipse %s/>" % " ".join(a))

    def rect(self, x, y, w, h, fill, rx=0, opacity=None):
        extra = ' rx="%s"' % f2(rx) if rx else ""
        op = ' opacity="%s"' % f2(opacity) if opacity is not None else ""
        self.add('<rect x="%s" y="%s" width="%s" height="%s"%s fill="%s"%s/>'
                 % (f2(x), f2(y), f2(w), f2(h), extra, fill, op))

    def group(self, transform):
        self.add('<g transform="%s">' % transform)

    def end(self):
        self.add("</g>")

    def text(self, title):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!-- Written by generate.py: edit the script, not this file. -->\n'
                '<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
                'width="%d" height="%d" viewBox="0 0 %d %d">\n<title>%s</title>\n<defs>\n%s\n</defs>\n%s\n</svg>\n'
                % (SIZE, SIZE, SIZE, SIZE, title, "\n".join(self.defs), "\n".join(self.body)))


# ---------------------------------------------------------------------------------------------
# Shapes shared by several cans


def arc_lower(cx, cy, rx, ry):
    """Path part: from the left end of an ellipse round its front (lower) half to the right end."""
    return "A%s %s 0 0 0 %s %s" % (f2(rx), f2(ry), f2(cx + rx), f2(cy))


def arc_lower_back(cx, cy, rx, ry):
    """Path part: from the right end of an ellipse round its front (lower) half back to the left."""
    return "A%s %s 0 0 1 %s %s" % (f2(rx), f2(ry), f2(cx - rx), f2(cy))


def tub(cx, yt, rxt, ryt, yb, rxb, ryb):
    """The front of a round can: the front half of the top rim, the side, the front half of the bottom."""
    return ("M%s %s " % (f2(cx - rxt), f2(yt)) + arc_lower(cx, yt, rxt, ryt)
            + " L%s %s " % (f2(cx + rxb), f2(yb)) + arc_lower_back(cx, yb, rxb, ryb) + "Z")


def band(cx, y0, rx0, y1, rx1, ry):
    """A strip round a can between two heights, following the can's curve."""
    return ("M%s %s " % (f2(cx - rx0), f2(y0)) + arc_lower(cx, y0, rx0, ry)
            + " L%s %s " % (f2(cx + rx1), f2(y1)) + arc_lower_back(cx, y1, rx1, ry) + "Z")


def metal(svg, x0, x1, base, light=0.65, dark=0.45):
    """A horizontal gradient that makes a flat colour read as a lit cylinder: highlight left of centre."""
    w = x1 - x0
    return svg.lin(x0, 0, x1, 0, [
        (0.0, shade(base, -dark)),
        (0.1, shade(base, -0.15)),
        (0.28, shade(base, light)),
        (0.36, shade(base, light * 0.55)),
        (0.62, base),
        (0.86, shade(base, -dark * 0.75)),
        (1.0, shade(base, -dark)),
    ]) if w > 0 else base


def shadow(svg, cx, cy, rx, ry):
    """A soft contact shadow: a round radial fade squashed flat."""
    svg.group("translate(%s %s) scale(1 %s)" % (f2(cx), f2(cy), f2(ry / rx)))
    svg.ellipse(0, 0, rx, rx, svg.rad(0, 0, rx, [(0, "#000000", 0.34), (0.55, "#000000", 0.16),
                                                 (1, "#000000", 0)]))
    svg.end()


def interior(svg, cx, cy, rx, ry, base="#3b3f45"):
    """The dark inside of an open can, seen over the front rim."""
    svg.ellipse(cx, cy, rx, ry, svg.lin(0, cy - ry, 0, cy + ry, [
        (0, shade(base, 0.25)), (0.55, base), (1, shade(base, -0.55))]))


# Paper: white, a yellow note, a pale blue page; each ball is a faceted polygon lit from the top left.
PAPERS = ["#fbfbf7", "#f3df7a", "#d7e6f7", "#f4f1e8", "#ece6d8"]
PILE_COLOURS = [0, 3, 2, 0, 4, 1]


def paper_ball(svg, cx, cy, r, rng, colour):
    n = 10
    points = []
    for i in range(n):
        a = 2 * math.pi * i / n + rng.uniform(-0.18, 0.18)
        rr = r * rng.uniform(0.84, 1.06)
        points.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    fill = svg.rad(cx - r * 0.35, cy - r * 0.4, r * 1.6,
                   [(0, "#ffffff"), (0.45, colour), (1, shade(colour, -0.42))])
    svg.poly(points, fill, shade(colour, -0.5), max(1.2, r * 0.055))
    # Facets: a few wedges from a point near the middle, darker on the shadow side.
    hub = (cx + rng.uniform(-0.15, 0.15) * r, cy + rng.uniform(-0.15, 0.15) * r)
    for i in range(n):
        a, b = points[i], points[(i + 1) % n]
        mid_angle = math.atan2((a[1] + b[1]) / 2 - cy, (a[0] + b[0]) / 2 - cx)
        light = math.cos(mid_angle - math.radians(225))  # 1 towards the top left
        if light < -0.2 and i % 2 == 0:
            svg.poly([hub, a, b], "#000000", opacity=0.07 + 0.05 * -light)
        elif light > 0.4 and i % 3 == 0:
            svg.poly([hub, a, b], "#ffffff", opacity=0.25)
    # Creases.
    for _ in range(3):
        a = rng.uniform(0, 2 * math.pi)
        p0 = hub
        p1 = (cx + r * 0.45 * math.cos(a + 0.3), cy + r * 0.45 * math.sin(a + 0.3))
        p2 = (cx + r * 0.85 * math.cos(a), cy + r * 0.85 * math.sin(a))
        svg.line([p0, p1, p2], shade(colour, -0.45), max(0.9, r * 0.045), 0.7)


def paper_sheet(svg, x, y, w, h, angle, rng):
    """A sheet of ruled paper standing up out of the pile, with a folded corner."""
    svg.group("rotate(%s %s %s)" % (f2(angle), f2(x + w / 2), f2(y + h)))
    fold = w * 0.28
    body = [(x, y), (x + w - fold, y), (x + w, y + fold), (x + w, y + h), (x, y + h)]
    svg.poly(body, svg.lin(x, 0, x + w, 0, [(0, "#ffffff"), (1, "#dedcd4")]), "#8d8a80", 1.6)
    for k in range(1, 6):
        ly = y + fold * 0.6 + k * (h - fold) / 6.5
        svg.line([(x + w * 0.12, ly), (x + w * 0.9, ly)], "#7fa7d8", 1.4, 0.8)
    svg.line([(x + w * 0.22, y + 2), (x + w * 0.22, y + h)], "#e07a7a", 1.2, 0.7)
    svg.poly([(x + w - fold, y), (x + w - fold, y + fold), (x + w, y + fold)], "#cfccc2", "#8d8a80", 1.4)
    svg.end()


def pile(svg, cx, cy, rx, rng, height=0.62, sheet=True):
    """Rubbish heaped in an opening whose front edge is at height cy and half-width rx."""
    r = rx * 0.34
    if sheet:
        paper_sheet(svg, cx - rx * 0.38, cy - rx * (height + 0.28), rx * 0.46, rx * 0.8, -16, rng)
    spots = [(-0.62, -0.08), (0.62, -0.1), (-0.2, -0.18), (0.28, -0.2),
             (-0.34, -height + 0.1), (0.22, -height + 0.02)]
    for k, (dx, dy) in enumerate(spots):
        size = r * (1.05 if k >= 4 else 0.95) * rng.uniform(0.92, 1.08)
        paper_ball(svg, cx + dx * rx, cy + dy * rx, size, rng, PAPERS[PILE_COLOURS[k]])


def see_through_heap(svg, cx, yt, rx, rng, inside, height):
    """Rubbish in a can whose side shows it (balls at (dx, y, r)), heaped above the rim at yt."""
    for dx, y, r in inside:
        paper_ball(svg, cx + dx, y, r, rng, PAPERS[rng.randrange(len(PAPERS))])
    pile(svg, cx, yt + 4, rx, rng, height)


# ---------------------------------------------------------------------------------------------
# Style 1: a galvanised alley can with a domed lid


def alley(full):
    svg = Svg()
    rng = random.Random(11)
    cx, yt, rxt, ryt, yb, rxb, ryb = 128, 100, 76, 15, 230, 64, 12
    steel = "#a7b0b7"
    # Drawn a little smaller than the canvas, so the lid has room to rise on the full can.
    svg.group("translate(128 %s) scale(0.9) translate(-128 -%s)" % (yb + 6, yb + 6))
    shadow(svg, cx, yb + 6, 88, 12)
    if full:
        interior(svg, cx, yt, rxt, ryt)
        pile(svg, cx, yt + 4, rxt, rng, 0.62)
    svg.path(tub(cx, yt, rxt, ryt, yb, rxb, ryb), metal(svg, cx - rxt, cx + rxt, steel), "#4f575e", 2.2)
    # Pressed ribs round the can: a lit upper edge and a shaded lower one.
    for y in (134, 180):
        t0 = (y - yt) / (yb - yt)
        r0 = rxt + (rxb - rxt) * t0
        r1 = rxt + (rxb - rxt) * ((y + 12 - yt) / (yb - yt))
        svg.path(band(cx, y, r0, y + 12, r1, 13), metal(svg, cx - r0, cx + r0, shade(steel, 0.1), 0.8))
        svg.path("M%s %s " % (f2(cx - r0), f2(y)) + arc_lower(cx, y, r0, 13), "none", "#ffffff", 1.6, 0.55)
        svg.path("M%s %s " % (f2(cx - r1), f2(y + 12)) + arc_lower(cx, y + 12, r1, 13), "none", "#3f464c", 1.8, 0.7)
    # Foot ring.
    svg.path(band(cx, yb - 12, rxb + 1, yb, rxb + 3, ryb), metal(svg, cx - rxb, cx + rxb, shade(steel, -0.12)), "#4f575e", 2)
    # Side handles.
    for side in (-1, 1):
        hx = cx + side * (rxt - 3)
        svg.path("M%s %s C%s %s %s %s %s %s" % (f2(hx), f2(yt + 22), f2(hx + side * 16), f2(yt + 22),
                                               f2(hx + side * 16), f2(yt + 46), f2(hx - side * 2), f2(yt + 46)),
                 "none", "#3c4349", 6)
        svg.path("M%s %s C%s %s %s %s %s %s" % (f2(hx), f2(yt + 22), f2(hx + side * 16), f2(yt + 22),
                                               f2(hx + side * 16), f2(yt + 46), f2(hx - side * 2), f2(yt + 46)),
                 "none", "#c9d0d6", 2.2)
    # The rolled rim.
    svg.ellipse(cx, yt, rxt, ryt, "none", metal(svg, cx - rxt, cx + rxt, shade(steel, 0.05)), 5)
    # The lid: closed on the empty can, pushed up and tipped by the rubbish on the full one.
    if full:
        svg.group("translate(-2 -34) rotate(12 %s %s)" % (f2(cx), f2(yt - 14)))
    lid_y = yt - 4
    lrx, lry = rxt + 7, ryt + 3
    lid = svg.lin(cx - lrx, 0, cx + lrx, 0, [(0, shade(steel, -0.4)), (0.3, shade(steel, 0.7)),
                                             (0.6, shade(steel, 0.05)), (1, shade(steel, -0.45))])
    dome = ("M%s %s C%s %s %s %s %s %s C%s %s %s %s %s %s Z" % (
        f2(cx - lrx + 4), f2(lid_y), f2(cx - lrx + 14), f2(lid_y - 34), f2(cx - 30), f2(lid_y - 38), f2(cx), f2(lid_y - 38),
        f2(cx + 30), f2(lid_y - 38), f2(cx + lrx - 14), f2(lid_y - 34), f2(cx + lrx - 4), f2(lid_y)))
    svg.ellipse(cx, lid_y - 2, lrx, lry, lid, "#4f575e", 2.2)
    svg.path(dome, lid, "#4f575e", 2.2)
    svg.path(band(cx, lid_y - 2, lrx, lid_y + 7, lrx, lry), metal(svg, cx - lrx, cx + lrx, steel), "#4f575e", 2.2)
    svg.path("M%s %s C%s %s %s %s %s %s" % (f2(cx - 40), f2(lid_y - 24), f2(cx - 30), f2(lid_y - 36), f2(cx - 8),
                                           f2(lid_y - 38), f2(cx + 6), f2(lid_y - 37)), "none", "#ffffff", 3, 0.6)
    # Its handle.
    svg.path("M%s %s L%s %s C%s %s %s %s %s %s L%s %s" % (
        f2(cx - 22), f2(lid_y - 36), f2(cx - 20), f2(lid_y - 48), f2(cx - 18), f2(lid_y - 55), f2(cx + 18),
        f2(lid_y - 55), f2(cx + 20), f2(lid_y - 48), f2(cx + 22), f2(lid_y - 36)), "none", "#3c4349", 8)
    svg.path("M%s %s C%s %s %s %s %s %s" % (f2(cx - 19), f2(lid_y - 47), f2(cx - 17), f2(lid_y - 53), f2(cx + 17),
                                           f2(lid_y - 53), f2(cx + 19), f2(lid_y - 47)), "none", "#d6dce1", 2.4)
    if full:
        svg.end()
    svg.end()
    return svg


# ---------------------------------------------------------------------------------------------
# Style 2: a classic wire-mesh bin


def mesh(full):
    svg = Svg()
    rng = random.Random(22)
    cx, yt, rxt, ryt, yb, rxb, ryb = 128, 78, 80, 16, 226, 60, 12
    wire = "#d9dee4"
    shadow(svg, cx, yb + 6, 80, 11)
    # The far side of the basket seen through the near one.
    svg.ellipse(cx, yt, rxt, ryt, svg.lin(0, yt - ryt, 0, yt + ryt, [(0, "#585f68"), (1, "#23272d")]))
    svg.path(tub(cx, yt, rxt, ryt, yb, rxb, ryb),
             svg.lin(cx - rxt, 0, cx + rxt, 0, [(0, "#1f2328"), (0.3, "#3d444c"), (0.7, "#2c3238"), (1, "#1b1e22")]))
    svg.ellipse(cx, yb, rxb, ryb, "#15181b")
    for k in range(13):
        a = math.pi * (k + 0.5) / 13
        x0, x1 = cx + rxt * math.cos(a), cx + rxb * math.cos(a)
        svg.line([(x0, yt - ryt * math.sin(a)), (x1, yb - ryb * math.sin(a))], "#8f98a3", 1.4, 0.45)
    if full:
        see_through_heap(svg, cx, yt, rxt, rng, ((-30, 180, 26), (24, 188, 27), (-4, 150, 28), (38, 140, 25),
                                                 (-40, 128, 25)), 0.56)
    # The near side: upright wires bunching towards the edges as the basket curves away.
    n = 22
    for k in range(n + 1):
        a = math.pi * k / n
        x0, x1 = cx - rxt * math.cos(a), cx - rxb * math.cos(a)
        y0, y1 = yt + ryt * math.sin(a), yb + ryb * math.sin(a)
        lit = 0.5 + 0.5 * math.cos(a - math.radians(60))
        svg.line([(x0, y0), (x1, y1)], mix("#6f7882", "#ffffff", lit), 2.1)
    # Hoops round the basket.
    for k in range(1, 9):
        t = k / 9
        y, rx, ry = yt + (yb - yt) * t, rxt + (rxb - rxt) * t, ryt + (ryb - ryt) * t
        svg.path("M%s %s " % (f2(cx - rx), f2(y)) + arc_lower(cx, y, rx, ry), "none",
                 metal(svg, cx - rx, cx + rx, wire, 0.4), 2.1)
    # Solid base band and rolled rim.
    svg.path(band(cx, yb - 10, rxb + 2, yb + 1, rxb + 1, ryb), metal(svg, cx - rxb, cx + rxb, "#b9c1ca", 0.6), "#4a525b", 1.6)
    svg.ellipse(cx, yt, rxt, ryt, "none", "#4a525b", 9)
    svg.ellipse(cx, yt, rxt, ryt, "none", metal(svg, cx - rxt, cx + rxt, wire, 0.7), 6)
    svg.path("M%s %s " % (f2(cx - rxt + 10), f2(yt + 8)) + arc_lower(cx - 30, yt + 8, rxt - 40, ryt - 4),
             "none", "#ffffff", 1.6, 0.7)
    return svg


# ---------------------------------------------------------------------------------------------
# Style 3: a glass bin with a steel rim and foot


def glass(full):
    svg = Svg()
    rng = random.Random(33)
    cx, yt, rxt, ryt, yb, rxb, ryb = 128, 80, 70, 14, 222, 62, 12
    tint = "#bfe8ee"
    shadow(svg, cx, yb + 10, 82, 11)
    # The bottom seen through the glass.
    svg.ellipse(cx, yb - 14, rxb - 2, ryb - 1, tint, opacity=0.55)
    svg.ellipse(cx, yt, rxt, ryt, svg.lin(0, yt - ryt, 0, yt + ryt, [(0, "#e8f7f9"), (1, "#8fb9c1")]), opacity=0.7)
    if full:
        see_through_heap(svg, cx, yt, rxt, rng, ((-28, 188, 25), (22, 192, 25), (-2, 160, 26), (34, 146, 23),
                                                 (-36, 140, 24)), 0.64)
    # The glass wall: thicker (more tinted) where it turns away at the edges. Never less than
    # half opaque, so a desktop without a compositor, which cuts the can out of its picture where
    # it is at least half covered, keeps the wall whole instead of full of holes.
    svg.path(tub(cx, yt, rxt, ryt, yb, rxb, ryb), svg.lin(cx - rxt, 0, cx + rxt, 0, [
        (0, "#6fa7b2", 0.92), (0.08, tint, 0.72), (0.3, "#ffffff", 0.6), (0.6, tint, 0.58),
        (0.92, tint, 0.7), (1, "#5d96a2", 0.92)]), "#5d96a2", 1.6)
    # Reflections: a broad soft one on the left, a thin bright line on the right.
    svg.poly([(cx - rxt + 16, yt + 18), (cx - rxt + 32, yt + 20), (cx - rxb + 28, yb - 16), (cx - rxb + 14, yb - 14)],
             svg.lin(0, yt, 0, yb, [(0, "#ffffff", 0.85), (1, "#ffffff", 0.15)]))
    svg.line([(cx + rxt - 16, yt + 22), (cx + rxb - 13, yb - 24)], "#ffffff", 3, 0.75)
    # Steel foot and rim.
    steel = "#8e979f"
    svg.path(band(cx, yb - 6, rxb + 1, yb + 8, rxb + 3, ryb), metal(svg, cx - rxb, cx + rxb, steel, 0.8), "#3b4248", 1.8)
    svg.ellipse(cx, yt, rxt + 1, ryt, "none", "#3b4248", 10)
    svg.ellipse(cx, yt, rxt + 1, ryt, "none", metal(svg, cx - rxt, cx + rxt, steel, 0.85), 7)
    svg.path("M%s %s " % (f2(cx - rxt + 8), f2(yt + 6)) + arc_lower(cx - 25, yt + 6, rxt - 33, ryt - 3),
             "none", "#ffffff", 1.8, 0.8)
    return svg


# ---------------------------------------------------------------------------------------------
# Style 4: a modern brushed-steel pedal bin


def modern(full):
    svg = Svg()
    rng = random.Random(44)
    cx, yt, rx, ry, yb = 128, 92, 64, 12, 218
    steel = "#b7bcc1"
    black = "#26292d"
    shadow(svg, cx, yb + 14, 84, 11)
    if full:
        # The lid swung up on its hinge at the back, showing its dark underside.
        svg.ellipse(cx, yt - 40, rx + 2, 44, svg.lin(0, yt - 84, 0, yt + 4, [(0, "#7b8187"), (1, "#3a3e43")]),
                    metal(svg, cx - rx, cx + rx, steel, 0.75, 0.5), 6)
        svg.ellipse(cx, yt - 40, rx + 5, 47, "none", "#50565c", 1.5)
        svg.ellipse(cx, yt - 40, rx - 10, 32, "none", "#2a2d31", 2.5, 0.6)
        interior(svg, cx, yt, rx, ry, "#2c2f33")
        pile(svg, cx, yt + 4, rx, rng, 0.6)
    svg.path(tub(cx, yt, rx, ry, yb, rx, ry), metal(svg, cx - rx, cx + rx, steel, 0.7, 0.5), "#50565c", 2)
    # Brushing: fine upright streaks, lighter and darker.
    for k in range(60):
        x = cx - rx + 3 + (2 * rx - 6) * rng.random()
        edge = abs(x - cx) / rx
        sag = ry * math.sqrt(max(0.0, 1 - edge * edge))
        colour = "#ffffff" if rng.random() < 0.5 else "#000000"
        svg.line([(x, yt + sag + 10), (x, yb + sag - 12)], colour, rng.uniform(0.5, 1.2), rng.uniform(0.04, 0.12))
    # Black bands at top and foot, and the pedal.
    svg.path(band(cx, yb - 12, rx, yb, rx, ry), metal(svg, cx - rx, cx + rx, black, 0.35, 0.3))
    svg.path("M%s %s L%s %s L%s %s L%s %s Z" % (f2(cx - 26), f2(yb + ry - 8), f2(cx + 26), f2(yb + ry - 8),
                                                f2(cx + 22), f2(yb + ry + 8), f2(cx - 22), f2(yb + ry + 8)),
             svg.lin(0, yb + ry - 8, 0, yb + ry + 8, [(0, "#e9ecef"), (0.5, steel), (1, "#5d6369")]), "#34383d", 1.6)
    svg.path(band(cx, yt, rx, yt + 10, rx, ry), metal(svg, cx - rx, cx + rx, black, 0.35, 0.3))
    svg.path("M%s %s " % (f2(cx - rx), f2(yt + 10)) + arc_lower(cx, yt + 10, rx, ry), "none", "#6a7076", 1.2)
    if full:
        svg.ellipse(cx, yt, rx, ry, "none", "#15171a", 3)
    else:
        # The closed lid: a shallow steel dome on the black band.
        svg.ellipse(cx, yt, rx, ry, svg.lin(cx - rx, yt - ry, cx + rx, yt + ry, [
            (0, shade(steel, 0.6)), (0.4, shade(steel, 0.2)), (1, shade(steel, -0.35))]), "#50565c", 2)
        svg.path("M%s %s C%s %s %s %s %s %s C%s %s %s %s %s %s Z" % (
            f2(cx - rx + 2), f2(yt), f2(cx - rx + 8), f2(yt - 22), f2(cx - 20), f2(yt - 24), f2(cx), f2(yt - 24),
            f2(cx + 20), f2(yt - 24), f2(cx + rx - 8), f2(yt - 22), f2(cx + rx - 2), f2(yt)),
            metal(svg, cx - rx, cx + rx, steel, 0.75, 0.5), "#50565c", 2)
        svg.path("M%s %s C%s %s %s %s %s %s" % (f2(cx - 44), f2(yt - 14), f2(cx - 34), f2(yt - 22), f2(cx - 12),
                                               f2(yt - 23), f2(cx + 4), f2(yt - 22)), "none", "#ffffff", 3, 0.75)
    return svg


# ---------------------------------------------------------------------------------------------
# Style 5: a wooden bin of upright planks


def wooden(full):
    svg = Svg()
    rng = random.Random(55)
    wood = "#c98b4e"
    dark = "#6b3f1c"
    top_y, front_y, bot_y = 70, 90, 228
    back = (58, 198)
    front = (46, 210)
    foot = (64, 192)
    shadow(svg, 128, bot_y + 6, 84, 10)
    # The opening: the inside of the far wall, in shadow towards the front, with its plank joints;
    # the tops of the walls round it catch the light.
    inner = [(back[0] + 5, top_y + 4), (back[1] - 5, top_y + 4), (front[1] - 6, front_y), (front[0] + 6, front_y)]
    svg.poly([(back[0], top_y), (back[1], top_y), (front[1], front_y), (front[0], front_y)],
             svg.lin(0, top_y, 0, front_y, [(0, shade(wood, 0.3)), (1, shade(wood, -0.1))]), dark, 1.8)
    svg.poly(inner, svg.lin(0, top_y, 0, front_y, [(0, shade(wood, -0.35)), (0.6, shade(wood, -0.7)),
                                                   (1, shade(wood, -0.85))]))
    for k in range(1, 5):
        x = inner[0][0] + (inner[1][0] - inner[0][0]) * k / 5
        svg.line([(x, top_y + 5), (x, top_y + 12)], shade(wood, -0.8), 1.4)
    if full:
        pile(svg, 128, front_y + 2, 78, rng, 0.7)
    # Front planks with grain.
    n = 5
    for k in range(n):
        t0, t1 = k / n, (k + 1) / n
        x0t, x1t = front[0] + (front[1] - front[0]) * t0, front[0] + (front[1] - front[0]) * t1
        x0b, x1b = foot[0] + (foot[1] - foot[0]) * t0, foot[0] + (foot[1] - foot[0]) * t1
        tone = [0.0, 0.08, -0.05, 0.04, -0.1][k]
        base = shade(wood, tone) if tone >= 0 else shade(wood, tone)
        svg.poly([(x0t, front_y), (x1t, front_y), (x1b, bot_y), (x0b, bot_y)],
                 svg.lin(x0t, 0, x1t, 0, [(0, shade(base, 0.22)), (0.5, base), (1, shade(base, -0.22))]),
                 dark, 1.8)
        # Grain: long wavy lines down the plank, and a knot on some.
        for g in range(3):
            u = (g + 1) / 4 + rng.uniform(-0.06, 0.06)
            xa, xb = x0t + (x1t - x0t) * u, x0b + (x1b - x0b) * u
            wob = rng.uniform(1.5, 3)
            d = "M%s %s C%s %s %s %s %s %s" % (f2(xa), f2(front_y + 4), f2(xa + wob), f2(front_y + 50),
                                                f2(xb - wob), f2(bot_y - 50), f2(xb), f2(bot_y - 4))
            svg.path(d, "none", shade(base, -0.35), 1.1, 0.55)
        if k in (1, 3):
            kx = (x0t + x1t + x0b + x1b) / 4 + rng.uniform(-3, 3)
            ky = rng.uniform(front_y + 40, bot_y - 40)
            svg.ellipse(kx, ky, 3.5, 6, shade(base, -0.4), shade(base, -0.2), 1.6)
    # A dark lower rail and an upper one with brass screws, holding the planks together.
    for y, h in ((front_y + 24, 12), (bot_y - 36, 12)):
        def at(yy, side):
            t = (yy - front_y) / (bot_y - front_y)
            return (front[side] + (foot[side] - front[side]) * t)
        svg.poly([(at(y, 0) - 2, y), (at(y, 1) + 2, y), (at(y + h, 1) + 2, y + h), (at(y + h, 0) - 2, y + h)],
                 svg.lin(0, y, 0, y + h, [(0, shade(wood, -0.2)), (1, shade(wood, -0.55))]), dark, 1.6)
        for k in range(n):
            x = at(y + h / 2, 0) + (at(y + h / 2, 1) - at(y + h / 2, 0)) * (k + 0.5) / n
            svg.ellipse(x, y + h / 2, 2.4, 2.4, svg.rad(x - 0.8, y + h / 2 - 0.8, 3, [(0, "#fff2b8"), (1, "#9c7a2c")]))
    # The top edge of the front, catching the light.
    svg.poly([(front[0] - 3, front_y - 5), (front[1] + 3, front_y - 5), (front[1] + 2, front_y + 4), (front[0] - 2, front_y + 4)],
             svg.lin(0, front_y - 5, 0, front_y + 4, [(0, shade(wood, 0.45)), (1, shade(wood, -0.15))]), dark, 1.8)
    # Feet.
    for x in (foot[0] + 8, foot[1] - 8):
        svg.rect(x - 9, bot_y, 18, 8, svg.lin(0, bot_y, 0, bot_y + 8, [(0, shade(wood, -0.45)), (1, dark)]), 2)
    return svg


# ---------------------------------------------------------------------------------------------
# Style 6: a painted steel barrel on iron legs


def barrel(full):
    svg = Svg()
    rng = random.Random(66)
    cx, yt, rxe, ry, yb, bulge = 128, 72, 58, 12, 196, 68
    paint = "#b1332c"
    iron = "#2d2f33"
    shadow(svg, cx, 236, 82, 9)
    # Back legs, then front legs, under a ring.
    for x0, x1, col in ((cx - 36, cx - 40, shade(iron, 0.1)), (cx + 36, cx + 40, shade(iron, 0.1))):
        svg.line([(x0, yb), (x1, 232)], col, 6)
    for x0, x1 in ((cx - 52, cx - 66), (cx + 52, cx + 66)):
        svg.line([(x0, yb + 4), (x1, 236)], iron, 8)
        svg.line([(x0 - 1, yb + 6), (x1 - 1, 233)], "#6c7178", 2)
    if full:
        interior(svg, cx, yt, rxe, ry, "#352220")
        pile(svg, cx, yt + 4, rxe + 6, rng, 0.74)
    else:
        interior(svg, cx, yt, rxe, ry, "#352220")
    # The barrel's bulging side.
    side = ("M%s %s " % (f2(cx - rxe), f2(yt)) + arc_lower(cx, yt, rxe, ry)
            + " C%s %s %s %s %s %s" % (f2(cx + bulge + 2), f2(yt + 40), f2(cx + bulge + 2), f2(yb - 40), f2(cx + rxe), f2(yb))
            + " " + arc_lower_back(cx, yb, rxe, ry)
            + " C%s %s %s %s %s %sZ" % (f2(cx - bulge - 2), f2(yb - 40), f2(cx - bulge - 2), f2(yt + 40), f2(cx - rxe), f2(yt)))
    svg.path(side, metal(svg, cx - bulge, cx + bulge, paint, 0.55, 0.55), "#3e1210", 2)
    # Rolling hoops pressed into the side, following the bulge.
    for y in (108, 160):
        r = bulge - 2
        svg.path(band(cx, y - 4, r, y + 4, r, ry + 2), metal(svg, cx - r, cx + r, shade(paint, 0.05), 0.75, 0.6))
        svg.path("M%s %s " % (f2(cx - r), f2(y - 4)) + arc_lower(cx, y - 4, r, ry + 2), "none", "#ffffff", 1.4, 0.45)
        svg.path("M%s %s " % (f2(cx - r), f2(y + 4)) + arc_lower(cx, y + 4, r, ry + 2), "none", "#3e1210", 1.6, 0.8)
    # Chime rims top and bottom.
    svg.path(band(cx, yb - 6, rxe + 2, yb + 2, rxe + 2, ry), metal(svg, cx - rxe, cx + rxe, "#7d2520", 0.5), "#3e1210", 1.6)
    svg.ellipse(cx, yt, rxe, ry, "none", "#3e1210", 9)
    svg.ellipse(cx, yt, rxe, ry, "none", metal(svg, cx - rxe, cx + rxe, shade(paint, 0.1), 0.7), 6)
    # A painted band of a lighter colour between the hoops, worn at the edges.
    svg.path(band(cx, 126, bulge - 1, 142, bulge - 1, ry + 2), svg.lin(cx - bulge, 0, cx + bulge, 0, [
        (0, "#a08a3a", 0.0), (0.15, "#e9c85a", 0.8), (0.3, "#fff1a8", 0.95), (0.7, "#d7b348", 0.85), (1, "#8a7430", 0.0)]))
    # A tall soft highlight.
    svg.path("M%s %s C%s %s %s %s %s %s" % (f2(cx - 40), f2(yt + 22), f2(cx - 50), f2(yt + 60), f2(cx - 50),
                                           f2(yb - 50), f2(cx - 40), f2(yb - 14)), "none", "#ffffff", 5, 0.3)
    # The front ring joining the legs.
    svg.path("M%s %s " % (f2(cx - rxe - 2), f2(yb + 12)) + arc_lower(cx, yb + 12, rxe + 2, ry), "none", iron, 5)
    return svg


# ---------------------------------------------------------------------------------------------
# Style 7: an outdoor street bin with a hood


def street(full):
    svg = Svg()
    rng = random.Random(77)
    green = "#2f6b45"
    cx = 128
    shadow(svg, cx, 236, 80, 9)
    # Plinth.
    svg.path("M70 214 L186 214 L192 234 L64 234 Z", svg.lin(64, 0, 192, 0, [
        (0, "#6f726f"), (0.3, "#b9bcb6"), (1, "#5b5e5b")]), "#3b3d3b", 1.8)
    # Body: a tall round-shouldered drum with pressed upright ribs.
    body = "M66 98 L190 98 L186 212 Q186 218 180 218 L76 218 Q70 218 70 212 Z"
    svg.path(body, metal(svg, 66, 190, green, 0.45, 0.55), "#12301d", 2)
    for k in range(6):
        x = 78 + k * 19
        svg.path("M%s 108 L%s 208" % (f2(x + 6), f2(x + 6)), "none", "#000000", 3, 0.18)
        svg.path("M%s 108 L%s 208" % (f2(x + 4), f2(x + 4)), "none", "#ffffff", 1.4, 0.16)
    # A lighter band round the shoulder.
    svg.path("M67 104 L189 104 L189 116 L67 116 Z", metal(svg, 66, 190, shade(green, 0.25), 0.5, 0.5), "#12301d", 1.4)
    # Hood: a dome over the body with an opening at the front.
    hood = "M56 102 L56 84 C56 50 96 40 128 40 C160 40 200 50 200 84 L200 102 Z"
    svg.path(hood, metal(svg, 56, 200, shade(green, -0.1), 0.5, 0.55), "#12301d", 2)
    svg.path("M70 70 C80 52 104 46 128 46", "none", "#ffffff", 3, 0.35)
    opening = "M82 96 L82 78 Q82 66 94 66 L162 66 Q174 66 174 78 L174 96 Z"
    svg.path(opening, svg.lin(0, 66, 0, 96, [(0, "#050806"), (1, "#1d2a21")]), "#0c1a10", 2)
    if full:
        # Rubbish crammed in the opening, spilling over its edge and heaped on the hood.
        paper_sheet(svg, 128, 60, 30, 42, 14, rng)
        for dx, dy, r, c in ((-30, 86, 15, 0), (-6, 80, 16, 2), (22, 86, 15, 4), (36, 78, 12, 0)):
            paper_ball(svg, cx + dx, dy, r, rng, PAPERS[c])
        paper_ball(svg, cx - 20, 32, 20, rng, PAPERS[0])
        paper_ball(svg, cx + 18, 30, 18, rng, PAPERS[1])
        paper_sheet(svg, 150, 82, 22, 36, -8, rng)
    svg.path("M82 97 L174 97", "none", "#7fa68b", 3)
    # A hood rim where it meets the body.
    svg.path("M54 100 L202 100 L202 108 L54 108 Z", metal(svg, 54, 202, shade(green, -0.25), 0.45, 0.5), "#12301d", 1.6)
    # A round plaque on the body.
    svg.ellipse(cx, 160, 15, 15, svg.rad(cx - 4, 156, 18, [(0, "#f2f5ee"), (1, "#b9c2b3")]), "#12301d", 2)
    svg.path("M121 154 L135 154 M123 157 L124 170 L132 170 L133 157 M126 151 L130 151",
             "none", "#1f4a30", 2.4)
    return svg


# ---------------------------------------------------------------------------------------------
# Style 8: a pixel-art bin on a 32 x 32 grid


PIX = 8


def pixel(full):
    svg = Svg()
    cells = {}

    def put(x, y, c):
        # One row lower than drawn: room above for a lid pushed up by the heap.
        cells[(x, y + 1)] = c

    outline = "#1d2233"
    tones = ["#33507a", "#4a6fa3", "#6892c9", "#94b8e6", "#d6e7ff"]

    # Body: rows 10 to 28, columns narrowing towards the foot.
    for y in range(10, 29):
        inset = (y - 10) // 7
        x0, x1 = 7 + inset, 24 - inset
        ridges = (x0 + 5, x1 - 5) if 12 <= y <= 26 else ()
        for x in range(x0, x1 + 1):
            if x in (x0, x1) or y == 28:
                put(x, y, outline)
                continue
            u = (x - x0) / (x1 - x0)
            if u < 0.18:
                t = 2
            elif u < 0.32:
                t = 4 if (x + y) % 2 == 0 and u < 0.28 else 3
            elif u < 0.62:
                t = 2
            elif u < 0.8:
                t = 1 if (x + y) % 2 else 2
            else:
                t = 0
            # Upright ridges pressed into the side, one shade darker.
            put(x, y, tones[max(0, t - 1) if x in ridges else t])
    # Rim.
    for x in range(6, 26):
        put(x, 9, outline if x in (6, 25) else (tones[4] if 9 <= x <= 12 else tones[3]))
        put(x, 10, outline)

    def lid(dx, dy):
        for x in range(6, 26):
            put(x + dx, 7 + dy, outline)
            put(x + dx, 8 + dy, outline if x in (6, 25) else (tones[4] if 8 <= x <= 11 else tones[3]))
        for x in range(7, 25):
            put(x + dx, 6 + dy, outline)
        for x in range(8, 24):
            put(x + dx, 7 + dy, tones[4] if x < 12 else tones[2])
        put(7 + dx, 7 + dy, outline)
        put(24 + dx, 7 + dy, outline)
        for x in range(13, 19):
            put(x + dx, 4 + dy, outline)
        put(13 + dx, 5 + dy, outline)
        put(18 + dx, 5 + dy, outline)
        for x in range(14, 18):
            put(x + dx, 5 + dy, tones[3])

    if full:
        paper = ["#ffffff", "#e3e3dc", "#a9a99f"]
        yellow = ["#fff2a0", "#f0cd4a", "#b99327"]

        def ball(cx, cy, r, pal):
            for y in range(cy - r, cy + r + 1):
                for x in range(cx - r, cx + r + 1):
                    d = (x - cx) ** 2 + (y - cy) ** 2
                    if d > r * r + r:
                        continue
                    edge = d > (r - 1) * (r - 1) + r - 1
                    if edge:
                        put(x, y, outline)
                    elif (x - cx) + (y - cy) < -1:
                        put(x, y, pal[0])
                    elif (x - cx) + (y - cy) > 1:
                        put(x, y, pal[2])
                    else:
                        put(x, y, pal[1])
            put(cx - 1, cy, pal[2])
            put(cx, cy + 1, pal[2])

        blue = ["#eef5ff", "#bcd3f0", "#7f9cc4"]
        # The lid is off: the heap shows above the rim.
        ball(22, 6, 3, blue)
        ball(9, 6, 3, paper)
        ball(15, 4, 3, yellow)
        ball(26, 7, 2, paper)
        ball(19, 2, 2, paper)
    else:
        lid(0, 0)
    # A soft shadow under the pixels, then the pixels in runs per row.
    shadow(svg, 128, 232, 84, 8)
    for y in range(32):
        x = 0
        while x < 32:
            c = cells.get((x, y))
            if c is None:
                x += 1
                continue
            run = 1
            while cells.get((x + run, y)) == c:
                run += 1
            svg.rect(x * PIX, y * PIX, run * PIX, PIX, c)
            x += run
    return svg


# ---------------------------------------------------------------------------------------------
# Style 0's own pair, shown when the desktop's icon theme has no trash pictures: a plain, rounded
# light-grey bin with a snap-on rim, quiet enough to sit among a theme's icons.


def system_bin(full):
    svg = Svg()
    rng = random.Random(3)
    cx, yt, rxt, ryt, yb, rxb, ryb = 128, 96, 70, 15, 222, 58, 12
    grey = "#d9dcdf"
    edge = "#737a81"
    shadow(svg, cx, yb + 5, 84, 10)
    # The opening: a darker inside, lit at the far wall.
    svg.ellipse(cx, yt, rxt - 3, ryt - 2, svg.lin(0, yt - ryt, 0, yt + ryt, [
        (0, "#aeb3b8"), (0.45, "#6e757c"), (1, "#4a5056")]))
    if full:
        pile(svg, cx, yt + 5, rxt - 6, rng, 0.7)
    # The body, lit from the left, with a soft highlight rather than a metal gleam.
    svg.path(tub(cx, yt, rxt, ryt, yb, rxb, ryb), metal(svg, cx - rxt, cx + rxt, grey, 0.55, 0.3), edge, 2.2)
    # Pressed upright grooves, following the taper and the curve of the front.
    for u in (-0.62, -0.31, 0, 0.31, 0.62):
        sag_t = ryt * math.sqrt(1 - u * u)
        sag_b = ryb * math.sqrt(1 - u * u)
        top = (cx + u * (rxt - 8), yt + sag_t + 18)
        bottom = (cx + u * (rxb - 6), yb + sag_b - 20)
        svg.line([top, bottom], "#000000", 8, 0.1)
        svg.line([(top[0] + 3, top[1] + 1), (bottom[0] + 3, bottom[1] + 1)], "#ffffff", 2.2, 0.55)
        svg.line([(top[0] - 2, top[1]), (bottom[0] - 2, bottom[1])], "#5c636a", 1.4, 0.35)
    # A faint foot line where the bin rounds into its base.
    svg.path("M%s %s " % (f2(cx - rxb + 1), f2(yb - 8)) + arc_lower(cx, yb - 8, rxb - 1, ryb),
             "none", "#ffffff", 1.6, 0.45)
    # The rim: a slightly wider band, lighter than the body, with a lit top edge.
    rim_rx = rxt + 5
    svg.path(band(cx, yt, rim_rx, yt + 12, rim_rx - 1, ryt + 1),
             metal(svg, cx - rim_rx, cx + rim_rx, shade(grey, 0.25), 0.6, 0.28), edge, 2.2)
    svg.ellipse(cx, yt, rim_rx - 2.5, ryt + 0.5, "none", svg.lin(cx - rim_rx, 0, cx + rim_rx, 0, [
        (0, "#c3c8cc"), (0.3, "#ffffff"), (0.7, "#eef0f2"), (1, "#b5bbc0")]), 5)
    svg.ellipse(cx, yt, rim_rx, ryt + 3, "none", edge, 1.6)
    svg.ellipse(cx, yt, rim_rx - 5, ryt - 2, "none", "#5a6168", 1.4, 0.8)
    return svg


# ---------------------------------------------------------------------------------------------

STYLES = [
    ("alt_trash", "Alley Trash", alley),
    ("alt_trash1", "Classic Mesh", mesh),
    ("alt_trash2", "Glass Bin", glass),
    ("alt_trash3", "Modern Trash", modern),
    ("wood", "Wooden Trash", wooden),
    ("legs", "Mafia Barrel", barrel),
    ("garb1", "Outdoor Trash", street),
    ("pixel_trash", "Pixel Trash", pixel),
    ("system_trash", "System Trash", system_bin),
]


def main():
    check = sys.argv[1:] == ["--check"]
    stale = []
    for stem, title, draw in STYLES:
        for state, full in (("empty", False), ("full", True)):
            text = draw(full).text("%s, %s" % (title, state))
            path = os.path.join(HERE, "%s_%s.svg" % (stem, state))
            if check:
                try:
                    with open(path, encoding="utf-8") as f:
                        if f.read() != text:
                            stale.append(path)
                except OSError:
                    stale.append(path)
                continue
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        print("not what generate.py writes today (run it and commit the result):", *stale, sep="\n  ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
