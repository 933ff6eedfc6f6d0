#!/usr/bin/python3
"""Write src/crsincos_tables.h, the constants of the correctly rounded sine
and cosine, from arbitrary-precision arithmetic (python3-mpmath):

	tools/make_crsincos_tables.py > src/crsincos_tables.h

Every constant is exact as written or the nearest double to its value; no
floating-point maths library is involved.
"""
import mpmath

mpmath.mp.prec = 4000

TWO_OVER_PI_WORDS = 52	# 1664 bits: x up to 2^1024 at 512 bits of fraction
PI_OVER_2_LIMBS = 17	# the integer 1 and 16 limbs of fraction
CW_BITS = 36	# bits of each of the first three parts of pi/2: k C_i exact for k < 2^17
TABLE_STEP = 256	# sin and cos of i/256
TABLE_SIZE = 202	# i up to 201 = (pi/4 + 2^-12) 256 rounded


def SignificantBits(c):
	"""The bits of the double c from its leading one to its last one."""
	n = c.as_integer_ratio()[0]
	return (n // (n & -n)).bit_length()


def words(value, count):
	"""The first count 32-bit words of the fraction of value >= 0."""
	out = []
	frac = value - mpmath.floor(value)
	for _ in range(count):
		frac *= 2**32
		w = int(mpmath.floor(frac))
		out.append(w)
		frac -= w
	return out


def nearest_double(v):
	"""v rounded to nearest double (ties to even), as a Python float."""
	if v == 0:
		return 0.0
	m, e = mpmath.frexp(v)	# v = m 2^e, 1/2 <= |m| < 1
	scaled = mpmath.ldexp(m, 53)
	n = int(mpmath.nint(scaled))	# mpmath's nint rounds half to even
	return float(mpmath.ldexp(n, e - 53))


def hexwords(ws, per_line=6):
	lines = []
	for i in range(0, len(ws), per_line):
		lines.append("\t" + " ".join(f"0x{w:08x}," for w in ws[i:i + per_line]))
	return "\n".join(lines)


def main():
	pi = mpmath.pi
	two_over_pi = words(2 / pi, TWO_OVER_PI_WORDS)
	pi_over_2 = [1] + words(pi / 2, PI_OVER_2_LIMBS - 1)
	p1 = nearest_double(pi / 2)
	p2 = nearest_double(pi / 2 - mpmath.mpf(p1))
	print("/* Made by tools/make_crsincos_tables.py: do not edit. */")
	print("#ifndef CK_FORMULA_CRSINCOS_TABLES_H")
	print("#define CK_FORMULA_CRSINCOS_TABLES_H")
	print()
	print("#include <stdint.h>")
	print()
	print(f"/* 2/pi = sum of kTwoOverPi[i] 2^(-32 (i + 1)), to {32 * TWO_OVER_PI_WORDS} bits. */")
	print(f"static const uint32_t kTwoOverPi[{TWO_OVER_PI_WORDS}] = {{")
	print(hexwords(two_over_pi))
	print("};")
	print()
	print("/* pi/2 = sum of kPiOver2[i] 2^(-32 i), truncated. */")
	print(f"static const uint32_t kPiOver2[{PI_OVER_2_LIMBS}] = {{")
	print(hexwords(pi_over_2))
	print("};")
	print()
	print("/* pi/2 = kPiOver2Hi + kPiOver2Lo, with an error under 2^-107. */")
	print(f"static const double kPiOver2Hi = {p1.hex()};")
	print(f"static const double kPiOver2Lo = {p2.hex()};")
	print()
	# pi/2 in four parts: three of CW_BITS bits, then the nearest double
	# to what is left.
	parts = []
	rest = pi / 2
	for bits in (CW_BITS, CW_BITS, CW_BITS, 53):
		m, e = mpmath.frexp(rest)
		c = mpmath.ldexp(mpmath.nint(mpmath.ldexp(m, bits)), e - bits)
		parts.append(float(c))
		rest -= c
	print(f"/*")
	print(f" * pi/2 = kCodyWaite[0] + ... + kCodyWaite[3] + e, |e| < 2^{int(mpmath.floor(mpmath.log(abs(rest), 2))) + 1}: the first")
	widths = ", ".join(str(SignificantBits(c)) for c in parts[:3])
	print(f" * three of at most {CW_BITS} bits each ({widths}), so that k kCodyWaite[i]")
	print(f" * is exact for k < 2^{53 - CW_BITS}.")
	print(f" */")
	print(f"static const double kCodyWaite[4] = {{")
	for c in parts:
		print(f"\t{c.hex()},")
	print("};")
	print()
	# pi/2 in four full doubles, each the nearest to what the ones
	# before leave: k times each is formed exactly as a double-double.
	wide = []
	rest = pi / 2
	for _ in range(4):
		c = nearest_double(rest)
		wide.append(c)
		rest -= mpmath.mpf(c)
	print(f"/*")
	print(f" * pi/2 = kCodyWaiteWide[0] + ... + kCodyWaiteWide[3] + e, |e| < 2^{int(mpmath.floor(mpmath.log(abs(rest), 2))) + 1},")
	print(f" * each the nearest double to what the ones before leave, for k up to")
	print(f" * 2^40 (ReduceFast).")
	print(f" */")
	print(f"static const double kCodyWaiteWide[4] = {{")
	for c in wide:
		print(f"\t{c.hex()},")
	print("};")
	print()
	print(f"/* sin(i/{TABLE_STEP}) and cos(i/{TABLE_STEP}), each as hi + lo, each part the nearest double. */")
	print(f"static const double kSinCosTable[{TABLE_SIZE}][4] = {{")
	for i in range(TABLE_SIZE):
		a = mpmath.mpf(i) / TABLE_STEP
		row = []
		for v in (mpmath.sin(a), mpmath.cos(a)):
			hi = nearest_double(v)
			row += [hi, nearest_double(v - mpmath.mpf(hi))]
		print("\t{" + ", ".join(f.hex() for f in row) + "},")
	print("};")
	print()
	print("/* Taylor coefficients, each the nearest double: cos d = 1 - d^2/2 + d^4 kCosTail[0] + ... */")
	print("static const double kCosTail[3] = {" + ", ".join(
	    nearest_double(mpmath.mpf((-1)**k) / mpmath.factorial(2 * k)).hex() for k in (2, 3, 4)) + "};")
	print("/* sin d = d + d^3 kSinTail[0] + d^5 kSinTail[1] + ... */")
	print("static const double kSinTail[4] = {" + ", ".join(
	    nearest_double(mpmath.mpf((-1)**k) / mpmath.factorial(2 * k + 1)).hex() for k in (1, 2, 3, 4)) + "};")
	print()
	print("#endif")


main()
