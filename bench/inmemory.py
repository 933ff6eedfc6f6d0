"""Points in memory, on one core: ck_formula.turn, ck_formula.turn_rows and
the C library's ck_formula_turn_n against NumPy's own expression of the same
products (bench/rotate_numpy.py's), each way in a fresh process.

    bench/inmemory.py [-r ROUNDS] LIBCK_FORMULA [N...]

LIBCK_FORMULA is the shared library (build/libck_formula.so); the module
ck_formula is imported from the path (PYTHONPATH=build/python/lib).  N
defaults to 1000000 and 10000000.  Inputs are uniform random angles in
[-7, 7] and coordinates in [-1000, 1000], the same for every way: nine
columns for the ufunc, eight (all but the third) for the expression, one
array of rows of nine for turn_rows and turn_n.  The time is the best of
ROUNDS (default 5) runs of the way alone; the peak is the process's peak
resident memory above what it held with its inputs made, over the first run
(Linux's VmHWM, reset through /proc/self/clear_refs).

The reference is the command's arithmetic, ck_formula_turn_n's doubles:
every way's outputs are compared with them bit for bit.  On a CPU with
AVX-512, NumPy's float64 sine and cosine are its own SIMD code there, with
other last bits; so the expression runs twice, as NumPy chooses and with
those features off (NPY_DISABLE_CPU_FEATURES), and a row that differs is
the expression's.  Run it pinned: taskset -c 2 bench/inmemory.py.
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rotate_numpy import expression  # noqa: E402

WAYS = ["turn_n", "numpy", "numpy-no-avx512", "turn", "turn_rows"]
AVX512 = "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL"
NAMES = {
	"turn_n": "`ck_formula_turn_n`",
	"numpy": "NumPy's expression",
	"numpy-no-avx512": "NumPy's expression, AVX-512 off",
	"turn": "`ck_formula.turn`",
	"turn_rows": "`ck_formula.turn_rows`",
}


def has_avx512():
	from numpy.core._multiarray_umath import __cpu_features__
	return all(__cpu_features__.get(f) for f in AVX512.split())


def inputs(n, rows):
	rng = np.random.default_rng(18)
	cols = [rng.uniform(-7, 7, n), rng.uniform(-7, 7, n), np.zeros(n)]
	cols += [rng.uniform(-1000, 1000, n) for _ in range(3)]
	cols += [rng.uniform(-7, 7, n) for _ in range(3)]
	return np.column_stack(cols) if rows else cols


def status(field):
	with open("/proc/self/status") as f:
		for line in f:
			if line.startswith(field + ":"):
				return int(line.split()[1]) * 1024


def child(way, n, rounds, lib, out):
	data = inputs(n, way in ("turn_rows", "turn_n"))
	if way.startswith("numpy"):
		run = lambda: expression(*data[:2], *data[3:])
	elif way == "turn":
		import ck_formula
		run = lambda: ck_formula.turn(*data)
	elif way == "turn_rows":
		import ck_formula
		run = lambda: ck_formula.turn_rows(data)
	else:
		c = ctypes.CDLL(lib)
		c.ck_formula_turn_n.argtypes = [ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p]

		def run():
			p = np.empty((n, 3))
			c.ck_formula_turn_n(n, data.ctypes.data, p.ctypes.data)
			return p
	base = status("VmRSS")
	with open("/proc/self/clear_refs", "w") as f:
		f.write("5")
	result = run()
	peak = status("VmHWM") - base
	best = float("inf")
	for _ in range(rounds):
		del result
		t = time.perf_counter()
		result = run()
		best = min(best, time.perf_counter() - t)
	p = result if isinstance(result, np.ndarray) else np.column_stack(result)
	np.save(out, np.ascontiguousarray(p))
	print(best, peak)


def main(argv):
	rounds = 5
	if len(argv) > 2 and argv[1] == "-r":
		rounds = int(argv[2])
		argv = argv[:1] + argv[3:]
	if len(argv) >= 2 and argv[1] == "--child":
		child(argv[2], int(argv[3]), int(argv[4]), argv[5], argv[6])
		return 0
	if len(argv) < 2:
		sys.stderr.write(__doc__)
		return 2
	lib, sizes = argv[1], [int(s) for s in argv[2:]] or [1000000, 10000000]
	env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
	ways = [w for w in WAYS if w != "numpy-no-avx512" or has_avx512()]
	print("| points | way | time (s) | peak above inputs (MiB) | outputs (MiB) | x NumPy's speed | "
		"x NumPy's, AVX-512 off | rows unlike the command's |")
	print("|---|---|---|---|---|---|---|---|")
	with tempfile.TemporaryDirectory() as tmp:
		for n in sizes:
			res = {}
			for way in ways:
				out = os.path.join(tmp, way + ".npy")
				child_env = dict(env, NPY_DISABLE_CPU_FEATURES=AVX512) if way == "numpy-no-avx512" else env
				r = subprocess.run([sys.executable, argv[0], "--child", way, str(n), str(rounds), lib, out],
					env=child_env, capture_output=True, text=True, check=True, timeout=3600)
				t, peak = r.stdout.split()
				res[way] = (float(t), int(peak), out)
			want = np.load(res["turn_n"][2], mmap_mode="r").view(np.uint64)
			for way in ways:
				t, peak, out = res[way]
				got = np.load(out, mmap_mode="r").view(np.uint64)
				differ = int(np.count_nonzero((got != want).any(axis=1)))
				speed = ["%.2f" % (res[w][0] / t) if w in res else "-" for w in ("numpy", "numpy-no-avx512")]
				same = "reference" if way == "turn_n" else "%d" % differ
				print("| %d | %s | %.3f | %.1f | %.1f | %s | %s | %s |" % (n, NAMES[way], t, peak / 2**20,
					n * 24 / 2**20, speed[0], speed[1], same))
	return 0


if __name__ == "__main__":
	sys.exit(main(sys.argv))
