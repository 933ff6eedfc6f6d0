# The module ck_formula: the golden table's digits through both ufuncs, and
# NumPy's behaviour of a ufunc (broadcasting, strides, out=, where=,
# casting, errors) on top of the command's arithmetic.
import os
import platform
import subprocess
import sys

import numpy as np
import pytest

import ck_formula
from conftest import CSR_FLAGS, FE_DIVBYZERO, Environment, readme_examples, sign_blind

def turn_columns(args, **kw):
	"""turn of the nine columns, the command's arguments in its order."""
	return ck_formula.turn(*args.T, **kw)


def bits(*arrays):
	return np.stack([np.asarray(a, dtype=np.float64) for a in arrays]).view(np.uint64)


def test_golden_table_through_turn_and_turn_rows(golden):
	got = np.stack(turn_columns(golden.args), axis=-1)
	differ = [
		(r + 1, ["%.14f" % v for v in got[r]], want)
		for r, want in enumerate(golden.want)
		if [sign_blind("%.14f" % v) for v in got[r]] != [sign_blind(w) for w in want]
	]
	assert differ == []
	assert np.array_equal(bits(ck_formula.turn_rows(golden.args)), bits(got))


def test_the_build_has_the_option_of_the_cmake_build():
	cr = os.environ.get("CK_FORMULA_CORRECTLY_ROUNDED", "OFF").upper() in ("1", "ON", "YES", "TRUE")
	assert ck_formula.correctly_rounded is cr


@pytest.fixture(scope="module")
def rows(golden):
	return golden.args[:64]


def test_broadcasting_and_scalars(rows):
	alpha, x = rows[:8, 0], rows[:5, 3]
	got = ck_formula.turn(alpha[:, None], 0.25, 0, x[None, :], 2.0, -1.5, 0.5, 0.0, 3.0)
	assert all(g.shape == (8, 5) for g in got)
	# The third takes part in broadcasting, though never read.
	assert ck_formula.turn(*[0.0] * 2, np.zeros((2, 1, 1)), *[0.0] * 6)[0].shape == (2, 1, 1)
	with pytest.raises(ValueError):
		ck_formula.turn(alpha, 0.25, np.zeros(3), *[0.0] * 6)
	for i in range(8):
		for j in range(5):
			one = ck_formula.turn(alpha[i], 0.25, 0, x[j], 2.0, -1.5, 0.5, 0.0, 3.0)
			assert all(np.isscalar(v) for v in one)
			assert np.array_equal(bits(*one), bits(*(g[i, j] for g in got)))


def strided_views(rows):
	"""The same rows in other layouts: Fortran order, a transposed block,
	every other row of a larger array, rows and columns reversed twice,
	columns alone reversed twice, a 3-D stack."""
	n = len(rows)
	wide = np.zeros((2 * n, 12))
	wide[::2, 1:10] = rows
	block = np.asfortranarray(rows)
	return {
		"fortran": block,
		"transposed": np.ascontiguousarray(rows.T).T,
		"every other row": wide[::2, 1:10],
		"reversed": rows[::-1, ::-1].copy()[::-1, ::-1],
		"columns reversed": rows[:, ::-1].copy()[:, ::-1],
		"3-d": rows.reshape(4, n // 4, 9),
	}


@pytest.mark.parametrize("layout", ["fortran", "transposed", "every other row", "reversed", "columns reversed",
	"3-d"])
def test_turn_rows_any_layout(rows, layout):
	want = np.stack(turn_columns(rows), axis=-1)
	view = strided_views(rows)[layout]
	got = ck_formula.turn_rows(view)
	assert got.shape == view.shape[:-1] + (3,)
	assert np.array_equal(bits(got.reshape(-1, 3)), bits(want))
	# An output of other strides too: every other column of a wider array.
	out = np.full(view.shape[:-1] + (6,), -7.0)
	ck_formula.turn_rows(view, out=out[..., ::2])
	assert np.array_equal(bits(out[..., ::2].reshape(-1, 3)), bits(want))
	assert (out[..., 1::2] == -7.0).all()
	# Rows of three contiguous doubles, each in a row of six.
	out = np.full(view.shape[:-1] + (6,), -7.0)
	ck_formula.turn_rows(view, out=out[..., :3])
	assert np.array_equal(bits(out[..., :3].reshape(-1, 3)), bits(want))
	assert (out[..., 3:] == -7.0).all()
	# And rows of three in their order, each written backwards.
	back = np.empty(view.shape[:-1] + (3,))[..., ::-1]
	ck_formula.turn_rows(view, out=back)
	assert np.array_equal(bits(back.reshape(-1, 3)), bits(want))


@pytest.mark.parametrize("start", [0, 9 * 16 + 1, 9 * 40])
def test_turn_rows_into_the_rows_own_memory(rows, start):
	"""An out= over the rows' own doubles, from the first one on or from
	within them: every point as if out were an array of its own."""
	want = ck_formula.turn_rows(rows)
	flat = np.concatenate([rows.reshape(-1), np.zeros(3 * len(rows))])
	out = flat[start:start + 3 * len(rows)].reshape(-1, 3)
	ck_formula.turn_rows(flat[:rows.size].reshape(rows.shape), out=out)
	assert np.array_equal(bits(out), bits(want))


def test_turn_strided_columns(rows):
	want = turn_columns(rows)
	got = turn_columns(np.asfortranarray(rows[::-1]))
	assert np.array_equal(bits(*got), bits(*(w[::-1] for w in want)))
	# Each input of a stride of its own: one contiguous column among views
	# of every other element, reversed, and of a row-major block.
	wide = np.zeros((2 * len(rows), 9))
	wide[::2] = rows
	back = rows[::-1].copy()
	cols = [rows[:, 0].copy(), wide[::2, 1], rows[:, 2], back[::-1, 3], rows[:, 4].copy(),
		wide[::2, 5], back[::-1, 6], rows[:, 7], np.asfortranarray(rows)[:, 8]]
	assert len({c.strides for c in cols}) > 3
	assert np.array_equal(bits(*ck_formula.turn(*cols)), bits(*want))
	# Each output of a stride of its own too.
	n = len(rows)
	outs = (np.empty(n), np.full(2 * n, -7.0)[::2], np.empty(3 * n)[::-3])
	ck_formula.turn(*rows.T, out=outs)
	assert np.array_equal(bits(*outs), bits(*want))
	assert (outs[1].base[1::2] == -7.0).all()


def test_nine_arrays_are_the_rows_and_no_other_count_writes_to_one(rows):
	"""A positional argument is never taken for an output: eight or ten
	arrays are refused, and the caller's arrays stay as they were."""
	cols = [c.copy() for c in rows.T]
	assert np.array_equal(bits(*ck_formula.turn(*cols)), bits(*ck_formula.turn_rows(rows).T))
	for count in (8, 10, 11, 12):
		args = [c.copy() for c in (cols * 2)[:count]]
		with pytest.raises(TypeError):
			ck_formula.turn(*args)
		assert np.array_equal(bits(*args), bits(*(cols * 2)[:count]))
	out = np.full((5, 3), 7.0)
	with pytest.raises(TypeError):
		ck_formula.turn_rows(rows[:5], out)
	assert (out == 7.0).all()
	ck_formula.turn_rows(rows[:5], out=out)
	assert np.array_equal(bits(out), bits(ck_formula.turn_rows(rows[:5])))


def test_out_and_where(rows):
	outs = tuple(np.full(len(rows), 5.0) for _ in range(3))
	mask = np.arange(len(rows)) % 3 == 0
	result = turn_columns(rows, out=outs, where=mask)
	assert all(r is o for r, o in zip(result, outs))
	want = turn_columns(rows)
	for o, w in zip(outs, want):
		assert np.array_equal(bits(o[mask]), bits(w[mask]))
		assert (o[~mask] == 5.0).all()


@pytest.mark.parametrize("dtype", [np.float16, np.float32, np.longdouble, np.int32, np.int64, np.uint8, np.bool_])
def test_other_real_types_are_cast_to_double(dtype):
	rows = np.array([[1, 0, 0, 3, 1, 2, 1, 0, 2], [0, 1, 0, 1, 2, 3, 1, 1, 0]] * 3)
	if np.issubdtype(dtype, np.floating):
		rows = rows * dtype(0.7)
	typed = rows.astype(dtype)
	want = np.stack(turn_columns(typed.astype(np.float64)), axis=-1)
	got = np.stack(turn_columns(typed), axis=-1)
	assert got.dtype == np.float64
	assert np.array_equal(bits(got), bits(want))
	assert np.array_equal(bits(ck_formula.turn_rows(typed)), bits(want))


# Numbers of other types than float64 that no float64 holds, or that a
# caller's environment would change in the cast: each must read as its
# exact value rounded to nearest, as the command reads the same number.
TYPED = {
	"int64": np.array([2**53 + 1, -(2**62 + 3), 2**63 - 1, 7], dtype=np.int64),
	"uint64": np.array([2**64 - 1, 2**53 + 1, 2**63 + 2**11 + 1, 7], dtype=np.uint64),
	"float32": np.array([1e-40, -3e-42, 3e38, 0.1], dtype=np.float32),
	"float16": np.array([6e-8, -0.1, 65504, 0.3], dtype=np.float16),
}


def typed_rows(v):
	"""Rows with v as the point, and as the rate and the end of the interval
	(3e38 times 1e-40 turns by 0.03 radians)."""
	rows = np.zeros((len(v), 9), dtype=v.dtype)
	rows[:, 3], rows[:, 4], rows[:, 5] = v, 1, v[::-1]
	rows[:, 6], rows[:, 8] = v[::-1], v
	rows[:, 0] = 1
	return rows


def exact_rows(rows):
	"""The same rows as float64, each number rounded to nearest by Python's
	own exact conversion."""
	return np.array([[float(int(v)) if rows.dtype.kind in "iu" else float(v) for v in row] for row in rows])


@pytest.mark.parametrize("rounding,flush", [("upward", False), ("downward", False), ("toward zero", True),
	("nearest", True)])
@pytest.mark.parametrize("dtype", sorted(TYPED))
def test_other_types_read_as_the_command_reads_them_whatever_the_callers_environment(csr, dtype, rounding,
		flush):
	if flush and not csr.flush_bits():
		pytest.skip("no flush-to-zero control here (or CK_FORMULA_FPCSR not given)")
	rows = typed_rows(TYPED[dtype])
	want = bits(*ck_formula.turn_rows(exact_rows(rows)).T)
	with Environment(csr, rounding, flush, 0) as env:
		by_rows = ck_formula.turn_rows(rows)
		by_columns = turn_columns(rows)
		one = ck_formula.turn(*rows[0])
		after = env.now()
	assert after == env.before
	assert np.array_equal(bits(*by_rows.T), want)
	assert np.array_equal(bits(*by_columns), want)
	assert np.array_equal(bits(*one), want[:, 0])


@pytest.mark.skipif(platform.machine() not in ("x86_64", "AMD64"), reason="MXCSR's traps are x86's")
def test_the_callers_unmasked_traps_do_not_fire_in_the_cast(csr):
	"""Denormal, inexact and invalid traps unmasked in MXCSR: the casts of
	float32 subnormals and of integers of more than 53 bits would end the
	process with SIGFPE in the caller's environment.  In a process of its
	own, which such a signal ends."""
	if not csr.flush_bits():
		pytest.skip("no control register access here (CK_FORMULA_FPCSR not given)")
	code = """if 1:
		import ctypes, os, sys
		import numpy as np
		import ck_formula
		from test_ck_formula import TYPED, typed_rows
		rows = [typed_rows(TYPED[k]) for k in sorted(TYPED)]
		csr = ctypes.CDLL(os.environ["CK_FORMULA_FPCSR"])
		csr.ck_test_get_csr.restype = ctypes.c_ulong
		csr.ck_test_set_csr.argtypes = [ctypes.c_ulong]
		before = csr.ck_test_get_csr()
		csr.ck_test_set_csr(before & ~0x1180)  # unmask denormal, inexact, invalid
		got = [ck_formula.turn_rows(r) for r in rows] + [np.stack(ck_formula.turn(*r.T), -1) for r in rows]
		after = csr.ck_test_get_csr()
		csr.ck_test_set_csr(before)
		print(after & ~0x3f == before & ~0x1180 & ~0x3f)  # the flags are not the test's
		print(np.concatenate(got).view(np.uint64).tobytes().hex())
	"""
	env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(__file__)] + sys.path))
	r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, env=env)
	assert r.returncode == 0, r.stderr
	kept, got = r.stdout.split()
	rows = [exact_rows(typed_rows(TYPED[k])) for k in sorted(TYPED)]
	want = [ck_formula.turn_rows(r) for r in rows] * 2
	assert kept == "True"
	assert got == np.concatenate(want).view(np.uint64).tobytes().hex()


def test_numbers_numpy_has_no_type_for_read_as_the_command_reads_them():
	"""Python ints beyond 64 bits, and object arrays of numbers: the
	nearest double, or an infinity beyond the doubles, as strtod reads
	the same decimal."""
	assert "%.14f" % ck_formula.turn(0, 0, 0, 2**64, 0, 0, 0, 0, 0)[0] == "18446744073709551616.00000000000000"
	assert ck_formula.turn(0, 0, 0, 2**64 + 2**11 + 1, 0, 0, 0, 0, 0)[0] == 2.0**64 + 2**12
	assert ck_formula.turn(0, 0, 0, -(2**2000), 0, 0, 0, 0, 0)[0] == -np.inf
	objects = np.array([[0, 0, 0, 2**70, 1, 2.5, 0, 0, 0], [0, 0, 0, 3, 2, 1, 0, 0, 0]], dtype=object)
	want = ck_formula.turn_rows(np.array([[0, 0, 0, 2.0**70, 1, 2.5, 0, 0, 0], [0, 0, 0, 3, 2, 1, 0, 0, 0]]))
	assert np.array_equal(bits(ck_formula.turn_rows(objects)), bits(want))
	assert np.array_equal(bits(*turn_columns(objects)), bits(*want.T))


@pytest.mark.parametrize(
	"call",
	[
		lambda: ck_formula.turn(1.0, 2.0, 3.0),
		lambda: ck_formula.turn(np.array(["1"]), *[0.0] * 8),
		lambda: ck_formula.turn(*[np.array([1 + 2j])] * 9),
		lambda: ck_formula.turn_rows(np.array([["a"] * 9])),
		lambda: ck_formula.turn_rows(),
	],
	ids=["three args", "strings", "complex", "rows of strings", "no args"],
)
def test_wrong_calls_raise_type_error(call):
	with pytest.raises(TypeError):
		call()


@pytest.mark.parametrize("call", [
	lambda: ck_formula.turn(np.array(["1"]), *[0.0] * 8),
	lambda: ck_formula.turn(*[np.array([1 + 2j])] * 9),
	lambda: ck_formula.turn_rows(np.array([[None] * 9])),
	lambda: ck_formula.turn(*[0.0] * 8, "1"),
], ids=["strings", "complex", "objects that are no numbers", "a string"])
def test_wrong_types_are_said_in_the_modules_words(call):
	with pytest.raises(TypeError, match="must be real numbers"):
		call()


@pytest.mark.parametrize("shape", [(300000, 9), (1, 300000, 9), (2, 150000, 9), (65537, 9)])
def test_rows_of_another_type_are_cast_a_block_at_a_time(shape):
	"""float32 rows: never a whole float64 copy (8 bytes a number) beside
	the result, whatever the leading shape, into out= as well; the rows of
	the last block, short or of one row, turned as the others.  NumPy
	tells tracemalloc of its arrays' memory."""
	import tracemalloc

	big = np.random.default_rng(5).uniform(-7, 7, shape).astype(np.float32)
	want = ck_formula.turn_rows(big.astype(np.float64))
	out = np.full(shape[:-1] + (3,), 7.0)
	tracemalloc.start()
	try:
		got = ck_formula.turn_rows(big)
		into = ck_formula.turn_rows(big, out=out)
		peak = tracemalloc.get_traced_memory()[1]
	finally:
		tracemalloc.stop()
	assert into is out
	assert np.array_equal(bits(got), bits(want))
	assert np.array_equal(bits(out), bits(want))
	# The result and one block of float64 rows; less than a whole copy.
	n = big.size // 9
	assert peak < 24 * n + 72 * min(n, 1 << 16) + (1 << 20)
	assert n < 1 << 17 or peak < big.size * 8
	# A subclass is the ufunc's to wrap, however many rows it has.
	masked = ck_formula.turn_rows(np.ma.masked_array(big))
	assert type(masked) is np.ma.MaskedArray
	assert np.array_equal(bits(masked.data), bits(want))


def test_masked_rows_give_points_masked_where_a_row_is():
	rows = np.ma.masked_array(np.tile([0.0, 0, 0, 1, 2, 3, 0, 0, 0], (3, 1)))
	rows[1, 4] = np.ma.masked
	rows[2, 2] = np.ma.masked  # the unused third takes part in the mask too
	got = ck_formula.turn_rows(rows)
	assert got.shape == got.mask.shape == (3, 3)
	assert got.mask.tolist() == [[False] * 3, [True] * 3, [True] * 3]
	assert got[0].tolist() == [1.0, 2.0, 3.0]
	repr(got)


def test_floating_point_exceptions_inside_are_not_the_callers():
	"""Infinities and NaNs on the way raise flags in the loop; the caller's
	flags are given back as they were, so NumPy sees none of them."""
	rows = np.array([[0, 0, 0, np.inf, 1, 2, 0, 0, 0], [1e308, 2, 0, 1, 2, 3, 1e308, -1e308, 1e308]])
	with np.errstate(all="raise"):
		got = ck_formula.turn_rows(rows)
		by_columns = ck_formula.turn(*rows.T)
	assert np.isnan(got).sum() == 5
	assert np.array_equal(bits(*got.T), bits(*by_columns))


def signed(v):
	"""A double as the command prints it, a NaN with its sign."""
	if np.isnan(v):
		return "-nan" if np.signbit(v) else "nan"
	return "%.14f" % v


def test_nan_signs_are_the_commands():
	"""Rows with NaNs of both signs and infinities among their nine, where
	NaNs meet in the sums and the order of each sum's operands gives the
	sign: every field, NaN signs included, as ck_formula itself prints it
	(one run a row, through xargs), through turn, turn_rows and strided
	rows."""
	command = os.environ.get("CK_FORMULA_COMMAND")
	if not command:
		pytest.skip("CK_FORMULA_COMMAND (the command) not given")
	rng = np.random.default_rng(11)
	rows = rng.uniform(-4, 4, (2000, 9))
	special = np.array([np.nan, -np.nan, np.inf, -np.inf, 0.0, -0.0, 1e300, -1e300])
	mask = rng.random(rows.shape) < 0.2
	rows[mask] = rng.choice(special, mask.sum())
	text = "".join(" ".join(signed(v) if np.isnan(v) else repr(float(v)) for v in row) + "\n" for row in rows)
	run = subprocess.run(["xargs", "-n", "9", command], input=text.encode(), capture_output=True, timeout=120)
	assert run.returncode == 0, run.stderr
	want = run.stdout.decode().splitlines()
	assert len(want) == len(rows)
	wide = np.zeros((2 * len(rows), 10))
	wide[::2, :9] = rows
	ways = {
		"turn_rows": ck_formula.turn_rows(rows),
		"turn": np.stack(turn_columns(rows), axis=-1),
		"strided rows": ck_formula.turn_rows(wide[::2, :9]),
	}
	for way, got in ways.items():
		lines = ["\t".join(signed(v) for v in row) for row in got]
		differ = [(i + 1, g, w) for i, (g, w) in enumerate(zip(lines, want)) if g != w]
		assert differ[:3] == [], "%s: %d rows differ" % (way, len(differ))


def test_a_row_of_other_length_is_refused():
	with pytest.raises(ValueError):
		ck_formula.turn_rows(np.zeros((4, 8)))


CALLERS = [
	("upward", False, 0),
	("downward", False, 0),
	("toward zero", False, 0),
	("nearest", True, 0),
	("upward", True, FE_DIVBYZERO),
	("nearest", False, FE_DIVBYZERO),
]


@pytest.mark.parametrize("rounding,flush,raised", CALLERS)
def test_the_callers_environment_changes_no_bit_and_is_given_back(golden, csr, rounding, flush, raised):
	if flush and not csr.flush_bits():
		pytest.skip("no flush-to-zero control here (or CK_FORMULA_FPCSR not given)")
	# A negative subnormal x on the axis: flushed, its sign would be lost.
	args = np.vstack([golden.args, [0, 0, 0, -2.0**-1030, 0, 0, 0, 0, 0]])
	want = bits(*turn_columns(args))
	assert want[0, -1] == np.float64(-(2.0**-1030)).view(np.uint64)
	with Environment(csr, rounding, flush, raised) as env:
		by_columns = turn_columns(args)
		after_turn = env.now()
		by_rows = ck_formula.turn_rows(args)
		after_rows = env.now()
	assert after_turn == env.before
	assert after_rows == env.before
	assert np.array_equal(bits(*by_columns), want)
	assert np.array_equal(bits(*by_rows.T), want)


@pytest.mark.parametrize("rounding", ["upward", "downward", "toward zero"])
def test_long_doubles_are_rounded_to_nearest_whatever_the_callers_mode(csr, rounding):
	"""Long doubles that no double holds are rounded to double by the loop,
	on x86 by the x87 unit, whose own rounding mode the caller's is too."""
	rows = np.random.default_rng(7).uniform(-7, 7, (200, 9)).astype(np.longdouble) / np.longdouble(3)
	if np.finfo(np.longdouble).nmant <= np.finfo(np.float64).nmant:
		pytest.skip("long double is double here")
	want = bits(*ck_formula.turn_rows(rows.astype(np.float64)).T)
	with Environment(csr, rounding, False, 0) as env:
		by_rows = ck_formula.turn_rows(rows)
		by_columns = turn_columns(rows)
		after = env.now()
	assert after == env.before
	assert np.array_equal(bits(*by_rows.T), want)
	assert np.array_equal(bits(*by_columns), want)


def test_the_readme_example_prints_what_the_readme_shows(capsys):
	code, shown = readme_examples()[0]
	exec(compile(code, "docs/python.md", "exec"), {})
	assert capsys.readouterr().out == shown


def test_loading_the_library_and_the_module_keeps_the_callers_control_register(csr):
	"""A link with -ffast-math in the builder's flags would add start-up
	code that turns flush-to-zero on in the process that loads it."""
	if not csr.flush_bits():
		pytest.skip("no flush-to-zero control here (or CK_FORMULA_FPCSR not given)")
	code = """if 1:
		import ctypes, os, sys
		csr = ctypes.CDLL(os.environ["CK_FORMULA_FPCSR"])
		seen = [csr.ck_test_get_csr()]
		if os.environ.get("CK_FORMULA_LIBRARY"):
			ctypes.CDLL(os.environ["CK_FORMULA_LIBRARY"])
		seen.append(csr.ck_test_get_csr())
		import ck_formula
		seen.append(csr.ck_test_get_csr())
		print(" ".join("%#x" % (v & ~int(sys.argv[1])) for v in seen))
	"""
	r = subprocess.run([sys.executable, "-c", code, str(CSR_FLAGS)], capture_output=True, text=True, timeout=30)
	assert r.returncode == 0, r.stderr
	first, library, module = r.stdout.split()
	assert (library, module) == (first, first)
