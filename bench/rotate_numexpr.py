"""The rotation of ck_formula with numexpr: the five products written out
with their constant factors dropped (as src/turn_expanded.cpp and
bench/rotate_fast.py have them), the six sines and cosines one evaluate()
each, then each coordinate one expression over them, so that numexpr runs
the whole chain block by block in its own threads.  numexpr calls the C
library's sin and cos, so it gives the command's doubles.

    python3 rotate_numexpr.py [-t THREADS] < FILE

reads FILE's lines of nine fields with np.fromstring and prints each line's
"%.14f" fields, as bench/rotate_fast.py does.  turn() is the arithmetic
alone, for bench/peers_memory.py.
"""
import os
import sys

os.environ.setdefault("NUMEXPR_MAX_THREADS", str(os.cpu_count() or 1))
import numexpr as ne  # noqa: E402
import numpy as np  # noqa: E402

# Each product as the program rounds it, by name, over the names before it;
# the three coordinates are expanded into one expression each from these.
STEPS = [
    ("a10", "(-sa) * (-st)"), ("a12", "(-sa) * ct"), ("a20", "ca * (-st)"), ("a22", "ca * ct"),
    ("b01", "st * (-sa)"), ("b02", "st * ca"),
    ("b11", "ca * ca + a12 * (-sa)"), ("b12", "ca * sa + a12 * ca"),
    ("b21", "sa * ca + a22 * (-sa)"), ("b22", "sa * sa + a22 * ca"),
    ("c00", "cb * ct + sb * a20"), ("c01", "cb * b01 + sb * b21"), ("c02", "cb * b02 + sb * b22"),
    ("c20", "(-sb) * ct + cb * a20"), ("c21", "(-sb) * b01 + cb * b21"), ("c22", "(-sb) * b02 + cb * b22"),
    ("r00", "c00 * cb + c02 * sb"), ("r02", "c00 * (-sb) + c02 * cb"),
    ("r10", "a10 * cb + b12 * sb"), ("r12", "a10 * (-sb) + b12 * cb"),
    ("r20", "c20 * cb + c22 * sb"), ("r22", "c20 * (-sb) + c22 * cb"),
]
COORDS = ["((0.0 + r00 * x) + c01 * y) + r02 * z", "((0.0 + r10 * x) + b11 * y) + r12 * z",
          "((0.0 + r20 * x) + c21 * y) + r22 * z"]


def expand(expr):
    """expr with every step's name replaced by its parenthesized product,
    until only the trig arrays and x, y, z are left."""
    import re
    defs = dict(STEPS)
    pat = re.compile(r"\b(%s)\b" % "|".join(defs))
    while pat.search(expr):
        expr = pat.sub(lambda m: "(" + defs[m.group(1)] + ")", expr)
    return expr


EXPRS = [expand(c) for c in COORDS]


def turn(a, b, x, y, z, w, t0, t1, buf=None, out=None):
    """x', y', z' for arrays of the eight arguments that take part; buf, a
    dict of six arrays of their length made once (sa ca sb cb st ct), and
    out, three arrays, are written into when given."""
    o = (lambda k: None) if buf is None else buf.__getitem__
    th = ne.evaluate("(t1 - t0) * w", out=o("th"))
    trig = {"sa": ne.evaluate("sin(a)", out=o("sa")), "ca": ne.evaluate("cos(a)", out=o("ca")),
            "sb": ne.evaluate("sin(b)", out=o("sb")), "cb": ne.evaluate("cos(b)", out=o("cb")),
            "st": ne.evaluate("sin(th)", out=o("st")), "ct": ne.evaluate("cos(th)", out=o("ct"))}
    trig.update(x=x, y=y, z=z)
    out = out if out is not None else [None] * 3
    return [ne.evaluate(e, local_dict=trig, out=out[k]) for k, e in enumerate(EXPRS)]


def main(argv):
    if len(argv) == 3 and argv[1] == "-t":
        ne.set_num_threads(int(argv[2]))
    elif len(argv) != 1:
        sys.stderr.write("usage: rotate_numexpr.py [-t THREADS] < FILE\n")
        return 2
    else:
        ne.set_num_threads(1)
    v = np.fromstring(sys.stdin.buffer.read().decode("ascii"), dtype=np.float64, sep=" ")
    if v.size % 9 != 0:
        sys.stderr.write("rotate_numexpr.py: not nine fields a line\n")
        return 2
    v = v.reshape(-1, 9)
    cols = [np.ascontiguousarray(v[:, i]) for i in (0, 1, 3, 4, 5, 6, 7, 8)]
    out = np.empty((len(v), 3))
    for k, c in enumerate(turn(*cols)):
        out[:, k] = c
    sys.stdout.write(("%.14f\t%.14f\t%.14f\n" * len(v)) % tuple(out.ravel().tolist()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
