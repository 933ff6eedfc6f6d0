"""The rotation of ck_formula over a whole file as a NumPy pipeline: the text
parsed at once with np.fromstring, the five products written out with their
constant factors dropped, as src/turn_expanded.cpp has them (it shows why
each line is the same double), and the whole output made by one % format
string.  Each line prints what ck_formula prints for it, if NumPy's sin and
cos give the C library's doubles (on a CPU with AVX-512 they do not, unless
NPY_DISABLE_CPU_FEATURES=AVX512_SKX turns NumPy's own SIMD sine and cosine
off).

    python3 rotate_fast.py < FILE

Every line must have nine fields.  written_out() is the same arithmetic on
arrays, for bench/peers_memory.py: with buf, a dict of arrays made once,
every product goes into one of them (a long-running program's way); without
it, NumPy makes each temporary anew.
"""
import sys

import numpy as np

# The scratch arrays written_out() needs in buf, each the inputs' length.
NAMES = ("th sa ca sb cb st ct nsa nsb nst a10 a12 a20 a22 b01 b02 b11 b12 b21 b22 "
         "c00 c01 c02 c20 c21 c22 r00 r02 r10 r12 r20 r22 p q").split()


def written_out(a, b, x, y, z, w, t0, t1, buf=None, out=None):
    """x', y', z' for arrays of the eight arguments that take part, each
    product and sum one NumPy operation in the program's order; into out
    (three arrays, or an (n, 3) array's columns) when given."""
    m, ad = np.multiply, np.add
    o = (lambda k: None) if buf is None else buf.__getitem__
    th = m(np.subtract(t1, t0, out=o("p")), w, out=o("th"))
    sa, ca = np.sin(a, out=o("sa")), np.cos(a, out=o("ca"))
    sb, cb = np.sin(b, out=o("sb")), np.cos(b, out=o("cb"))
    st, ct = np.sin(th, out=o("st")), np.cos(th, out=o("ct"))
    nsa, nsb, nst = np.negative(sa, out=o("nsa")), np.negative(sb, out=o("nsb")), np.negative(st, out=o("nst"))

    def fma2(k, p1, p2, p3, p4):    # p1 * p2 + p3 * p4, two roundings and a sum
        return ad(m(p1, p2, out=o("p")), m(p3, p4, out=o("q")), out=o(k))

    a10, a12 = m(nsa, nst, out=o("a10")), m(nsa, ct, out=o("a12"))
    a20, a22 = m(ca, nst, out=o("a20")), m(ca, ct, out=o("a22"))
    b01, b02 = m(st, nsa, out=o("b01")), m(st, ca, out=o("b02"))
    b11, b12 = fma2("b11", ca, ca, a12, nsa), fma2("b12", ca, sa, a12, ca)
    b21, b22 = fma2("b21", sa, ca, a22, nsa), fma2("b22", sa, sa, a22, ca)
    c00, c01, c02 = fma2("c00", cb, ct, sb, a20), fma2("c01", cb, b01, sb, b21), fma2("c02", cb, b02, sb, b22)
    c20, c21, c22 = fma2("c20", nsb, ct, cb, a20), fma2("c21", nsb, b01, cb, b21), fma2("c22", nsb, b02, cb, b22)
    r00, r02 = fma2("r00", c00, cb, c02, sb), fma2("r02", c00, nsb, c02, cb)
    r10, r12 = fma2("r10", a10, cb, b12, sb), fma2("r12", a10, nsb, b12, cb)
    r20, r22 = fma2("r20", c20, cb, c22, sb), fma2("r22", c20, nsb, c22, cb)
    if out is None:
        out = [None] * 3
    elif isinstance(out, np.ndarray):
        out = [out[:, 0], out[:, 1], out[:, 2]]
    res = []
    for k, (u, v, s) in enumerate(((r00, c01, r02), (r10, b11, r12), (r20, c21, r22))):
        # ((0 + u x) + v y) + s z, summed from +0 as the program sums it
        acc = ad(0.0, m(u, x, out=o("p")), out=o("p"))
        acc = ad(acc, m(v, y, out=o("q")), out=o("p"))
        res.append(ad(acc, m(s, z, out=o("q")), out=out[k]))
    return res


def main():
    v = np.fromstring(sys.stdin.buffer.read().decode("ascii"), dtype=np.float64, sep=" ")
    if v.size % 9 != 0:
        sys.stderr.write("rotate_fast.py: not nine fields a line\n")
        return 2
    v = v.reshape(-1, 9)
    out = np.empty((len(v), 3))
    written_out(*(v[:, i] for i in (0, 1, 3, 4, 5, 6, 7, 8)), out=out)
    sys.stdout.write(("%.14f\t%.14f\t%.14f\n" * len(v)) % tuple(out.ravel().tolist()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
