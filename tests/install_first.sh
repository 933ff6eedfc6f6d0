#!/bin/sh
# An install before everything is built: in a tree where only ck_formula
# is, as the README's run command leaves it, and in one where both programs
# are but not the library, cmake --install must stop with its "not built
# yet" message, and nothing may be copied, nor the prefix made.
#
#	tests/install_first.sh SOURCE-DIR
set -eu
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$src" -B "$work/build" --log-level=warning -DBUILD_TESTING=OFF -DCK_FORMULA_PYTHON=OFF \
	${CC:+-DCMAKE_C_COMPILER="$CC"} ${CXX:+-DCMAKE_CXX_COMPILER="$CXX"} >"$work/log" 2>&1 ||
	{ cat "$work/log" >&2; exit 1; }
cmake --build "$work/build" --target ck_formula >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
# Install into a new prefix, which must fail with the message naming $1,
# and leave the prefix unmade.
refused() {
	status=0
	cmake --install "$work/build" --prefix "$work/prefix" >"$work/out" 2>&1 || status=$?
	if [ "$status" -eq 0 ]; then
		echo "cmake --install succeeded with $2 alone built" >&2
		exit 1
	fi
	# CMake wraps its messages' lines.
	tr -s ' \n' '  ' <"$work/out" | grep -q "$1 is not built yet: build everything first" ||
		{ echo "cmake --install ($2 built) failed otherwise than for $1:" >&2; cat "$work/out" >&2; exit 1; }
	if [ -e "$work/prefix" ]; then
		echo "cmake --install ($2 built) made or copied into the prefix before it stopped:" >&2
		find "$work/prefix" >&2
		exit 1
	fi
}
refused "$work/build/ck_formula_batch" ck_formula
# Both programs and their pages built, the library not: it is in the list too.
cmake --build "$work/build" --target ck_formula_batch ck_formula_gzipped >"$work/log" 2>&1 ||
	{ cat "$work/log" >&2; exit 1; }
if grep -q '^CK_FORMULA_LIBRARY:BOOL=ON' "$work/build/CMakeCache.txt"; then
	refused "$work/build/libck_formula.so.[0-9.]*" "the programs"
fi
