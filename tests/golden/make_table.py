#!/usr/bin/python3
"""Make the golden table: argument vectors from a fixed seed, each with the
line that ck_formula must print for it, worked out here and not recorded
from any build.

    tests/golden/make_table.py > tests/golden/table.tsv
    tests/golden/make_table.py --correctly-rounded > tests/golden/table-cr.tsv

A row is the nine arguments and the three output fields, tab-separated.

The program's own arithmetic is replayed exactly: the arguments read as
correctly rounded doubles (as strtod reads them), theta = (t1 - t0) * omega,
the five matrix products summed from +0 over k in the fixed order, every
product and sum rounded to double (Python floats are IEEE doubles), and the
line formatted as C's "%.14f" formats it (both print the exact binary value
rounded to fourteen decimals).

What the program does not control is the maths library's sin and cos, which
need not be correctly rounded.  So a row is kept only when each of its six
sines and cosines, worked out with mpmath at 256 bits, lies within a quarter
of an ulp of a double: any sin and cos with an error below three quarters of
an ulp (glibc's FMA and generic variants, musl and the others err by little
more than half an ulp) returns that double, and the row's line is then the
same on every correct build.  A row is never chosen by what some build
printed.

With --correctly-rounded the table is for the build whose sin and cos are
correctly rounded (CK_FORMULA_CORRECTLY_ROUNDED): every candidate row is
kept, the sines and cosines are mpmath's rounded to the nearest double, and
rows are added whose sines and cosines maths libraries are known to miss.

Needs python3-mpmath; it uses no floating-point maths library itself, only
+, -, * and string conversions, so it gives the same table on every machine.
"""
import random
import struct
import sys

import mpmath

SEED = 20261222
ROWS = 300
# A sine or cosine counts as safe within this fraction of the gap to the
# neighbouring double.
MARGIN = mpmath.mpf(1) / 4

INF = float("inf")
PI = 3.141592653589793  # the double nearest to pi; only scales the angles

# Fixed rows, for what they show (their sines and cosines are safe too):
# non-finite values that spread through the products, a size printed in
# full, and subnormal inputs and intermediates, which a build that flushes
# them to zero (a link with -ffast-math or -Ofast) prints otherwise.
FIXED_ROWS = [
    ["0.375", "1.25", "0", "inf", "1", "2", "1.75", "0", "1"],
    ["0.375", "1.25", "0", "1", "-inf", "2", "1.75", "0", "1"],
    ["0.375", "1.25", "0", "nan", "1", "2", "1.75", "0", "1"],
    ["nan", "0", "0", "1", "2", "3", "1.75", "0", "1"],
    ["0", "0", "0", "1", "2", "3", "1", "-infinity", "0"],
    ["1e-320", "-0", "0", "-0", "-0", "-0", "-0", "-0", "-0"],
    ["-1.25", "1.75", "0", "1e20", "-1e20", "1e20", "0.875", "0", "4"],
    # A subnormal coordinate, and subnormal products of it: -0.000... only
    # while subnormals are kept.
    ["0", "0", "0", "-1e-310", "0", "0", "0", "0", "0"],
    ["0", "0", "0", "0", "0", "-1e-300", "1e-20", "0", "1"],
    ["0", "0", "0", "-0x1p-1074", "0x1p-1074", "-0x0.8p-1022", "0", "0", "0"],
    # Subnormal products of sines: X(a) Y(theta) has sin a sin theta, about
    # 1e-320, in row 1, column 0, and a coordinate of 1e307 brings it up to
    # the printed digits: y' is about 1e-13, or 0 if it was flushed.
    ["1e-160", "0", "0", "1e307", "0", "0", "1e-160", "0", "1"],
    ["-3e-170", "0", "0", "-1e307", "0", "0", "2e-150", "-1", "1"],
]

# For the correctly rounded build only: arguments hard to reduce or to
# round, with coordinates large enough that the last bit of every sine
# and cosine, or of the one the row is for, changes the printed line.
CR_ROWS = [
    # the double nearest to a multiple of pi/2 of all doubles: cos a is
    # -4.687e-19, which z' = 1e20 cos a shows in full
    ["0x1.6ac5b262ca1ffp+849", "0", "0", "0", "1e20", "0", "1.5707963267948966", "0", "1"],
    # sin a within 2^-22 ulp of halfway between two doubles
    ["-0x1.26d5a0e4a47c2p+1", "0.5", "0", "1e15", "1e15", "1e15", "1", "0", "1"],
    ["-2.0000000000000004", "1e22", "0", "3e15", "-2e15", "1e15", "1", "-1", "1"],
]


def value(text):
    """The double that atof makes of one of the notations used here."""
    return float.fromhex(text) if "0x" in text else float(text)


def neighbours(d):
    """The doubles next below and next above the finite double d."""
    bits = struct.unpack("<q", struct.pack("<d", d))[0]
    step = lambda b: struct.unpack("<d", struct.pack("<q", b))[0]
    if d == 0:
        tiny = step(1)
        return -tiny, tiny
    if bits > 0:
        return step(bits - 1), step(bits + 1)
    return step(bits + 1), step(bits - 1)


def rounded(x, f):
    """f(x) for f = sin or cos, correctly rounded, and whether it is safe."""
    if x != x or x in (INF, -INF):
        return float("nan"), True
    if x == 0:
        return (x, True) if f is mpmath.sin else (1.0, True)
    with mpmath.workprec(256):
        exact = f(mpmath.mpf(x))
        d = float(exact)
        lo, hi = neighbours(d)
        gap = (mpmath.mpf(d) - lo) if exact < d else (mpmath.mpf(hi) - d)
        off = abs(exact - d) / gap
    assert off <= mpmath.mpf(1) / 2, (x, f)
    return d, off <= MARGIN


def mult(a, b):
    """b <- a b, each element summed from +0 over k = 0, 1, 2."""
    t = [[0.0] * 3 for _ in range(3)]
    for i in range(3):
        for j in range(3):
            s = 0.0
            for k in range(3):
                s += a[i][k] * b[k][j]
            t[i][j] = s
    b[:] = t


def line(args):
    """The program's line for args, and whether every sine and cosine is safe."""
    a, b, _, x, y, z, w, t0, t1 = args
    a, b, x, y, z, w, t0, t1 = map(value, (a, b, x, y, z, w, t0, t1))
    th = (t1 - t0) * w
    (sa, ok1), (ca, ok2) = rounded(a, mpmath.sin), rounded(a, mpmath.cos)
    (sb, ok3), (cb, ok4) = rounded(b, mpmath.sin), rounded(b, mpmath.cos)
    (st, ok5), (ct, ok6) = rounded(th, mpmath.sin), rounded(th, mpmath.cos)
    yb = [[cb, 0.0, sb], [0.0, 1.0, 0.0], [-sb, 0.0, cb]]
    ybi = [[cb, 0.0, -sb], [0.0, 1.0, 0.0], [sb, 0.0, cb]]
    xa = [[1.0, 0.0, 0.0], [0.0, ca, -sa], [0.0, sa, ca]]
    xai = [[1.0, 0.0, 0.0], [0.0, ca, sa], [0.0, -sa, ca]]
    yt = [[ct, 0.0, st], [0.0, 1.0, 0.0], [-st, 0.0, ct]]
    p = [[x, 0.0, 0.0], [y, 0.0, 0.0], [z, 0.0, 0.0]]
    mult(xa, yt)
    mult(yt, xai)
    mult(yb, xai)
    mult(xai, ybi)
    mult(ybi, p)
    fields = ["%.14f" % p[i][0] for i in range(3)]
    return fields, all((ok1, ok2, ok3, ok4, ok5, ok6))


def decimal(rng, lo, hi):
    """sign * m * 10^e, m in [1, 10), e in [lo, hi), read from a string."""
    sign = rng.choice(("-", ""))
    return float("%s%re%d" % (sign, rng.uniform(1, 10), rng.randrange(lo, hi)))


def notation(rng, v):
    """v written in one of the notations atof reads."""
    kind = rng.randrange(6)
    if kind == 0:
        return "%.17g" % v
    if kind == 1:
        return "%.6e" % v
    if kind == 2:
        return "%.*f" % (rng.randrange(1, 10), v)
    if kind == 3:
        return float.hex(v)
    if kind == 4:
        return "%+.15E" % v
    return repr(v)


def candidate(rng):
    turns = 4 * PI
    alpha = rng.uniform(-turns, turns)
    beta = rng.uniform(-turns, turns)
    point = [decimal(rng, -3, 12) for _ in range(3)]
    omega = decimal(rng, -3, 1)
    t0 = rng.uniform(-100, 100)
    t1 = rng.uniform(-100, 100)
    unused = rng.choice(("0", "x", "-1e300", "unused"))
    values = [alpha, beta, None, *point, omega, t0, t1]
    return [unused if v is None else notation(rng, v) for v in values]


def main():
    every = sys.argv[1:] == ["--correctly-rounded"]
    if sys.argv[1:] and not every:
        sys.exit("usage: make_table.py [--correctly-rounded]")
    rng = random.Random(SEED)
    rows = []
    while len(rows) < ROWS:
        args = candidate(rng)
        fields, safe = line(args)
        if safe or every:
            rows.append(args + fields)
    for args in FIXED_ROWS + (CR_ROWS if every else []):
        fields, safe = line(args)
        assert safe or every, args
        rows.append(args + fields)
    for r in rows:
        sys.stdout.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
