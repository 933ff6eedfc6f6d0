# The Python package ck_formula and its extension module _ck_formula, built
# from the commands' own units:
#
#	/usr/bin/python3 -m venv --system-site-packages env
#	env/bin/pip install --no-build-isolation .
#
# CK_FORMULA_CORRECTLY_ROUNDED=ON in the environment takes the project's
# correctly rounded sin and cos, as the CMake option of that name does.
# The version and the flags that fix the digits are CMakeLists.txt's,
# read from there.
import os
import platform
import re
import shutil

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

with open("CMakeLists.txt", encoding="utf-8") as f:
	CMAKE_LISTS = f.read()


def cmake_set(name):
	"""The words of CMakeLists.txt's set(NAME word...)."""
	return re.search(r"^set\(%s ([^)]*)\)" % name, CMAKE_LISTS, re.M).group(1).split()


VERSION = re.search(r"^project\(ck_formula VERSION (\S+)", CMAKE_LISTS, re.M).group(1)
# They come after Python's own CFLAGS and the user's, so that no -O3
# -march=native or -ffast-math there can change a digit.
FP_FLAGS = cmake_set("CK_FORMULA_FP_FLAGS")
if platform.machine() in ("i386", "i486", "i586", "i686", "x86"):
	FP_FLAGS += cmake_set("CK_FORMULA_FP_FLAGS_X86_32")
# A link with -ffast-math, -funsafe-math-optimizations or -Ofast adds
# crtfastmath.o, whose start-up code would turn flush-to-zero and
# denormals-are-zero on in every process that imports the module: the
# same flags undone last on the link line keep it out.
LINK_FLAGS = cmake_set("CK_FORMULA_FP_LINK_FLAGS")

correctly_rounded = os.environ.get("CK_FORMULA_CORRECTLY_ROUNDED", "OFF").upper() in ("1", "ON", "YES", "TRUE")
sources = ["python/ck_formula_module.cpp", "src/turn.cpp", "src/matrix.cpp", "src/turn_expanded.cpp",
	"src/turn_points.cpp"]
macros = [("CK_FORMULA_VERSION", '"%s"' % VERSION)]
if correctly_rounded:
	sources += ["src/crsincos.cpp", "src/crsincos_vec.cpp"]
	macros.append(("CK_FORMULA_CORRECTLY_ROUNDED", None))
# A CMake build hands over the C library's own objects of the arithmetic
# (CK_FORMULA_OBJECTS_FILE, one path a line), so that the module is made of
# the very code the commands and the library run, its build type's flags
# and all: NaN signs, which the order of a sum's operands decides and so
# the flags, then agree with theirs too.  Elsewhere the sources above are
# compiled with the flags below.
objects = []
if os.environ.get("CK_FORMULA_OBJECTS_FILE"):
	with open(os.environ["CK_FORMULA_OBJECTS_FILE"], encoding="utf-8") as f:
		objects = [line for line in f.read().splitlines() if line]
	sources = sources[:1]


class BuildExt(build_ext):
	"""build_ext, with these differences.

	The module is built again when anything it is made of changes: the
	sources, the headers they include (depends), and the option and
	flags, which are kept in a file of the build's own, rewritten only
	when they change.  NumPy's headers are found only when the module is
	built.  No -Ofast on the link line.  An editable install
	(pip install -e) puts the built module into the wheel beside the
	package's finder, not into the checkout.
	"""

	def finalize_options(self):
		super().finalize_options()
		self.editable = self.editable_mode
		self.inplace = False

	def build_extensions(self):
		# NumPy is imported here, where the module is built, so that an
		# sdist can be made with a Python that has none.
		import numpy

		for ext in self.extensions:
			if numpy.get_include() not in ext.include_dirs:
				ext.include_dirs.append(numpy.get_include())
		super().build_extensions()

	def build_extension(self, ext):
		# -Ofast, unlike -ffast-math, is not undone by the last
		# -fno-fast-math on g++'s link line: the link gets -O3 in its place.
		# The compile keeps it, and the flags after it.
		self.compiler.linker_so = ["-O3" if w == "-Ofast" else w for w in self.compiler.linker_so]
		cc = self.compiler.compiler_so + self.compiler.linker_so
		os.makedirs(self.build_temp, exist_ok=True)
		config = os.path.join(self.build_temp, "config.txt")
		made = "\n".join(map(str, [cc, ext.define_macros, ext.extra_compile_args, ext.extra_link_args])) + "\n"
		if not os.path.exists(config) or open(config).read() != made:
			with open(config, "w") as f:
				f.write(made)
		ext.depends = ext.depends + [config]
		super().build_extension(ext)
		if self.editable:
			install = self.get_finalized_command("install").install_lib
			shutil.copy2(self.get_ext_fullpath(ext.name), install)


class Sdist(sdist):
	"""sdist of the files found afresh, not also those of an older list
	that setuptools would merge in (the correctly rounded build's sources,
	say), and without that list itself, which setuptools adds from where
	this build keeps it (build-python/); PKG-INFO is there."""

	def run(self):
		ei = self.get_finalized_command("egg_info")
		stale = os.path.join(ei.egg_info, "SOURCES.txt")
		if os.path.exists(stale):
			os.remove(stale)
		super().run()

	def make_release_tree(self, base_dir, files):
		super().make_release_tree(base_dir, [f for f in files if not f.startswith("build-python" + os.sep)])


# egg_info takes its base only where that directory is already there, as
# it is not in a fresh clone or an unpacked sdist.
os.makedirs("build-python", exist_ok=True)

setup(
	version=VERSION,
	packages=["ck_formula"],
	package_dir={"ck_formula": "python/ck_formula"},
	package_data={"ck_formula": ["py.typed", "*.pyi"]},
	ext_modules=[
		Extension(
			"_ck_formula",
			sources=sources,
			depends=["src/fpenv.h", "src/fp_strict.h", "src/turn.h", "src/matrix.h", "src/turn_expanded.h", "src/turn_points.h",
				"src/turn_lanes.h", "src/cpu_lanes.h", "src/lanes_x86.h", "src/crsincos.h", "src/crsincos_stages.h",
				"src/crsincos_tables.h", "src/crsincos_vec.h", "src/crsincos_lanes.h", "src/crsincos_several.h",
				"src/crsincos_guards.h"] + objects,
			extra_objects=objects,
			include_dirs=["src"],
			define_macros=macros,
			extra_compile_args=["-std=c++17", "-O3", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden"]
				+ FP_FLAGS,
			extra_link_args=list(LINK_FLAGS),
			libraries=["m"],
		)
	],
	cmdclass={"build_ext": BuildExt, "sdist": Sdist},
	# Out of the way of CMake's build/.
	options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
)
