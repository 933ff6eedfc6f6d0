"""The rotation of ck_formula over a whole file as the fastest NumPy pipeline
a user might write: the text parsed at once with np.fromstring, the five
products written out with their constant factors dropped, as
src/turn_expanded.cpp has them (it shows why each line is the same double),
and the whole output made by one % format string.  Each line prints what
ck_formula prints for it, if NumPy's sin and cos give the C library's
doubles.

    python3 rotate_fast.py < FILE

Every line must have nine fields.
"""
import sys

import numpy as np


def main():
    v = np.fromstring(sys.stdin.buffer.read().decode("ascii"), dtype=np.float64, sep=" ")
    if v.size % 9 != 0:
        sys.stderr.write("rotate_fast.py: not nine fields a line\n")
        return 2
    v = v.reshape(-1, 9)
    th = (v[:, 8] - v[:, 7]) * v[:, 6]
    sa, ca, sb, cb = np.sin(v[:, 0]), np.cos(v[:, 0]), np.sin(v[:, 1]), np.cos(v[:, 1])
    st, ct = np.sin(th), np.cos(th)
    a10, a12, a20, a22 = (-sa) * (-st), (-sa) * ct, ca * (-st), ca * ct
    b01, b02 = st * (-sa), st * ca
    b11, b12 = ca * ca + a12 * (-sa), ca * sa + a12 * ca
    b21, b22 = sa * ca + a22 * (-sa), sa * sa + a22 * ca
    c00, c01, c02 = cb * ct + sb * a20, cb * b01 + sb * b21, cb * b02 + sb * b22
    c20, c21, c22 = (-sb) * ct + cb * a20, (-sb) * b01 + cb * b21, (-sb) * b02 + cb * b22
    r00, r02 = c00 * cb + c02 * sb, c00 * (-sb) + c02 * cb
    r10, r12 = a10 * cb + b12 * sb, a10 * (-sb) + b12 * cb
    r20, r22 = c20 * cb + c22 * sb, c20 * (-sb) + c22 * cb
    x, y, z = v[:, 3], v[:, 4], v[:, 5]
    out = np.empty((len(v), 3))
    out[:, 0] = 0.0 + r00 * x + c01 * y + r02 * z
    out[:, 1] = 0.0 + r10 * x + b11 * y + r12 * z
    out[:, 2] = 0.0 + r20 * x + c21 * y + r22 * z
    sys.stdout.write(("%.14f\t%.14f\t%.14f\n" * len(v)) % tuple(out.ravel().tolist()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
