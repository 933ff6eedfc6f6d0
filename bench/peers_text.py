#!/usr/bin/python3
"""ck_formula_batch beside other tools that turn a file of lines of nine
numbers into the command's lines: DuckDB (its SQL, through Node's
@duckdb/node-api), mawk and gawk (bench/rotate_scalar.awk), NumPy
(bench/rotate_fast.py, with NumPy's own SIMD sine and cosine and without),
numexpr (bench/rotate_numexpr.py) and pandas (bench/rotate_pandas.py), on
one core and on N, beside the floor of reading the file (cat FILE >
/dev/null).

    bench/peers_text.py [-h] [-q] [-n LINES] [-r ROUNDS] [-s SEED] [-c CORES]
                        [--build DIR] [--build-cr DIR]

LINES random lines (bench/points.py SEED LINES) go through every way, each
writing its own file.  Every way's file is first compared byte for byte
with ck_formula_batch -j 1's, and a few lines of edge cases (signed zeros,
NaN, infinities, huge and subnormal values) with what ck_formula_batch
prints for them; what differs is said.  Then the ways run in interleaved
rounds (each round every way once, in a new order) and every figure is a
ratio to ck_formula_batch's time in the same round: the median, its range
and the count of rounds.  One-core ways run on the first of CORES (default
8-11 where this process may use them, else the last four cores it may use),
N-core ways on all of them (N = their count) under taskset.

ck_formula_batch comes from DIR (default build) and the correctly rounded
one from the --build-cr DIR (default build-cr), as the README builds them.
DuckDB is installed with npm into build-bench-peers/duckdb-node (or
$CK_FORMULA_BENCH_NPM_DIR) the first time; without node, npm or the
network its rows are left out, said so.  -q (a quick run: 5,000 lines, one
round) never installs anything.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rounds as R  # noqa: E402

PY = "/usr/bin/python3"
DUCKDB_PACKAGE = os.environ.get("CK_FORMULA_BENCH_DUCKDB", "@duckdb/node-api@2.0.0-r.1")
SIMD_OFF = "AVX512_SKX"    # NumPy 1.24's dispatch target of its own float64 sin and cos
EDGE = """0 0 0 -0 -0 -0 0 0 0
0 0 0 -1e-15 1e-15 -0 0 0 0
1 2 0 nan 1 2 0.5 0 1
1 2 0 -nan 1 2 0.5 0 1
1 2 0 inf 1 2 0.5 0 1
1 2 0 1 2 3 inf 0 1
0 0 0 1e308 1e308 1e308 0 0 0
1 2 0 1e60 -1e60 1e60 0.5 0 1
3 1 0 1e-320 -4e-320 2e-310 2 0 1
1e22 1e300 0 1 2 3 -1e300 1 2
"""


def say(*a):
    print(*a, file=sys.stderr, flush=True)


def have_module(m):
    return subprocess.run([PY, "-c", "import " + m], capture_output=True).returncode == 0


def duckdb_dir(work, install):
    """The directory whose node_modules holds @duckdb/node-api, or None and
    why not."""
    d = os.environ.get("CK_FORMULA_BENCH_NPM_DIR") or os.path.join(work, "duckdb-node")
    if os.path.isdir(os.path.join(d, "node_modules", "@duckdb", "node-api")):
        return d, None
    if not shutil.which("node") or not shutil.which("npm"):
        return None, "no node or npm here"
    if not install:
        return None, "not installed, and -q installs nothing"
    os.makedirs(d, exist_ok=True)
    say("installing %s with npm into %s/" % (DUCKDB_PACKAGE, d))
    try:
        r = subprocess.run(["npm", "install", "--prefix", d, "--no-audit", "--no-fund", "--no-save",
                            DUCKDB_PACKAGE], capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        return None, "npm install took over 10 minutes"
    if r.returncode != 0:
        return None, "npm install failed (no network?): " + (r.stderr.strip().splitlines() or ["?"])[-1]
    return d, None


def differ(a, b):
    """Lines (1-based) where files a and b differ, and the two line counts."""
    with open(a, "rb") as f:
        x = f.read().split(b"\n")
    with open(b, "rb") as f:
        y = f.read().split(b"\n")
    bad = [i + 1 for i in range(max(len(x), len(y)))
           if (x[i] if i < len(x) else None) != (y[i] if i < len(y) else None)]
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("-q", action="store_true", help="quick run: 5,000 lines, one round, no install")
    ap.add_argument("-n", type=int, default=1000000, help="lines (default 1000000)")
    ap.add_argument("-r", type=int, default=3, help="timed rounds (default 3)")
    ap.add_argument("-s", type=int, default=1, help="seed of the lines (default 1)")
    ap.add_argument("-c", help="cores, as taskset -c takes them (default 8-11)")
    ap.add_argument("--build", default="build")
    ap.add_argument("--build-cr", default="build-cr")
    a = ap.parse_args()
    if a.q:
        a.n, a.r = 5000, 1
    if a.n < 1 or a.r < 1:
        ap.error("-n and -r want whole numbers above 0")
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    cores = R.parse_cores(a.c) if a.c else R.default_cores(4)
    one, many, N = str(cores[0]), ",".join(map(str, cores)), len(cores)
    work = "build-bench-peers"
    os.makedirs(work, exist_ok=True)

    batch, batch_cr = os.path.join(a.build, "ck_formula_batch"), os.path.join(a.build_cr, "ck_formula_batch")
    for b in (batch, batch_cr):
        if not os.access(b, os.X_OK):
            sys.exit("bench/peers_text.py: no %s: build it first (cmake -S . -B %s ...)" % (b, os.path.dirname(b)))
    for t in ("taskset", "cat"):
        if not shutil.which(t):
            sys.exit("bench/peers_text.py: needs %s" % t)
    skipped = []
    if not have_module("numpy"):
        sys.exit("bench/peers_text.py: needs NumPy for %s (Debian package python3-numpy)" % PY)

    # name -> (command as a list, cores, environment additions, output file)
    ways = {}

    def way(key, cmd, on, env=None, out=None):
        ways[key] = (cmd, on, env or {}, out or os.path.join(work, "out." + key))

    inp = os.path.join(work, "points-%d-%d.txt" % (a.s, a.n))
    if not os.path.exists(inp):
        say("making %d lines, seed %d" % (a.n, a.s))
        with open(inp + ".tmp", "w") as f:
            subprocess.run([PY, "bench/points.py", str(a.s), str(a.n)], stdout=f, check=True)
        os.rename(inp + ".tmp", inp)
    edge = os.path.join(work, "edge.txt")
    with open(edge, "w") as f:
        f.write(EDGE)

    way("batch", [batch, "-j", "1", "{in}"], one)
    way("batch_cr", [batch_cr, "-j", "1", "{in}"], one)
    ddir, why = duckdb_dir(work, not a.q)
    if ddir:
        node_path = os.path.join(os.path.abspath(ddir), "node_modules")
        dk = ["node", "bench/rotate_duckdb.mjs", "-s", "-t"]
        way("duckdb", dk + ["1", "{in}", "{out}"], one, {"NODE_PATH": node_path})
        way("duckdb_n", dk + [str(N), "{in}", "{out}"], many, {"NODE_PATH": node_path})
    else:
        skipped.append("DuckDB: " + why)
    for awk in ("mawk", "gawk"):
        if shutil.which(awk):
            way(awk, [awk, "-f", "bench/rotate_scalar.awk", "{in}"], one)
        else:
            skipped.append("%s: not installed (Debian package %s)" % (awk, awk))
    way("numpy", [PY, "bench/rotate_fast.py", "<{in}"], one)
    way("numpy_off", [PY, "bench/rotate_fast.py", "<{in}"], one, {"NPY_DISABLE_CPU_FEATURES": SIMD_OFF})
    if have_module("numexpr"):
        way("numexpr", [PY, "bench/rotate_numexpr.py", "-t", "1", "<{in}"], one)
    else:
        skipped.append("numexpr: not installed (Debian package python3-numexpr)")
    if have_module("pandas"):
        way("pandas", [PY, "bench/rotate_pandas.py", "{in}", "{out}"], one, {"NPY_DISABLE_CPU_FEATURES": SIMD_OFF})
    else:
        skipped.append("pandas: not installed (Debian package python3-pandas)")
    way("batch_n", [batch, "-j", str(N), "{in}"], many)
    way("batch_cr_n", [batch_cr, "-j", str(N), "{in}"], many)
    way("cat", ["cat", "{in}"], one, out=os.devnull)

    inner = {}    # DuckDB's own query seconds, start-up left out

    def runner(key, src, dst):
        cmd, on, env, _ = ways[key]
        stdin = None
        args = []
        for c in cmd:
            if c == "<{in}":
                stdin = src
            else:
                args.append(c.replace("{in}", src).replace("{out}", dst))
        full_env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1", **env)
        writes_itself = any("{out}" in c for c in cmd)

        def go():
            fin = open(stdin, "rb") if stdin else subprocess.DEVNULL
            fout = subprocess.DEVNULL if writes_itself or dst == os.devnull else open(dst, "wb")
            t0 = time.perf_counter()
            r = subprocess.run(["taskset", "-c", on] + args, stdin=fin, stdout=fout,
                               stderr=subprocess.PIPE, env=full_env)
            t = time.perf_counter() - t0
            for f in (fin, fout):
                if f not in (None, subprocess.DEVNULL):
                    f.close()
            if r.returncode != 0:
                sys.exit("bench/peers_text.py: %s failed: %s" % (key, r.stderr.decode()[-500:]))
            if key.startswith("duckdb"):
                inner.setdefault(key, []).append(float(r.stderr.split()[-1]))
            return t
        return go

    # Bytes first: every way's file against ck_formula_batch -j 1's, and the
    # edge lines against what it prints for them.
    say("checking every way's bytes")
    ref = ways["batch"][3]
    runner("batch", inp, ref)()
    runner("batch", edge, ref + ".edge")()
    same, edge_diff = {}, {}
    for key, (_, _, _, out) in ways.items():
        if key == "cat":
            continue
        if key != "batch":
            runner(key, inp, out)()
        bad = differ(out, ref)
        same[key] = "yes" if not bad else "no: %s of %s lines differ" % (format(len(bad), ","), format(a.n, ","))
        runner(key, edge, out + ".edge")()
        edge_diff[key] = differ(out + ".edge", ref + ".edge")
    cr_n = differ(ways["batch_cr_n"][3], ways["batch_cr"][3])
    if cr_n:
        sys.exit("bench/peers_text.py: correctly rounded -j %d differs from its -j 1 on %d lines" % (N, len(cr_n)))
    fail = [k for k in ways if k not in ("cat", "numpy", "batch_cr", "batch_cr_n") and same[k] != "yes"]
    if fail:
        sys.exit("bench/peers_text.py: other bytes than ck_formula_batch's from " + ", ".join(
            "%s (%s)" % (k, same[k]) for k in fail))
    same["batch_cr"] = same["batch_cr_n"] = ("its own digits (%s); %s" % (
        "the same at -j 1 and -j %d" % N, same["batch_cr"].replace("no: ", "")))
    same["cat"] = "(no output)"

    say("timing: %d rounds of %d ways" % (a.r, len(ways)))
    calls = {k: runner(k, inp, ways[k][3]) for k in ways}
    t = R.interleave(calls, a.r, seed=a.s, warm=0 if a.q else 1)

    print(R.cpu_heading())
    print("%s lines (bench/points.py %d %d, %.0f MB); one core: %s; %d cores: %s" % (
        format(a.n, ","), a.s, a.n, os.path.getsize(inp) / 1e6, one, N, many))
    print()
    names = {
        "batch": "ck_formula_batch -j 1",
        "batch_cr": "ck_formula_batch -j 1, correctly rounded",
        "duckdb": "DuckDB, 1 thread (bench/rotate_duckdb.mjs)",
        "duckdb_q": "DuckDB, 1 thread, the query alone (no start-up)",
        "mawk": "mawk (bench/rotate_scalar.awk)",
        "gawk": "gawk (bench/rotate_scalar.awk)",
        "numpy": "NumPy, fromstring and one % format (bench/rotate_fast.py), its own SIMD sin/cos",
        "numpy_off": "NumPy, the same, NPY_DISABLE_CPU_FEATURES=%s" % SIMD_OFF,
        "numexpr": "numexpr, 1 thread, text as NumPy's (bench/rotate_numexpr.py)",
        "pandas": "pandas read_csv(round_trip) / to_csv (bench/rotate_pandas.py), %s off" % SIMD_OFF,
        "cat": "floor: cat FILE > /dev/null",
        "batch_n": "ck_formula_batch -j %d" % N,
        "batch_cr_n": "ck_formula_batch -j %d, correctly rounded" % N,
        "duckdb_n": "DuckDB, SET threads = %d" % N,
        "duckdb_n_q": "DuckDB, %d threads, the query alone (no start-up)" % N,
    }
    for k in ("duckdb", "duckdb_n"):
        if k in inner:
            t[k + "_q"] = inner[k][-len(t[k]):]
            same[k + "_q"] = same[k]

    def table(title, keys, refkey):
        print("%s; time ÷ %s's in the same round:" % (title, names[refkey]))
        print()
        print("| way | median wall | ns a line | × its time | bytes as ck_formula_batch's? |")
        print("|---|---:|---:|---:|---|")
        for k in keys:
            if k not in t:
                continue
            print("| %s | %.3f s | %s | %s | %s |" % (
                names[k], statistics.median(t[k]), R.per_item(t[k], a.n),
                R.ratio_cell(t[k], t[refkey]), same[k]))
        print()

    table("Text, one core", ["batch", "batch_cr", "duckdb", "duckdb_q", "mawk", "gawk", "numpy", "numpy_off",
                             "numexpr", "pandas", "cat"], "batch")
    table("Text, %d cores" % N, ["batch_n", "batch_cr_n", "duckdb_n", "duckdb_n_q", "batch", "cat"], "batch_n")
    print("Edge lines (%s), against ck_formula_batch's lines for them:" % edge)
    print()
    print("| way | edge lines that differ |")
    print("|---|---|")
    for k, bad in edge_diff.items():
        print("| %s | %s |" % (names[k], ", ".join(map(str, bad)) or "none"))
    for s in skipped:
        print()
        print("left out: " + s)
    return 0


if __name__ == "__main__":
    sys.exit(main())
