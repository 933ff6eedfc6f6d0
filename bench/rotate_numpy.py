"""The rotation of ck_formula over a whole file with NumPy, as a user might:
every line's elementary matrices at once, multiplied in the program's order
and grouping, each element summed from +0 over k = 0, 1, 2, so that each
line prints what ck_formula prints for it (if NumPy's sin and cos give the
C library's doubles).

    python3 rotate_numpy.py [FILE]

FILE (default standard input) has nine fields a line; the output has the
three "%.14f" fields, tab-separated.
"""
import sys

import numpy as np


def mult(a, b):
    """a b, for 3x3 matrices of arrays (or plain numbers), element-wise."""
    t = [[None] * 3 for _ in range(3)]
    for i in range(3):
        for j in range(3):
            s = 0.0
            for k in range(3):
                s = s + a[i][k] * b[k][j]
            t[i][j] = s
    return t


def expression(a, b, x, y, z, w, t0, t1):
    """The turned point's three coordinates, for arrays (or numbers) of the
    eight arguments that take part."""
    th = (t1 - t0) * w
    sa, ca, sb, cb, st, ct = np.sin(a), np.cos(a), np.sin(b), np.cos(b), np.sin(th), np.cos(th)
    yb = [[cb, 0.0, sb], [0.0, 1.0, 0.0], [-sb, 0.0, cb]]
    ybi = [[cb, 0.0, -sb], [0.0, 1.0, 0.0], [sb, 0.0, cb]]
    xa = [[1.0, 0.0, 0.0], [0.0, ca, -sa], [0.0, sa, ca]]
    xai = [[1.0, 0.0, 0.0], [0.0, ca, sa], [0.0, -sa, ca]]
    yt = [[ct, 0.0, st], [0.0, 1.0, 0.0], [-st, 0.0, ct]]
    p = [[x, 0.0, 0.0], [y, 0.0, 0.0], [z, 0.0, 0.0]]
    yt = mult(xa, yt)
    xai = mult(yt, xai)
    xai = mult(yb, xai)
    ybi = mult(xai, ybi)
    p = mult(ybi, p)
    return p[0][0], p[1][0], p[2][0]


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: rotate_numpy.py [FILE]\n")
        return 2
    v = np.loadtxt(argv[1] if len(argv) == 2 else sys.stdin, dtype=np.float64, ndmin=2)
    a, b, x, y, z, w, t0, t1 = (v[:, i] for i in (0, 1, 3, 4, 5, 6, 7, 8))
    px, py, pz = expression(a, b, x, y, z, w, t0, t1)
    out = np.column_stack([px, py, pz])
    np.savetxt(sys.stdout, out, fmt="%.14f", delimiter="\t")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
