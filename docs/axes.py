#!/usr/bin/env python3
"""Draw docs/axes.svg, the picture of the axis convention:

	docs/axes.py > docs/axes.svg

The axes are drawn in an oblique projection: x to the right, y up, z
towards the viewer and down to the left.  The axis u is tilted by alpha
from +y towards +z, then swung by beta about y from +z towards +x.  The
loop about u shows a positive turn: counter-clockwise seen from the tip of
u, that is from e1 towards e2 = u x e1 for any e1 square to u.
"""
import math

ALPHA, BETA = 0.55, 0.95	# the angles drawn, in radians
ORIGIN, SCALE = (250.0, 290.0), 237.5
Z_SLANT, Z_SHORT = math.radians(34.6), 0.67

BLUE, GREEN, RED, GREY, INK = "#1f5fbf", "#2a8a2a", "#c0392b", "#999", "#333"


def screen(p):
	x, y, z = p
	return (ORIGIN[0] + SCALE * (x - Z_SHORT * z * math.cos(Z_SLANT)),
		ORIGIN[1] - SCALE * (y - Z_SHORT * z * math.sin(Z_SLANT)))


def scaled(p, k):
	return tuple(k * c for c in p)


def added(*ps):
	return tuple(sum(c) for c in zip(*ps))


def cross(a, b):
	return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
	n = math.sqrt(sum(c * c for c in a))
	return scaled(a, 1 / n)


def pt(p):
	x, y = screen(p)
	return f"{x:.1f},{y:.1f}"


def line(a, b, colour, width, extra=""):
	(x1, y1), (x2, y2) = screen(a), screen(b)
	return (f'<line x1="{x1:.1f}" y1="{y1:.1f}" x2="{x2:.1f}" y2="{y2:.1f}" '
		f'stroke="{colour}" stroke-width="{width}"{extra}/>')


def curve(points, colour, marker):
	d = "M " + " L ".join(pt(p) for p in points)
	return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="2" '
		f'marker-end="url(#{marker})"/>')


def text(p, s, colour, style="", dx=0.0, dy=0.0):
	x, y = screen(p)
	return f'<text x="{x + dx:.1f}" y="{y + dy:.1f}" fill="{colour}"{style}>{s}</text>'


def arc(f, a, b, n=32):
	return [f(a + (b - a) * i / n) for i in range(n + 1)]


def marker(name, colour):
	return (f'<marker id="{name}" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" '
		f'markerHeight="7" orient="auto"><path d="M0,0 L10,5 L0,10 z" fill="{colour}"/></marker>')


def main():
	sa, ca, sb, cb = math.sin(ALPHA), math.cos(ALPHA), math.sin(BETA), math.cos(BETA)
	u = (sa * sb, ca, sa * cb)
	tipped = (0.0, ca, sa)	# u before the swing by beta
	length = 0.72
	out = [
		'<svg xmlns="http://www.w3.org/2000/svg" width="520" height="490" viewBox="0 0 520 490" '
		'font-family="DejaVu Sans, Arial, sans-serif" font-size="15">',
		'<rect width="100%" height="100%" fill="white"/>',
		"<defs>" + "".join(marker(*m) for m in
			(("ak", INK), ("ab", BLUE), ("ag", GREEN), ("ar", RED))) + "</defs>",
	]
	for axis, name, dx, dy in (((1, 0, 0), "+x", 8, 5), ((0, 1, 0), "+y", -8, -10),
				   ((0, 0, 1), "+z", -30, 2)):
		out.append(line((0, 0, 0), axis, INK, 1.6, ' marker-end="url(#ak)"'))
		out.append(text(axis, name, INK, dx=dx, dy=dy))
	out.append(text((0, 0, 0), "O", INK, dx=6, dy=18))

	# alpha: from +y towards +z in the y-z plane.
	r = 0.36
	out.append(curve(arc(lambda t: (0, r * math.cos(t), r * math.sin(t)), 0, ALPHA),
			 BLUE, "ab"))
	out.append(text((0, r * math.cos(ALPHA / 2), r * math.sin(ALPHA / 2)), "α", BLUE,
			' font-style="italic"', dx=-30, dy=0))
	out.append(line((0, 0, 0), scaled(tipped, length), BLUE, 1.4, ' stroke-dasharray="6,4"'))

	# beta: the tipped axis swung about y, on the circle at height cos alpha.
	h = length * ca
	out.append(curve(arc(lambda t: (length * sa * math.sin(t), h, length * sa * math.cos(t)),
			     0, BETA), GREEN, "ag"))
	out.append(text((length * sa * math.sin(BETA / 2), h, length * sa * math.cos(BETA / 2)),
			"β", GREEN, ' font-style="italic"', dx=-6, dy=20))
	for p in (scaled(tipped, length), scaled(u, length)):
		out.append(line((0, h, 0), p, GREY, 1, ' stroke-dasharray="2,3"'))

	out.append(line((0, 0, 0), scaled(u, 1.2), RED, 2.6, ' marker-end="url(#ar)"'))
	out.append(text(scaled(u, 1.22), "u", RED, ' font-weight="bold"', dx=6, dy=-4))

	# theta: a loop about u above the swing of beta, run from e1 towards
	# e2 = u x e1, its arrowhead in front, where a positive turn moves right.
	e1 = unit(cross(u, (0, 0, 1)))
	e2 = cross(u, e1)
	centre, radius = scaled(u, 1.0), 0.14
	loop = arc(lambda t: added(centre, scaled(e1, radius * math.cos(t)),
				   scaled(e2, radius * math.sin(t))),
		   math.radians(0), math.radians(290), 48)
	out.append(curve(loop, RED, "ar"))
	right = max(loop, key=lambda p: screen(p)[0])
	out.append(text(right, "θ &gt; 0", RED, ' font-style="italic"', dx=10, dy=5))

	caption = ("u = (sin α sin β, cos α, sin α cos β)",
		   "α tips the axis from +y towards +z;",
		   "β then swings it about y from +z towards +x;",
		   "a positive θ turns counter-clockwise seen from the tip of u.")
	for i, s in enumerate(caption):
		out.append(f'<text x="16" y="{408 + 20 * i}" fill="#222" font-size="14">{s}</text>')
	out.append("</svg>")
	print("\n".join(out))


main()
