# The Python module ck_formula, built from the commands' own units:
#
#	/usr/bin/python3 -m venv --system-site-packages env
#	env/bin/pip install --no-build-isolation .
#
# CK_FORMULA_CORRECTLY_ROUNDED=ON in the environment takes the project's
# correctly rounded sin and cos, as the CMake option of that name does.
import os
import platform

import numpy
from setuptools import Extension, setup

# The flags that fix the digits: those that CMakeLists.txt gives every unit
# (ck_formula_flags).  They come after Python's own CFLAGS.
FP_FLAGS = ["-fno-fast-math", "-ffp-contract=off", "-fno-builtin-sin", "-fno-builtin-cos"]
if platform.machine() in ("i386", "i486", "i586", "i686", "x86"):
	FP_FLAGS += ["-msse2", "-mfpmath=sse"]

VERSION = "1.0.0"
correctly_rounded = os.environ.get("CK_FORMULA_CORRECTLY_ROUNDED", "OFF").upper() in ("1", "ON", "YES", "TRUE")
sources = ["python/ck_formula_module.cpp", "src/turn.cpp", "src/matrix.cpp"]
macros = [
	("CK_FORMULA_VERSION", '"%s"' % VERSION),
	("CK_FORMULA_BUILD_FLAGS", '"%s"' % " ".join(FP_FLAGS)),
]
if correctly_rounded:
	sources.append("src/crsincos.cpp")
	macros.append(("CK_FORMULA_CORRECTLY_ROUNDED", None))

os.makedirs("build-python", exist_ok=True)
setup(
	version=VERSION,
	ext_modules=[
		Extension(
			"ck_formula",
			sources=sources,
			include_dirs=["src", numpy.get_include()],
			define_macros=macros,
			extra_compile_args=["-std=c++17", "-O3", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden"] + FP_FLAGS,
			libraries=["m"],
		)
	],
	# One extension module and no Python package: nothing for setuptools to
	# find in src/, which holds C++.  Out of the way of CMake's build/.
	packages=[],
	py_modules=[],
	options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
)
