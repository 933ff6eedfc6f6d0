# What the tests of the module share: the golden table, read with the C
# library's strtod as the command reads its arguments, and the caller's
# floating-point environment, set through ctypes.
#
# CK_FORMULA_GOLDEN names the table for the build's option (table.tsv, or
# table-cr.tsv with the correctly rounded sin and cos); CK_FORMULA_FPCSR
# names a small library that reads and writes the control register of
# flush-to-zero (tests/fpcsr.c); without it those cases are skipped.
# CK_FORMULA_BATCH names the batch command, whose lines are the digits
# that results computed elsewhere (on a Dask cluster) are held to;
# CK_FORMULA_COMMAND the command itself, whose NaN signs the module's are.
import ctypes
import ctypes.util
import os
import pathlib
import platform
import subprocess

import numpy as np
import pytest

libc = ctypes.CDLL(None)
libc.strtod.restype = ctypes.c_double
libc.strtod.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
libm = ctypes.CDLL(ctypes.util.find_library("m"))

# <fenv.h>'s values, which differ between architectures.
if platform.machine() in ("aarch64", "arm64"):
	ROUNDING = {"nearest": 0, "upward": 0x400000, "downward": 0x800000, "toward zero": 0xC00000}
	FE_ALL_EXCEPT, FE_DIVBYZERO = 0x1F, 0x02
	CSR_FLAGS = 0  # FPCR holds none: they are in FPSR
else:
	ROUNDING = {"nearest": 0, "upward": 0x800, "downward": 0x400, "toward zero": 0xC00}
	FE_ALL_EXCEPT, FE_DIVBYZERO = 0x3D, 0x04
	CSR_FLAGS = 0x3F  # MXCSR's exception flags


class Golden:
	def __init__(self, path):
		lines = pathlib.Path(path).read_text().splitlines()
		fields = [line.split("\t") for line in lines]
		self.args = np.array([[libc.strtod(f.encode(), None) for f in row[:9]] for row in fields])
		self.want = [row[9:12] for row in fields]


@pytest.fixture(scope="session")
def golden():
	name = os.environ.get("CK_FORMULA_GOLDEN", "table.tsv")
	table = Golden(pathlib.Path(__file__).parent.parent / "golden" / name)
	# As many rows as the table has: a table cut short must not pass.
	assert len(table.want) == {"table.tsv": 312, "table-cr.tsv": 315}[name], "the table is incomplete"
	return table


def command_fields(rows):
	"""The fields that ck_formula_batch prints for rows, each written out
	with the digits that give back its double (a NaN without its sign,
	which repr drops: the fields are compared sign-blind)."""
	batch = os.environ.get("CK_FORMULA_BATCH")
	if not batch:
		pytest.skip("CK_FORMULA_BATCH (the batch command) not given")
	text = "".join(" ".join(repr(float(v)) for v in row) + "\n" for row in rows)
	run = subprocess.run([batch, "-j", "2"], input=text.encode(), capture_output=True, timeout=60)
	assert run.returncode == 0, run.stderr
	return [[sign_blind(f) for f in line.split("\t")] for line in run.stdout.decode().splitlines()]


def fields(points):
	"""What the command would print for each row of points."""
	return [[sign_blind("%.14f" % v) for v in row] for row in points]


def readme_examples():
	"""In docs/python.md, the module's page: each python block, with the
	text block after it that shows what it prints."""
	page = pathlib.Path(__file__).parent.parent.parent / "docs" / "python.md"
	examples = []
	for block in page.read_text().split("```python\n")[1:]:
		code, rest = block.split("```\n", 1)
		examples.append((code, rest.split("```text\n", 1)[1].split("```\n")[0]))
	return examples


def sign_blind(field):
	"""A NaN prints with whatever sign it carries ("%.14f" in Python never shows it)."""
	return field.lstrip("-") if field.lstrip("-") == "nan" else field


class Csr:
	def __init__(self, path):
		self.lib = ctypes.CDLL(path) if path else None
		if self.lib:
			self.lib.ck_test_get_csr.restype = ctypes.c_ulong
			self.lib.ck_test_set_csr.argtypes = [ctypes.c_ulong]
			self.lib.ck_test_flush_bits.restype = ctypes.c_ulong

	def flush_bits(self):
		return self.lib.ck_test_flush_bits() if self.lib else 0

	def get(self):
		return self.lib.ck_test_get_csr() if self.lib else 0

	def set(self, v):
		if self.lib:
			self.lib.ck_test_set_csr(v)


@pytest.fixture(scope="session")
def csr():
	return Csr(os.environ.get("CK_FORMULA_FPCSR"))


class Environment:
	"""The caller's environment for the length of a with block."""

	def __init__(self, csr, rounding, flush, raised):
		self.csr, self.rounding, self.flush, self.raised = csr, rounding, flush, raised

	def __enter__(self):
		libm.fesetround(ROUNDING[self.rounding])
		libm.feclearexcept(FE_ALL_EXCEPT)
		libm.feraiseexcept(self.raised)
		if self.flush:
			self.csr.set(self.csr.get() | self.csr.flush_bits())
		self.before = self.now()
		return self

	def now(self):
		"""The rounding mode and the control bits.  The exception flags are
		NumPy's to clear before a ufunc's loop and to check after it."""
		return (libm.fegetround(), self.csr.get() & ~CSR_FLAGS)

	def __exit__(self, *exc):
		libm.fesetround(0)
		libm.feclearexcept(FE_ALL_EXCEPT)
		self.csr.set(self.csr.get() & ~self.csr.flush_bits())
		return False
