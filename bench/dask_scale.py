#!/usr/bin/python3
"""scripts/ck_formula_dask.py on 1, 2, 4 and 8 workers beside
ck_formula_batch -j N on as many cores, and the script's streaming path.

    /usr/bin/python3 bench/dask_scale.py [-h] [-q] [-w LIST] [-c CORES]
                                         [-n SMALL,LARGE] [-r ROUNDS]
                                         [--build DIR]

For each N of LIST (default 1,2,4,8, those that CORES has room for), on
the first N of CORES (default: every core this process may use) under
taskset, the whole of each way pinned there, its client and cluster too:

  batch -j N     ck_formula_batch -j N FILE > OUT
  dask, shared   ck_formula_dask.py --workers N FILE OUT: the workers read
                 their own byte ranges and copy their parts into OUT
  --parts        the same with --parts: OUT a directory of the workers'
                 parts, no byte copied again
  dask, stream   ck_formula_dask.py --workers N - OUT < FILE: this process
                 reads FILE and sends it, and writes what comes back

A way's speed is the slope between two files of SMALL and LARGE random
lines (bench/points.py; default 1M and 3M): (LARGE - SMALL) lines over
the difference of its two times, so that what both runs share, the
cluster's start above all, drops out.  Each way's output on SMALL is first
compared byte for byte with ck_formula_batch -j 1's.  The ways run in
interleaved rounds, each round every way once in a new order; a cell is
the median of the round's ratios to batch -j N with their range and count.
The client's share is the slope of the bytes the script's own process
read and wrote (rchar and wchar of /proc/PID/io: its sockets to the
cluster included, the modules it imports dropping out) over the input's
bytes.  -q, a trial of the script and no figures: 20,000 and 60,000
lines, one round, N = 1 and 2.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rounds as R  # noqa: E402

PY = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SCRIPT = os.path.join(ROOT, "scripts", "ck_formula_dask.py")
# Run in place of the script: the script itself, then, as it exits, the
# reads and writes of its own threads, on the descriptor FD.  Each
# thread's own counts, sampled every 10 ms while it lives, as the
# process's would take in those of its children too (the cluster's
# workers, once reaped).
COUNTED = """
import os, runpy, sys, threading, time
FD = 3
seen = {}
def sample():
    for t in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/io" % t) as f:
                v = dict(line.split(": ") for line in f.read().split("\\n") if line)
        except OSError:
            continue
        seen[t] = (int(v["rchar"]), int(v["wchar"]))
def watch():
    while True:
        sample()
        time.sleep(0.01)
threading.Thread(target=watch, daemon=True).start()
sys.argv = sys.argv[1:]
try:
    runpy.run_path(sys.argv[0], run_name="__main__")
finally:
    sample()
    os.write(FD, ("%d %d\\n" % tuple(map(sum, zip(*seen.values())))).encode())
"""

def say(*a):
    print(*a, file=sys.stderr, flush=True)


def points(path, n):
    if not os.path.exists(path):
        with open(path + ".new", "wb") as f:
            subprocess.run([PY, os.path.join(HERE, "points.py"), "7", str(n)], stdout=f, check=True)
        os.rename(path + ".new", path)
    return path


def ways(batch, n, cores, counted=False):
    """Each way's command for an input and an output: (argv, its standard
    input, its standard output).  counted: the script under COUNTED."""
    pin = ["taskset", "-c", ",".join(map(str, cores[:n]))]
    dask = pin + [PY] + (["-c", COUNTED] if counted else []) + [
        SCRIPT, "--workers", str(n), "--batch", batch]
    return {
        "batch -j %d" % n: lambda src, dst: (pin + [batch, "-j", str(n), src], None, dst),
        "dask, shared": lambda src, dst: (dask + [src, dst], None, None),
        "dask, shared, --parts": lambda src, dst: (dask + ["--parts", src, dst], None, None),
        "dask, stream": lambda src, dst: (dask + ["-", dst], src, None),
    }


def output(path):
    """The bytes of an output: a file, or a directory of parts in order."""
    if not os.path.isdir(path):
        with open(path, "rb") as f:
            return f.read()
    return b"".join(open(os.path.join(path, p), "rb").read() for p in sorted(os.listdir(path)))


def run(argv, stdin, stdout):
    """Seconds, and the client's (rchar, wchar) when it says them."""
    if "--parts" in argv and os.path.lexists(argv[-1]):
        # --parts makes its directory new
        shutil.rmtree(argv[-1]) if os.path.isdir(argv[-1]) else os.unlink(argv[-1])
    r, w = os.pipe()
    argv = [a.replace("FD = 3", "FD = %d" % w) for a in argv]
    fin = open(stdin, "rb") if stdin else subprocess.DEVNULL
    fout = open(stdout, "wb") if stdout else subprocess.DEVNULL
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdin=fin, stdout=fout, pass_fds=(w,) if "-c" in argv else ())
    os.close(w)
    said = os.read(r, 100)
    rc = p.wait()
    t = time.perf_counter() - t0
    os.close(r)
    for f in (fin, fout):
        if f is not subprocess.DEVNULL:
            f.close()
    if rc != 0:
        raise SystemExit("dask_scale.py: %s exited with status %d" % (argv, rc))
    io = tuple(map(int, said.split())) if said else None
    return t, io


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("-q", action="store_true", help="a quick run")
    p.add_argument("-w", "--workers", default="1,2,4,8")
    p.add_argument("-c", "--cores", help="taskset-style list (default: all this process may use)")
    p.add_argument("-n", "--lines", default="1000000,3000000", help="SMALL,LARGE")
    p.add_argument("-r", "--rounds", type=int, default=3)
    p.add_argument("--build", default="build")
    a = p.parse_args()
    if a.q:
        a.lines, a.rounds, a.workers = "20000,60000", 1, "1,2"
    small, large = map(int, a.lines.split(","))
    cores = R.parse_cores(a.cores) if a.cores else sorted(os.sched_getaffinity(0))
    counts = [n for n in map(int, a.workers.split(",")) if n <= len(cores)]
    batch = os.path.abspath(os.path.join(a.build, "ck_formula_batch"))
    if not os.access(batch, os.X_OK):
        raise SystemExit("dask_scale.py: no %s: build it first" % batch)
    data = os.path.join(ROOT, "build-bench-dask")
    os.makedirs(data, exist_ok=True)
    files = {k: points(os.path.join(data, "points-%d.txt" % k), k) for k in (small, large)}
    size = os.path.getsize(files[large])
    grown = size - os.path.getsize(files[small])

    out = tempfile.mkdtemp(dir=data)
    want = os.path.join(out, "want")
    subprocess.run([batch, "-j", "1", files[small]], stdout=open(want, "wb"), check=True)
    print(R.cpu_heading())
    print("%d and %d lines (%.0f MB); cores %s; speed as the slope between the two" % (
        small, large, size / 1e6, ",".join(map(str, cores[:max(counts)]))))
    print()
    print("| N | way | M lines/s | ratio to batch -j N | client's reads and writes / INPUT |")
    print("|---:|---|---:|---|---:|")
    for n in counts:
        # The bytes first, and, from the same runs on both files, the
        # client's reads and writes: untimed, as the counting costs.
        io = {}
        for i, (k, f) in enumerate(ways(batch, n, cores, counted=True).items()):
            said = {}
            for m in (small, large):
                got = os.path.join(out, "got-%d" % i)
                argv, fin, fout = f(files[m], got)
                _, said[m] = run(argv, fin, fout)
                if m == small and output(got) != open(want, "rb").read():
                    raise SystemExit("dask_scale.py: %s: other bytes than ck_formula_batch" % k)
            if said[large]:
                io[k] = (sum(said[large]) - sum(said[small])) / grown

        def timed(i, f):
            def go():
                s = {}
                for m in (small, large):
                    dst = os.path.join(out, "got-%d-%d" % (i, m))
                    argv, fin, fout = f(files[m], dst)
                    s[m], _ = run(argv, fin, fout)
                return s[large] - s[small]
            return go
        w = ways(batch, n, cores)
        times = R.interleave({k: timed(i, f) for i, (k, f) in enumerate(w.items())}, a.rounds,
                             warm=0)
        ref = times["batch -j %d" % n]
        for k in w:
            speed = (large - small) / statistics.median(times[k]) / 1e6
            share = "%.2f %%" % (100 * io[k]) if k in io else ""
            print("| %d | %s | %.2f | %s | %s |" % (n, k, speed, R.ratio_cell(ref, times[k]), share),
                  flush=True)
    shutil.rmtree(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
