# The package as a user installs it: the sdist built, unpacked and
# installed with pip in a virtual environment (offline, on the system's
# NumPy and setuptools), with -ffast-math in the user's flags; installed
# again with the correctly rounded option, and once more after a header
# changed; installed editable.  Each install is held to a golden row and
# to the caller's control register, which neither loading the library
# nor importing the module may change.
import os
import pathlib
import subprocess
import sys
import tarfile
import time

import pytest

ROOT = pathlib.Path(__file__).parent.parent.parent

# Run by the environment's Python in a directory of its own: the golden
# table's first row (the same in both tables), the option, and the control
# bits of the control register (not its exception flags, which NumPy's
# import may raise) before and after loading the library and importing
# the module.
PROBE = """
import ctypes, os, sys
from conftest import CSR_FLAGS
csr = ctypes.CDLL(os.environ["CK_FORMULA_FPCSR"]) if os.environ.get("CK_FORMULA_FPCSR") else None
get = (lambda: csr.ck_test_get_csr() & ~CSR_FLAGS) if csr else (lambda: 0)
before = get()
if os.environ.get("CK_FORMULA_LIBRARY"):
	ctypes.CDLL(os.environ["CK_FORMULA_LIBRARY"])
import ck_formula
after = get()
row = open(sys.argv[1]).readline().split("\\t")
p = ck_formula.turn(*(float.fromhex(f) if "0x" in f else float(f) if f[:1] in "+-.0123456789" else 0.0 for f in row[:9]))
print(ck_formula.__file__, ck_formula.correctly_rounded, "%#x %#x" % (before, after))
print("\\t".join("%.14f" % v for v in p) == "\\t".join(row[9:12]).strip())
"""


def run(cmd, **kw):
	return subprocess.run(cmd, capture_output=True, text=True, timeout=120, **kw)


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
	tmp = tmp_path_factory.mktemp("package")
	made = run([sys.executable, "setup.py", "-q", "sdist", "-d", str(tmp)], cwd=ROOT)
	assert made.returncode == 0, made.stderr
	(sdist,) = tmp.glob("ck_formula-*.tar.gz")
	with tarfile.open(sdist) as tar:
		names = tar.getnames()
		tar.extractall(tmp)
	top = sdist.name[: -len(".tar.gz")]
	assert not [n for n in names if "build-python" in n or n.endswith(".so")]
	env = run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(tmp / "env")])
	assert env.returncode == 0, env.stderr
	return tmp, tmp / top, tmp / "env" / "bin" / "python"


def install(python, src, *args, **env):
	# The option is the call's alone, not that of the build the suite runs in.
	env = dict(os.environ, PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
		CK_FORMULA_CORRECTLY_ROUNDED=env.pop("CK_FORMULA_CORRECTLY_ROUNDED", "OFF"), **env)
	env.pop("PYTHONPATH", None)
	return run([str(python), "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index", *args, str(src)],
		env=env)


def probe(python, tmp):
	env = dict(os.environ, PYTHONPATH=str(pathlib.Path(__file__).parent))
	r = run([str(python), "-c", PROBE, str(ROOT / "tests" / "golden" / "table.tsv")], env=env, cwd=tmp)
	assert r.returncode == 0, r.stderr
	where, cr, before, after, same = r.stdout.split()
	return where, cr, before, after, same


def test_sdist_install_rebuild_and_editable(venv):
	tmp, src, python = venv
	# -ffast-math and -Ofast in the user's flags: the digits, and no start-up code
	# that turns flush-to-zero on for the process that imports it.
	r = install(python, src, CFLAGS="-ffast-math -Ofast")
	assert r.returncode == 0, r.stderr
	where, cr, before, after, same = probe(python, tmp)
	assert str(tmp / "env") in where
	assert (cr, after, same) == ("False", before, "True")

	# The same tree once more with the option: the module is built again.
	r = install(python, src, CK_FORMULA_CORRECTLY_ROUNDED="ON")
	assert r.returncode == 0, r.stderr
	assert probe(python, tmp)[1:] == ("True", before, before, "True")

	# A header changed: built again, so a header that cannot compile fails.
	# setuptools compares whole seconds of mtime: the edit is dated as a
	# person's would be, seconds after the build, not within its second.
	with open(src / "src" / "turn.h", "a") as f:
		f.write("#error the header changed\n")
	later = time.time() + 2
	os.utime(src / "src" / "turn.h", (later, later))
	r = install(python, src, CK_FORMULA_CORRECTLY_ROUNDED="ON")
	assert r.returncode != 0 and "the header changed" in r.stdout + r.stderr
	(src / "src" / "turn.h").write_text((ROOT / "src" / "turn.h").read_text())

	# Editable: the package is the tree's, the built module is not in it.
	files = {p for p in src.rglob("*") if "build-python" not in p.parts}
	r = install(python, src, "-e")
	assert r.returncode == 0, r.stderr
	where, cr, *_ = probe(python, tmp)
	assert where == str(src / "python" / "ck_formula" / "__init__.py")
	assert {p for p in src.rglob("*") if "build-python" not in p.parts} == files

	# The wheel's metadata names the licence.
	r = run([str(python), "-c", "import importlib.metadata as m; print(m.metadata('ck_formula')['License'])"])
	assert r.stdout.strip() == "MIT"
