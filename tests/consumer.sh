#!/bin/sh
# A program of someone else's, built against an installed tree: the build
# is installed into a scratch prefix, and the examples of ck_formula_turn(3)
# (its first block under EXAMPLES, the second being what it prints) and of
# docs/library.md (under "A program of your own", the C block and the text
# block after it)
# are built with find_package and with pkg-config, against the shared
# library and against the archive, and run.  Each must print what its page
# shows and none may need the C++ runtime.
#
#	tests/consumer.sh BUILD-DIR
set -eu
build=$(cd "$1" && pwd)
shift
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc=${CC:-cc}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# The EXAMPLES' .EX blocks, roff escapes undone.
awk -v dir="$work" '
	/^\.SH/ { examples = ($2 == "EXAMPLES") }
	examples && /^\.EX/ { n++; inside = 1; next }
	/^\.EE/ { inside = 0; next }
	examples && inside {
		gsub(/\\e/, "\\"); gsub(/\\-/, "-")
		print > (dir "/" (n == 1 ? "example.c" : "example.out"))
	}' "$src/man/ck_formula_turn.3"
awk -v dir="$work" '
	/^## / { section = ($0 == "## A program of your own") }
	section && /^```c$/ { into = "readme.c"; next }
	section && /^```text$/ && !done { into = "readme.out"; next }
	/^```/ { if (into == "readme.out") done = 1; into = ""; next }
	into { print > (dir "/" into) }' "$src/docs/library.md"
for f in example.c example.out readme.c readme.out; do
	[ -s "$work/$f" ] || { echo "no $f found in the manual page or docs/library.md" >&2; exit 1; }
done
set -- "$work/example.c" "$work/example.out" "$work/readme.c" "$work/readme.out"

mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.16)
project(consumer LANGUAGES C CXX)
find_package(ck_formula 1 CONFIG REQUIRED)
add_executable(shared main.c)
target_link_libraries(shared PRIVATE ck_formula::ck_formula)
add_executable(static main.c)
target_link_libraries(static PRIVATE ck_formula::ck_formula_static)
END

# Run a program, and check its output and what it links.
check() {
	"$1" >"$work/out" || { echo "$1 ($how) failed" >&2; exit 1; }
	cmp "$work/out" "$want" || { echo "$1 ($how) printed otherwise than $want" >&2; exit 1; }
	if readelf -d "$1" | grep -q 'NEEDED.*libstdc++'; then
		echo "$1 ($how) needs libstdc++" >&2
		exit 1
	fi
}

pcdir=$(dirname "$(find "$prefix" -name ck_formula.pc)")
lib=$(dirname "$pcdir")

# The shared library: its SONAME, and no symbol but the interface's, each
# under the version node; it needs no C++ runtime either.
so=$lib/libck_formula.so.1
readelf -d "$so" | grep -q 'SONAME.*\[libck_formula\.so\.1\]' || { echo "$so: no SONAME libck_formula.so.1" >&2; exit 1; }
! readelf -d "$so" | grep -q 'NEEDED.*libstdc++' || { echo "$so needs libstdc++" >&2; exit 1; }
nm -D --defined-only "$so" | awk '{ print $NF }' | LC_ALL=C sort >"$work/exported"
printf '%s\n' CK_FORMULA_1 CK_FORMULA_1.1 ck_formula_correctly_rounded@@CK_FORMULA_1.1 \
	ck_formula_turn@@CK_FORMULA_1 ck_formula_turn_n@@CK_FORMULA_1 ck_formula_version@@CK_FORMULA_1 |
	LC_ALL=C sort | cmp -s - "$work/exported" ||
	{ echo "$so exports otherwise:" >&2; cat "$work/exported" >&2; exit 1; }
# The archive, likewise: nothing global but the interface.
nm --defined-only -g "$lib/libck_formula.a" | awk 'NF == 3 { print $3 }' | LC_ALL=C sort >"$work/global"
printf '%s\n' ck_formula_correctly_rounded ck_formula_turn ck_formula_turn_n ck_formula_version |
	cmp -s - "$work/global" ||
	{ echo "libck_formula.a defines otherwise:" >&2; cat "$work/global" >&2; exit 1; }
# A build for /usr writes /usr in the file, not its own place: moved here.
pcprefix=
if grep -q '^prefix=/' "$pcdir/ck_formula.pc"; then
	pcprefix=--define-variable=prefix=$prefix
fi
echo 'int main(void) { return 0; }' >"$work/empty.c"
static_libc=$($cc -static -o "$work/empty" "$work/empty.c" 2>/dev/null && echo yes || true)
n=0
while [ $# -ge 2 ]; do
	n=$((n + 1))
	cp "$1" "$work/project/main.c"
	want=$2
	shift 2
	how="find_package, example $n"
	rm -rf "$work/b"
	# --no-as-needed: a link by the C++ driver would show as libstdc++ needed.
	cmake -S "$work/project" -B "$work/b" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$lib" \
		-DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-as-needed >/dev/null
	cmake --build "$work/b" >/dev/null
	check "$work/b/shared"
	readelf -d "$work/b/shared" | grep -q 'NEEDED.*libck_formula\.so\.1' ||
		{ echo "shared ($how) does not load libck_formula.so.1" >&2; exit 1; }
	check "$work/b/static"
	! readelf -d "$work/b/static" | grep -q 'libck_formula' ||
		{ echo "static ($how) loads libck_formula" >&2; exit 1; }

	how="pkg-config, example $n"
	export PKG_CONFIG_PATH="$pcdir"
	$cc -o "$work/pc-shared" "$work/project/main.c" $(pkg-config $pcprefix --cflags --libs ck_formula) -Wl,-rpath,"$lib"
	check "$work/pc-shared"
	# Wholly static where the C library's archives are installed, so that
	# pkg-config --static must name all that libck_formula.a needs;
	# otherwise the archive alone static.
	if [ -n "$static_libc" ]; then
		$cc -static -o "$work/pc-static" "$work/project/main.c" $(pkg-config $pcprefix --cflags --static --libs ck_formula)
	else
		$cc -o "$work/pc-static" "$work/project/main.c" $(pkg-config $pcprefix --cflags ck_formula) \
			-L"$lib" -Wl,-Bstatic -lck_formula -Wl,-Bdynamic $(pkg-config $pcprefix --static --libs-only-l ck_formula | sed 's/-lck_formula//')
	fi
	check "$work/pc-static"
	! readelf -d "$work/pc-static" | grep -q 'libck_formula' ||
		{ echo "pc-static ($how) loads libck_formula" >&2; exit 1; }
done
