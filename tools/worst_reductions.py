#!/usr/bin/python3
"""Write tests/crsincos/worst_reductions.tsv: for each binade of doubles
from 2^0 to 2^40, a lower bound on |x - k pi/2| over the whole binade, and
for those from 2^17 up (the fast stage's wide reduction, crsincos.cpp's
ReduceFast) the double found nearest to a multiple of pi/2, with its sine
and cosine correctly rounded (python3-mpmath):

	tools/worst_reductions.py > tests/crsincos/worst_reductions.tsv

The method.  In the binade [2^E, 2^(E+1)), x = m 2^(E-52) with m an
integer in [2^52, 2^53), and x 2/pi = m a + an integer, a the fraction of
2^(E-52) 2/pi.  The convergents p/q of a's continued fraction are its best
approximations: |q a - p| <= |m a - n| for every m below the next
convergent's denominator.  So the last q below 2^53 gives the least
|m a - n| over all m < 2^53, a lower bound for the binade, and pi/2 times
it bounds |x - k pi/2| from below.  The multiples of each q that fall in
[2^52, 2^53) are the candidates for the double nearest to a multiple;
where the least of them meets the bound, it is the binade's nearest.
"""
import mpmath

mpmath.mp.prec = 800	# 2^40 and 2^-70 of reduced argument, with room

FIRST, WIDE, LAST = 0, 17, 40	# binades 2^FIRST .. 2^(LAST - 1); rows from 2^WIDE


def nearest_double(v):
	"""v rounded to nearest double (ties to even), as a Python float."""
	if v == 0:
		return 0.0
	m, e = mpmath.frexp(v)
	n = int(mpmath.nint(mpmath.ldexp(m, 53)))
	return float(mpmath.ldexp(n, e - 53))


def denominators(a):
	"""The denominators below 2^53 of the convergents of a in (0, 1)."""
	qs, q0, q1, t = [1], 1, 0, a	# q0, q1: the last two denominators, 0/1 first
	while True:
		t = 1 / t
		digit = int(mpmath.floor(t))
		t -= digit
		q = digit * q0 + q1
		if q >= 2**53:
			return qs
		qs.append(q)
		q1, q0 = q0, q
		if t == 0:
			return qs


def binade(e):
	"""(bound, m, distance): the lower bound on |x 2/pi - k| and the nearest found."""
	a = mpmath.ldexp(2 / mpmath.pi, e - 52)
	a -= mpmath.floor(a)
	qs = denominators(a)
	dist = lambda m: abs(m * a - mpmath.nint(m * a))
	best = None
	for q in qs:
		m = q * ((2**52 + q - 1) // q)
		if m < 2**53 and (best is None or dist(m) < dist(best)):
			best = m
	return dist(qs[-1]), best, dist(best)


def log2(v):
	return float(mpmath.log(v, 2))


def main():
	half_pi = mpmath.pi / 2
	print("# How near a double comes to a multiple of pi/2, binade by binade up to")
	print("# 2^40, and the nearest found in each from 2^17 up, where the fast stage")
	print("# reduces with kCodyWaiteWide, with their sine and cosine correctly")
	print("# rounded.  Made by tools/worst_reductions.py, which says how; a bound")
	print("# holds for every double of its binade.")
	print("#")
	print("# binade\tlog2 of the least |x - k pi/2|, bound\tnearest found")
	rows, low, least = [], None, None
	for e in range(FIRST, LAST):
		bound, m, d = binade(e)
		print(f"# 2^{e}\t{log2(bound * half_pi):.2f}\t{log2(d * half_pi):.2f}")
		if e >= WIDE:
			rows.append((m, e, d))
			least = bound if least is None else min(least, bound)
		else:
			low = bound if low is None else min(low, bound)
	print(f"# below 2^{WIDE}: no double nearer than 2^{log2(low * half_pi):.2f}")
	print(f"# from 2^{WIDE} to 2^{LAST}: no double nearer than 2^{log2(least * half_pi):.2f}")
	print("#")
	print("# x\tsin x\tcos x\tlog2 |x - k pi/2|")
	for m, e, d in rows:
		x = mpmath.ldexp(m, e - 52)
		s, c = (nearest_double(f(x)) for f in (mpmath.sin, mpmath.cos))
		print(f"{float(x).hex()}\t{s.hex()}\t{c.hex()}\t{log2(d * half_pi):.2f}")


main()
