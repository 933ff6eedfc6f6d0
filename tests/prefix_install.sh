#!/bin/sh
# The README's way of building against an install of one's own: the build
# is installed with --prefix "$HOME/.local" (HOME a scratch directory), the
# C example under "From code" is written to turn.c, and the sh block under
# "Install" is run as it stands.  Both programs must print the example's
# lines; the first must load the installed libck_formula.so.1 through its
# rpath, the second none at all.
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

awk -v dir="$work" '
	/^## / { section = $0 }
	section == "## From code" && /^```c$/ { into = "turn.c"; next }
	section == "## From code" && /^```text$/ && !done { into = "want"; next }
	section == "## Install" && /^```sh$/ { into = "install.sh"; next }
	/^```/ { if (into == "want") done = 1; into = ""; next }
	into { print > (dir "/" into) }' "$src/README.md"
for f in turn.c want install.sh; do
	[ -s "$work/$f" ] || { echo "no $f found in the README" >&2; exit 1; }
done
mv "$work/turn.c" "$work/run/"

# The README's lib is where GNUInstallDirs puts the library for any prefix
# but /usr; a build configured for /usr (the package's) has its own.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
if [ "$libdir" != lib ]; then
	sed "s|\\.local/lib|.local/$libdir|g" "$work/install.sh" >"$work/install.tmp"
	mv "$work/install.tmp" "$work/install.sh"
fi
cmake --install "$build" --prefix "$HOME/.local" >/dev/null

cat "$work/want" "$work/want" >"$work/want2"
(cd "$work/run" && PATH=$(dirname "${CC:-cc}"):$PATH sh -eu "$work/install.sh") >"$work/out" ||
	{ echo "the README's commands failed" >&2; exit 1; }
cmp "$work/out" "$work/want2" ||
	{ echo "the README's programs printed otherwise than its example shows" >&2; cat "$work/out" >&2; exit 1; }
readelf -d "$work/run/turn" | grep -q "R.*PATH.*$HOME/.local/$libdir" ||
	{ echo "turn has no rpath to the prefix" >&2; exit 1; }
if readelf -d "$work/run/turn-static" | grep -q NEEDED; then
	echo "turn-static loads shared libraries" >&2
	exit 1
fi
