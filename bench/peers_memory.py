#!/usr/bin/python3
"""Points in memory: ck_formula.turn_rows (the default and the correctly
rounded build's module) beside the same products written out for NumPy
(bench/rotate_fast.py's written_out) and for numexpr
(bench/rotate_numexpr.py), beside NumPy's naive 3x3 matrix form
(bench/rotate_numpy.py) and the floor of moving a point's bytes.

    bench/peers_memory.py [-h] [-q] [-n POINTS] [-r ROUNDS] [-c CORES]
                          [--build DIR] [--build-cr DIR] [--large]

Every way is a process of its own, started once and kept (as in a
long-running program), pinned with sched_setaffinity: one-thread ways to
the first of CORES (default 8-11, as bench/peers_text.py), numexpr's N
threads to all N.  The inputs are POINTS (default 1,000,000) uniform random
rows, angles and times in [-7, 7] and coordinates in [-1000, 1000], the
same in every process: rows of nine float64 for turn_rows, nine contiguous
columns for NumPy, numexpr and ck_formula.turn (the layout each does
best with).  --large: the three angles large instead, of magnitude
uniform in [2^17, 2^40] and either sign (the two angles and the tilt, the
times 0 and 1, so that the tilt times their difference is the tilt).

warm: every array a call writes was made once, before the rounds (out= for
the module, a dict of scratch arrays for NumPy and numexpr); plain: each
call makes its own, and glibc's malloc does as it does (after the first
call it raises its threshold for mapping memory and keeps the freed
arrays in its heap, so later calls mostly find their pages there); cold:
each call makes its own, with malloc told to map every large array afresh
(MALLOC_MMAP_THRESHOLD_=131072, its default, held fixed), so that each
call faults its temporaries in, as a process's first call does.  NumPy runs
as it chooses its code (on AVX-512, its own SIMD float64 sin and cos, other
last bits) and with NPY_DISABLE_CPU_FEATURES=AVX512_SKX, which NumPy 1.24
reads as "not that dispatch target" and so calls the C library's sin and
cos (AVX512F alone leaves its sine and cosine as they are).

Every way's doubles are first compared bit for bit with turn_rows' (the
default build), and turn_rows' with ck_formula_batch's lines on the first
2,000 points (each build's against its own command).  Then the ways run in
interleaved rounds, one call each a round in a new order, and each figure
is a ratio to turn_rows' (default build, warm) time in the same round:
median, range and count of rounds.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rounds as R  # noqa: E402

PY = "/usr/bin/python3"
SIMD_OFF = "AVX512_SKX"
COLD = {"MALLOC_MMAP_THRESHOLD_": "131072"}

# key: (label, build, kind, mode, simd off, threads); mode is "warm",
# "plain" or "cold" (see above)
WAYS = {
    "rows": ("`ck_formula.turn_rows`, rows of nine, warm (out=)", "build", "rows", "warm", False, 1),
    "rows_cold": ("`ck_formula.turn_rows`, cold", "build", "rows", "cold", False, 1),
    "turn": ("`ck_formula.turn`, nine columns, warm (out=)", "build", "turn", "warm", False, 1),
    "rows_cr": ("`ck_formula.turn_rows`, correctly rounded, warm", "build-cr", "rows", "warm", False, 1),
    "rows_cr_cold": ("`ck_formula.turn_rows`, correctly rounded, cold", "build-cr", "rows", "cold", False, 1),
    "np_warm": ("NumPy written out, its own SIMD sin/cos, warm", None, "numpy", "warm", False, 1),
    "np_cold": ("NumPy written out, its own SIMD sin/cos, cold", None, "numpy", "cold", False, 1),
    "np_plain": ("NumPy written out, its own SIMD sin/cos, plain (NumPy's temporaries, glibc's malloc as it is)",
                 None, "numpy", "plain", False, 1),
    "np_off_warm": ("NumPy written out, %s off (C library's sin/cos), warm" % SIMD_OFF, None, "numpy", "warm", True, 1),
    "np_off_plain": ("NumPy written out, %s off, plain" % SIMD_OFF, None, "numpy", "plain", True, 1),
    "np_off_cold": ("NumPy written out, %s off, cold" % SIMD_OFF, None, "numpy", "cold", True, 1),
    "ne_1": ("numexpr written out, 1 thread, warm", None, "numexpr", "warm", False, 1),
    "ne_n": ("numexpr written out, {N} threads on {N} cores, warm", None, "numexpr", "warm", False, 0),
    "naive": ("NumPy, naive 3x3 matrix products (bench/rotate_numpy.py), its own SIMD sin/cos, plain", None,
              "naive", "plain", False, 1),
    "floor": ("floor: NumPy copies of a point's 72 B in and 24 B out (np.copyto, arrays made once)", None,
              "floor", "warm", False, 1),
}


def inputs(n, rows, large=False):
    import numpy as np
    rng = np.random.default_rng(18)
    cols = [rng.uniform(-7, 7, n), rng.uniform(-7, 7, n), np.zeros(n)]
    cols += [rng.uniform(-1000, 1000, n) for _ in range(3)]
    cols += [rng.uniform(-7, 7, n) for _ in range(3)]
    if large:
        for i in (0, 1, 6):
            cols[i] = rng.uniform(2.0**17, 2.0**40, n) * rng.choice([-1.0, 1.0], n)
        cols[7], cols[8] = np.zeros(n), np.ones(n)
    return np.column_stack(cols) if rows else cols


def child(kind, warm, threads, n, large):
    """A worker: reads 'run' (one timed call, prints seconds), 'save PATH'
    (the last result as an (n, 3) .npy) or 'quit' from standard input."""
    import numpy as np
    data = inputs(n, kind in ("rows", "floor"), large)
    res = None
    if kind in ("rows", "turn"):
        import ck_formula
        out = np.empty((n, 3)) if warm else None
        if kind == "rows":
            call = (lambda: ck_formula.turn_rows(data, out=out)) if warm else (lambda: ck_formula.turn_rows(data))
        else:
            outs = tuple(np.empty(n) for _ in range(3))
            call = (lambda: ck_formula.turn(*data, out=outs)) if warm else (lambda: ck_formula.turn(*data))
    elif kind == "numpy":
        from rotate_fast import NAMES, written_out
        buf = {k: np.empty(n) for k in NAMES} if warm else None
        outs = [np.empty(n) for _ in range(3)] if warm else None
        args = [data[i] for i in (0, 1, 3, 4, 5, 6, 7, 8)]
        call = lambda: written_out(*args, buf=buf, out=outs)
    elif kind == "numexpr":
        import numexpr as ne
        import rotate_numexpr
        ne.set_num_threads(threads)
        buf = {k: np.empty(n) for k in ("th", "sa", "ca", "sb", "cb", "st", "ct")} if warm else None
        outs = [np.empty(n) for _ in range(3)] if warm else None
        args = [data[i] for i in (0, 1, 3, 4, 5, 6, 7, 8)]
        call = lambda: rotate_numexpr.turn(*args, buf=buf, out=outs)
    elif kind == "naive":
        from rotate_numpy import expression
        args = [data[i] for i in (0, 1, 3, 4, 5, 6, 7, 8)]
        call = lambda: expression(*args)
    else:
        din, dout = np.empty_like(data), np.empty((n, 3))
        src_out = np.ones((n, 3))

        def call():
            np.copyto(din, data)
            np.copyto(dout, src_out)
    res = call()
    for line in sys.stdin:
        cmd = line.split()
        if cmd[0] == "run":
            t0 = time.perf_counter()
            res = call()
            print(time.perf_counter() - t0, flush=True)
        elif cmd[0] == "save":
            if kind == "floor":
                p = np.zeros((n, 3))
            elif isinstance(res, np.ndarray):
                p = res
            else:
                p = np.column_stack(res)
            np.save(cmd[1], np.ascontiguousarray(p))
            print("saved", flush=True)
        else:
            return


class Worker:
    def __init__(self, key, n, cores, builds, N, large):
        label, build, kind, mode, off, threads = WAYS[key]
        env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1",
                   NUMEXPR_MAX_THREADS=str(max(N, 1)))
        if build:
            env["PYTHONPATH"] = os.path.join(builds[build], "python", "lib")
        if off:
            env["NPY_DISABLE_CPU_FEATURES"] = SIMD_OFF
        if mode == "cold":
            env.update(COLD)
        threads = threads or N
        on = cores if threads > 1 else cores[:1]
        self.p = subprocess.Popen([PY, os.path.abspath(__file__), "--child", kind, str(int(mode == "warm")),
                                   str(threads), str(n), str(int(large))], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE,
                                  text=True, env=env, preexec_fn=lambda: os.sched_setaffinity(0, on))

    def ask(self, s):
        self.p.stdin.write(s + "\n")
        self.p.stdin.flush()
        r = self.p.stdout.readline()
        if not r:
            sys.exit("bench/peers_memory.py: a worker ended early")
        return r

    def run(self):
        return float(self.ask("run"))

    def close(self):
        self.p.stdin.write("quit\n")
        self.p.stdin.close()
        self.p.wait()


def command_check(rows, got, batch, tmp):
    """The first rows' "%.14f" fields of got against ck_formula_batch's lines
    for them; the number of lines that differ."""
    path = os.path.join(tmp, "rows.txt")
    with open(path, "w") as f:
        for r in rows:
            f.write(" ".join(repr(float(v)) for v in r) + "\n")
    want = subprocess.run([batch, "-j", "1", path], capture_output=True, text=True, check=True).stdout
    mine = "".join("%.14f\t%.14f\t%.14f\n" % tuple(p) for p in got)
    return sum(a != b for a, b in zip(want.split("\n"), mine.split("\n"))) + abs(
        want.count("\n") - mine.count("\n"))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3] == "1", int(sys.argv[4]), int(sys.argv[5]), sys.argv[6] == "1")
        return 0
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-q", action="store_true", help="quick run: 20,000 points, one round")
    ap.add_argument("-n", type=int, default=1000000, help="points (default 1000000)")
    ap.add_argument("-r", type=int, default=3, help="timed rounds (default 3)")
    ap.add_argument("-c", help="cores, as taskset -c takes them (default 8-11)")
    ap.add_argument("--build", default="build")
    ap.add_argument("--build-cr", default="build-cr")
    ap.add_argument("--large", action="store_true", help="angles of magnitude in [2^17, 2^40]")
    a = ap.parse_args()
    if a.q:
        a.n, a.r = 20000, 1
    if a.n < 1 or a.r < 1:
        ap.error("-n and -r want whole numbers above 0")
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    cores = R.parse_cores(a.c) if a.c else R.default_cores(4)
    N = len(cores)
    builds = {"build": a.build, "build-cr": a.build_cr}
    for b in builds.values():
        if not os.path.isdir(os.path.join(b, "python", "lib", "ck_formula")):
            sys.exit("bench/peers_memory.py: no module in %s/python/lib: build it first" % b)
    keys = list(WAYS)
    left_out = []
    if subprocess.run([PY, "-c", "import numexpr"], capture_output=True).returncode:
        keys = [k for k in keys if not k.startswith("ne_")]
        left_out.append("numexpr: not installed (Debian package python3-numexpr)")
    say = lambda s: print(s, file=sys.stderr, flush=True)
    say("starting %d workers, %s points each" % (len(keys), format(a.n, ",")))
    workers = {k: Worker(k, a.n, cores, builds, N, a.large) for k in keys}
    import numpy as np
    rows_differ = {}
    with tempfile.TemporaryDirectory() as tmp:
        res = {}
        for k, w in workers.items():
            path = os.path.join(tmp, k + ".npy")
            w.ask("save " + path)
            res[k] = np.load(path)
        want = res["rows"].view(np.uint64)
        for k in keys:
            if k != "floor":
                rows_differ[k] = int(np.count_nonzero((res[k].view(np.uint64) != want).any(axis=1)))
        few = inputs(a.n, True, a.large)[:2000]
        for k, b in (("rows", a.build), ("rows_cr", a.build_cr)):
            bad = command_check(few, res[k][:2000], os.path.join(b, "ck_formula_batch"), tmp)
            if bad:
                sys.exit("bench/peers_memory.py: %s differs from %s/ck_formula_batch on %d of the first rows"
                         % (k, b, bad))
        for k in ("rows_cold", "turn"):
            if rows_differ[k]:
                sys.exit("bench/peers_memory.py: %s differs from turn_rows on %d rows" % (k, rows_differ[k]))
        if rows_differ["rows_cr_cold"] != rows_differ["rows_cr"]:
            sys.exit("bench/peers_memory.py: the correctly rounded module, warm and cold, differ")
        for k in ("np_off_warm", "np_off_cold", "ne_1", "ne_n"):
            if k in rows_differ and rows_differ[k]:
                sys.exit("bench/peers_memory.py: %s: %d rows differ from the command's" % (k, rows_differ[k]))
        res = None
    say("timing: %d rounds of %d ways" % (a.r, len(keys)))
    t = R.interleave({k: w.run for k, w in workers.items()}, a.r, seed=2, warm=0 if a.q else 1)
    for w in workers.values():
        w.close()

    print(R.cpu_heading())
    print("%s points in memory%s; one core: %d; %d cores: %s" % (
        format(a.n, ","), ", angles in [2^17, 2^40]" if a.large else "", cores[0], N, ",".join(map(str, cores))))
    print()
    print("| way | median | ns a point | × turn_rows' time | × correctly rounded turn_rows' | rows unlike the command's |")
    print("|---|---:|---:|---:|---:|---|")
    for k in keys:
        label = WAYS[k][0].replace("{N}", str(N))
        if k == "rows":
            d = "none (checked against ck_formula_batch on the first 2,000)"
        elif k.startswith("rows_cr"):
            d = "%s of the default build's (its own digits; checked against its ck_formula_batch)" % format(
                rows_differ[k], ",")
        elif k == "floor":
            d = "(no output)"
        else:
            d = format(rows_differ[k], ",") or "none"
        print("| %s | %.3f s | %s | %s | %s | %s |" % (
            label, statistics.median(t[k]), R.per_item(t[k], a.n), R.ratio_cell(t[k], t["rows"]),
            R.ratio_cell(t[k], t["rows_cr"]), d))
    for s in left_out:
        print()
        print("left out: " + s)
    return 0


if __name__ == "__main__":
    sys.exit(main())
