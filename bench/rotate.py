"""The rotation of ck_formula written in Python, as a user might: the same
elementary matrices multiplied in the same order, so it prints the same line.

    python3 rotate.py tilt azimuth unused x y z rate start end
"""
import math
import re
import sys

# What atof takes: white space, then the longest prefix that is a decimal
# or hexadecimal number, an infinity or a NaN; no such prefix gives 0.
NUMBER = re.compile(r"""[ \t\n\v\f\r]*([+-]?)(?:
      (0x(?:[0-9a-f]+\.?[0-9a-f]*|\.[0-9a-f]+)(?:p[+-]?[0-9]+)?)
    | ((?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:e[+-]?[0-9]+)?)
    | (inf(?:inity)?)
    | (nan(?:\([0-9a-z_]*\))?))""", re.X | re.I)


def atof(text):
    m = NUMBER.match(text)
    if m is None:
        return 0.0
    sign, hexa, dec, inf, nan = m.groups()
    if hexa:
        v = float.fromhex(hexa)
    elif dec:
        v = float(dec)
    else:
        v = float("inf" if inf else "nan")
    return -v if sign == "-" else v


def sin(v):
    # C's sin and cos give a NaN for an infinity, as inf - inf does.
    return math.sin(v) if math.isfinite(v) else v - v


def cos(v):
    return math.cos(v) if math.isfinite(v) else v - v


def fixed(v):
    """%.14f as C prints it, with the sign of a NaN (which the order of a
    product's operands can change, so compare NaNs sign-blind)."""
    if v != v:
        return "-nan" if math.copysign(1.0, v) < 0 else "nan"
    return "%.14f" % v


def mult(a, b):
    """b = a b, in place."""
    t = [[0.0] * 3 for _ in range(3)]
    for i in range(3):
        for j in range(3):
            for k in range(3):
                t[i][j] += a[i][k] * b[k][j]
    b[:] = t


def main(argv):
    if len(argv) - 1 != 9:
        print("give me 9 args not %d!" % (len(argv) - 1))
        return 1
    a, b, _, x, y, z, w, t0, t1 = argv[1:]
    a, b, x, y, z, w, t0, t1 = map(atof, (a, b, x, y, z, w, t0, t1))
    th = (t1 - t0) * w
    sa, ca, sb, cb, st, ct = sin(a), cos(a), sin(b), cos(b), sin(th), cos(th)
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
    print("\t".join(fixed(p[i][0]) for i in range(3)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
