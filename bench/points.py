"""Random input lines for ck_formula_batch, the same for the same seed.

    python3 bench/points.py SEED N

N lines of nine fields, Python's shortest round-trip decimals: angles in
[-7, 7], coordinates in [-1000, 1000], the rate and the times in [-7, 7].
One line in eight has some coordinates 0, one in eight a turn of 0
(start = end) and one in sixteen a point within 1e-14 of the origin, so
that results at or near 0, with their signs and residues, show up often
enough for a byte comparison to see them.
"""
import random
import sys


def main(argv):
    if len(argv) != 3 or not all(a.isdigit() for a in argv[1:]):
        sys.stderr.write("usage: points.py SEED N\n")
        return 2
    rng = random.Random(int(argv[1]))
    u = rng.uniform
    out = sys.stdout
    lines = []
    for _ in range(int(argv[2])):
        f = [u(-7, 7), u(-7, 7), u(-7, 7), u(-1000, 1000), u(-1000, 1000),
             u(-1000, 1000), u(-7, 7), u(-7, 7), u(-7, 7)]
        r = rng.random()
        if r < 0.125:
            for i in (3, 4, 5):
                if rng.random() < 0.5:
                    f[i] = 0.0
        elif r < 0.25:
            f[8] = f[7]
        elif r < 0.3125:
            f[3:6] = [u(-1e-14, 1e-14) for _ in range(3)]
        lines.append(" ".join(map(repr, f)))
        if len(lines) == 10000:
            out.write("\n".join(lines) + "\n")
            lines = []
    if lines:
        out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
