#!/usr/bin/env python3
"""Make the golden table: argument vectors from a fixed seed, each with the
line that the given ck_formula binary prints for it.

    tests/golden/make_table.py build/ck_formula > tests/golden/table.tsv

A row is the nine arguments and the three output fields, tab-separated.
The table was made once and is kept as data: a build that prints any other
line for any row has changed the program's digits.
"""
import math
import random
import subprocess
import sys

SEED = 20261222
ROWS = 300

# Values that spread through the products, and a size printed in full.
EDGE_ROWS = [
    ["0.5", "1.5", "0", "inf", "1", "2", "1", "0", "1"],
    ["0.5", "1.5", "0", "1", "-inf", "2", "1", "0", "1"],
    ["0.5", "1.5", "0", "nan", "1", "2", "1", "0", "1"],
    ["nan", "0", "0", "1", "2", "3", "1", "0", "1"],
    ["0", "0", "0", "1", "2", "3", "1", "-infinity", "0"],
    ["1e-320", "-0", "0", "-0", "-0", "-0", "-0", "-0", "-0"],
    ["0.25", "-0.75", "0", "1e20", "-1e20", "1e20", "0.5", "0", "3"],
]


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
        return ("%+.15E" % v)
    return repr(v)


def row(rng):
    turns = 4 * math.pi
    alpha = rng.uniform(-turns, turns)
    beta = rng.uniform(-turns, turns)
    point = [rng.choice((-1, 1)) * 10 ** rng.uniform(-3, 12) for _ in range(3)]
    omega = rng.choice((-1, 1)) * 10 ** rng.uniform(-3, 1)
    t0 = rng.uniform(-100, 100)
    t1 = rng.uniform(-100, 100)
    unused = rng.choice(("0", "x", "-1e300", "unused"))
    values = [alpha, beta, None, *point, omega, t0, t1]
    return [unused if v is None else notation(rng, v) for v in values]


def main():
    binary = sys.argv[1]
    rng = random.Random(SEED)
    for args in [row(rng) for _ in range(ROWS)] + EDGE_ROWS:
        out = subprocess.run([binary, *args], check=True, capture_output=True, text=True).stdout
        fields = out.rstrip("\n").split("\t")
        assert len(fields) == 3 and out.endswith("\n"), out
        print("\t".join(args + fields))


if __name__ == "__main__":
    main()
