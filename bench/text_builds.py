#!/usr/bin/python3
"""Two builds of ck_formula_batch side by side on the text path: -j 1 from
a file on one core, and -j N beside N processes of -j 1 on its byte ranges
(--bytes), one core each, for N = 2 to the cores given.

    bench/text_builds.py [-h] [-n LINES] [-r ROUNDS] [-s SEED] [-c CORES]
                         [--jobs-lines LINES] BUILD [BUILD...]

Each BUILD is a build directory holding ck_formula_batch (one built before
a change and one after, say).  LINES random lines (bench/points.py SEED
LINES) are the one-core input, --jobs-lines (default 4 times LINES) the
N-core one.  Every build's output is first compared byte for byte: its -j N
with its -j 1, and the builds whose -j 1 print the same bytes are named.  The ways run in interleaved rounds (each
round every way once, in a new order), output to /dev/null, pinned with
taskset to CORES (default 8-11 where this process may use them, else its
last four cores), one-core ways to the first.  A -j 1 cell is the median
ns a line, its range and the count of rounds; a -j N cell is the median of
the rounds' speed of -j N over that of the N processes, its range and the
count: 1 is the threads as fast as the processes.
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rounds as R  # noqa: E402

PY = "/usr/bin/python3"


def lines_file(work, seed, n):
    path = os.path.join(work, "points-%d-%d.txt" % (seed, n))
    if not os.path.exists(path):
        print("making %d lines, seed %d" % (n, seed), file=sys.stderr, flush=True)
        with open(path + ".tmp", "w") as f:
            subprocess.run([PY, "bench/points.py", str(seed), str(n)], stdout=f, check=True)
        os.rename(path + ".tmp", path)
    return path


def run_threads(batch, cores, n, path):
    subprocess.run(["taskset", "-c", ",".join(map(str, cores[:n])), batch, "-j", str(n), path],
                   stdout=subprocess.DEVNULL, check=True)


def run_processes(batch, cores, n, path):
    size = os.path.getsize(path)
    ps = [subprocess.Popen(["taskset", "-c", str(cores[i]), batch, "-j", "1",
                            "--bytes=%d-%d" % (size * i // n, size * (i + 1) // n), path],
                           stdout=subprocess.DEVNULL) for i in range(n)]
    if any(p.wait() != 0 for p in ps):
        sys.exit("bench/text_builds.py: a process of %s failed" % batch)


def digest(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, check=True)
    return r.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("builds", nargs="+", metavar="BUILD")
    ap.add_argument("-n", type=int, default=1000000, help="lines on one core (default 1000000)")
    ap.add_argument("--jobs-lines", type=int, help="lines on N cores (default 4 times -n)")
    ap.add_argument("-r", type=int, default=7, help="timed rounds (default 7)")
    ap.add_argument("-s", type=int, default=1, help="seed of the lines (default 1)")
    ap.add_argument("-c", help="cores, as taskset -c takes them (default 8-11)")
    a = ap.parse_args()
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    cores = R.parse_cores(a.c) if a.c else R.default_cores(4)
    work = "build-bench-text"
    os.makedirs(work, exist_ok=True)
    one = lines_file(work, a.s, a.n)
    many = lines_file(work, a.s, a.jobs_lines or 4 * a.n)
    bins = [os.path.join(b, "ck_formula_batch") for b in a.builds]
    for b in bins:
        if not os.access(b, os.X_OK):
            sys.exit("bench/text_builds.py: no %s" % b)
    outputs = []
    for b in bins:
        ones = digest([b, "-j", "1", one]), digest([b, "-j", "1", many])
        threads = digest(["taskset", "-c", ",".join(map(str, cores)), b, "-j", str(len(cores)), many])
        if threads != ones[1]:
            sys.exit("bench/text_builds.py: %s -j %d prints other bytes than -j 1" % (b, len(cores)))
        outputs.append(ones)
    groups = []
    for i, o in enumerate(outputs):
        for g in groups:
            if outputs[g[0]] == o:
                g.append(i)
                break
        else:
            groups.append([i])

    ways = {}
    for i, b in enumerate(bins):
        ways[(i, 1, "j")] = lambda b=b: run_threads(b, cores, 1, one)
        for n in range(2, len(cores) + 1):
            ways[(i, n, "j")] = lambda b=b, n=n: run_threads(b, cores, n, many)
            ways[(i, n, "p")] = lambda b=b, n=n: run_processes(b, cores, n, many)
    times = R.interleave(ways, a.r)

    print(R.cpu_heading())
    print("%d lines on one core (core %d), %d on N (cores %s), %d rounds"
          % (a.n, cores[0], a.jobs_lines or 4 * a.n, ",".join(map(str, cores)), a.r))
    print("the same bytes: " + "; ".join(" and ".join(a.builds[i] for i in g) for g in groups))
    head = "| build | -j 1, ns a line |" + "".join(
        " -j %d ÷ %d processes |" % (n, n) for n in range(2, len(cores) + 1))
    print(head)
    print("|---|" + "---:|" * len(cores))
    for i, b in enumerate(a.builds):
        t = sorted(times[(i, 1, "j")])
        cells = ["%s (%s–%s, %d)" % (R.per_item(t, a.n), R.per_item(t[:1], a.n),
                                     R.per_item(t[-1:], a.n), len(t))]
        for n in range(2, len(cores) + 1):
            r = sorted(p / j for j, p in zip(times[(i, n, "j")], times[(i, n, "p")]))
            cells.append("%.3f (%.3f–%.3f, %d)" % (statistics.median(r), r[0], r[-1], len(r)))
        print("| %s | %s |" % (b, " | ".join(cells)))


if __name__ == "__main__":
    main()
