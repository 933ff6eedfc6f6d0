"""The rotation of ck_formula written in Python, as a user might: the same
elementary matrices multiplied in the same order, so it prints the same line.

    python3 rotate.py tilt azimuth unused x y z rate start end
"""
import math
import sys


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
    a, b, x, y, z, w, t0, t1 = map(float, (a, b, x, y, z, w, t0, t1))
    th = (t1 - t0) * w
    sa, ca, sb, cb, st, ct = math.sin(a), math.cos(a), math.sin(b), math.cos(b), math.sin(th), math.cos(th)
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
    print("%.14f\t%.14f\t%.14f" % (p[0][0], p[1][0], p[2][0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
