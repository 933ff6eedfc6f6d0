#!/bin/sh
# docs/library.md's way of building against an install of one's own: the
# build is installed with --prefix "$HOME/.local" (HOME a scratch
# directory), the C example under "A program of your own" is written to
# turn.c, and the sh block after it is run as it stands.  Both programs
# must print the example's lines; the first must load the installed
# libck_formula.so.1 through its rpath, the second none at all.  Then
# under "With CMake" the cmake block is written to CMakeLists.txt beside
# turn.c in a directory of its own, and the sh block after it is run
# there: its program too must print the example's lines, loading the
# installed library.
#
#	tests/prefix_install.sh BUILD-DIR
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HOME=$work/home
export HOME
mkdir "$HOME" "$work/run"

page=$src/docs/library.md
awk -v dir="$work" '
	/^## / { section = $0 }
	section == "## A program of your own" && /^```c$/ { into = "turn.c"; next }
	section == "## A program of your own" && /^```text$/ && !done { into = "want"; next }
	section == "## A program of your own" && /^```sh$/ { into = "install.sh"; next }
	section == "## With CMake" && /^```cmake$/ { into = "CMakeLists.txt"; next }
	section == "## With CMake" && /^```sh$/ { into = "cmake.sh"; next }
	/^```/ { if (into == "want") done = 1; into = ""; next }
	into { print > (dir "/" into) }' "$page"
for f in turn.c want install.sh CMakeLists.txt cmake.sh; do
	[ -s "$work/$f" ] || { echo "no $f found in $page" >&2; exit 1; }
done
mkdir "$work/cmake"
cp "$work/turn.c" "$work/cmake/"
mv "$work/CMakeLists.txt" "$work/cmake/"
mv "$work/turn.c" "$work/run/"

# The page's lib is where GNUInstallDirs puts the library for any prefix
# but /usr; a build configured for /usr (the package's) has its own.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
if [ "$libdir" != lib ]; then
	sed "s|\\.local/lib|.local/$libdir|g" "$work/install.sh" >"$work/install.tmp"
	mv "$work/install.tmp" "$work/install.sh"
fi
cmake --install "$build" --prefix "$HOME/.local" >/dev/null

cat "$work/want" "$work/want" >"$work/want2"
(cd "$work/run" && PATH=$(dirname "${CC:-cc}"):$PATH sh -eu "$work/install.sh") >"$work/out" ||
	{ echo "$page: the pkg-config commands failed" >&2; exit 1; }
cmp "$work/out" "$work/want2" ||
	{ echo "$page: the programs built with pkg-config printed otherwise than its example shows" >&2; cat "$work/out" >&2; exit 1; }
readelf -d "$work/run/turn" | grep -q "R.*PATH.*$HOME/.local/$libdir" ||
	{ echo "turn has no rpath to the prefix" >&2; exit 1; }
if readelf -d "$work/run/turn-static" | grep -q NEEDED; then
	echo "turn-static loads shared libraries" >&2
	exit 1
fi

# With CMake: the C compiler the suite was built with, and only what the
# block itself gives CMake.
(cd "$work/cmake" && CC=${CC:-cc} sh -eu "$work/cmake.sh") >"$work/out" 2>"$work/err" ||
	{ echo "$page: the CMake commands failed" >&2; cat "$work/err" >&2; exit 1; }
tail -n "$(wc -l <"$work/want")" "$work/out" | cmp -s - "$work/want" ||
	{ echo "$page: the program built with CMake printed otherwise than its example shows" >&2; cat "$work/out" >&2; exit 1; }
readelf -d "$work/cmake/build/turn" | grep -q 'NEEDED.*libck_formula\.so\.1' ||
	{ echo "turn (CMake) does not load libck_formula.so.1" >&2; exit 1; }
readelf -d "$work/cmake/build/turn" | grep -q "R.*PATH.*$HOME/.local/$libdir" ||
	{ echo "turn (CMake) has no rpath to the prefix" >&2; exit 1; }
