#!/usr/bin/env bash
# Build the program and its tests in several ways and run the whole suite,
# golden table included, for each: every build must print the same digits.
#
#	.ci/reproduce.sh [-l] [NAME...]
#
# -l lists the names.  A NAME is a compiler and its flags, an x86-64 build
# run under a GLIBC_TUNABLES mask that makes glibc pick its sin and cos
# built without FMA or AVX2, or a Debian architecture cross-built with its
# toolchain file in cmake/ and run under qemu-user.  A name that begins
# with cr- is the same with the correctly rounded sin and cos
# (CK_FORMULA_CORRECTLY_ROUNDED), checked against their own table; for the
# cross builds and musl (x86-64 against musl, static) the program alone is
# built and run on every row of that table.  cr-gcc-native, the correctly
# rounded sin and cos built with -O3 -march=native (where g++ would fuse
# their paired products into FMAs if it could), builds and runs their MPFR
# tests alone.  All by default.
# Builds go to build-NAME/ beside the sources; the masked runs use
# build-gcc/ and build-cr-gcc/.
set -euo pipefail
cd "$(dirname "$0")/.."

# The value of a set(NAME value) line of a toolchain file.
setting() {
	sed -n "s/^set($1 \\([^ )]*\\))\$/\\1/p" "$2"
}

# A cross build for each toolchain file that gives the build a name, with
# the target's triple and the qemu-user binary that runs its programs.
declare -A toolchain=() triple=() qemu=()
cross=()
for file in cmake/*.cmake; do
	name=$(setting CK_FORMULA_BUILD_NAME "$file")
	[[ -n $name ]] || continue
	toolchain[$name]=$file
	triple[$name]=$(setting CK_FORMULA_TRIPLE "$file")
	qemu[$name]=$(setting CK_FORMULA_QEMU "$file")
	if [[ -z ${triple[$name]} || -z ${qemu[$name]} ]]; then
		echo "reproduce.sh: $file sets no CK_FORMULA_TRIPLE or CK_FORMULA_QEMU" >&2
		exit 2
	fi
	cross+=("$name")
done
declare -A mask=([no-avx2-fma]=-AVX2,-FMA [no-fma]=-FMA [no-avx2]=-AVX2
	[cr-no-avx2-fma]=-AVX2,-FMA [cr-no-fma]=-FMA [cr-no-avx2]=-AVX2)
all=(gcc-debug gcc-native clang-native gcc-ofast clang-fast-math
	no-avx2-fma no-fma no-avx2 "${cross[@]}"
	cr-gcc cr-gcc-native cr-clang-fast-math cr-no-avx2-fma cr-no-fma cr-no-avx2
	"${cross[@]/#/cr-}" musl)
cr_table=tests/golden/table-cr.tsv
# The suites of the batch command's threads, descriptors, signals and
# limits (see below).
os_suites=(Threads Limits Waits States Status NonBlocking ReadError CoProcess ClosedPipe WriteError
	Options Files AnyBytes Inputs)

configure() {
	local name=$1 dir=$2
	if [[ $name == cr-* ]]; then
		configure "${name#cr-}" "$dir" -DCK_FORMULA_CORRECTLY_ROUNDED=ON
		return
	fi
	shift 2
	case $name in
	gcc) CXX=g++ cmake -S . -B "$dir" "$@" ;;
	gcc-debug) CXX=g++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" ;;
	gcc-native) CXX=g++ cmake -S . -B "$dir" -DCMAKE_CXX_FLAGS="-O3 -march=native" "$@" ;;
	clang-native) CXX=clang++ cmake -S . -B "$dir" -DCMAKE_CXX_FLAGS="-O3 -march=native" "$@" ;;
	# -Ofast with no build type, so that nothing else sets the level.
	gcc-ofast) CXX=g++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-Ofast "$@" ;;
	# The C flags too: the library is linked by the C driver, the Python
	# module built with both as CFLAGS.
	clang-fast-math) CXX=clang++ cmake -S . -B "$dir" -DCMAKE_C_FLAGS=-ffast-math -DCMAKE_CXX_FLAGS=-ffast-math "$@" ;;
	musl) cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-linux-musl.cmake "$@" ;;
	*) cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="${toolchain[$name]}" "$@" ;;
	esac
}

# The program alone, run on every row of the correctly rounded table,
# under qemu-user for another architecture.
check_program() {
	local name=$1 dir=$2 run=()
	if ! cmake --build "$dir" --target ck_formula >"$dir/build.log" 2>&1; then
		cat "$dir/build.log"
		exit 1
	fi
	local arch=${name#cr-}
	if [[ -n ${triple[$arch]:-} ]]; then
		run=("${qemu[$arch]}" -L "/usr/${triple[$arch]}")
	fi
	.ci/check_table.sh "$cr_table" "${run[@]}" "$dir/ck_formula"
}

if [[ ${1:-} == -l ]]; then
	printf '%s\n' "${all[@]}"
	exit 0
fi
names=("$@")
((${#names[@]})) || names=("${all[@]}")
for name in "${names[@]}"; do
	if [[ ! " ${all[*]} " == *" $name "* ]]; then
		echo "reproduce.sh: unknown build $name (-l lists them)" >&2
		exit 2
	fi
done

for name in "${names[@]}"; do
	dir=build-$name
	env=()
	if [[ -n ${mask[$name]:-} ]]; then
		env=(GLIBC_TUNABLES=glibc.cpu.hwcaps=${mask[$name]})
		# The build of g++'s defaults, whose one difference is the sin
		# and cos that glibc picks: built once for the three masks.
		if [[ $name == cr-* ]]; then
			dir=build-cr-gcc
			configure cr-gcc "$dir" >/dev/null
		else
			dir=build-gcc
			configure gcc "$dir" >/dev/null
		fi
	elif [[ $name == cr-gcc-native ]]; then
		configure "$name" "$dir" -DCK_FORMULA_LIBRARY=OFF -DCK_FORMULA_PYTHON=OFF >/dev/null
	else
		configure "$name" "$dir" >/dev/null
	fi
	echo "== build $name ${env[*]} ($SECONDS s into the builds)"
	if [[ $name == cr-gcc-native ]]; then
		if ! cmake --build "$dir" --target crsincos_test >"$dir/build.log" 2>&1; then
			cat "$dir/build.log"
			exit 1
		fi
		"$dir/tests/crsincos_test" --gtest_brief=1
		continue
	fi
	if [[ $name == musl || ($name == cr-* && -n ${triple[${name#cr-}]:-}) ]]; then
		check_program "$name" "$dir"
		continue
	fi
	if ! cmake --build "$dir" >"$dir/build.log" 2>&1; then
		cat "$dir/build.log"
		exit 1
	fi
	# The sdist's install with pip builds with Python's compiler and flags,
	# not the build's; the Dask script's tests, and the install's checks of
	# its own order and of the README's prefix paragraph, are the same on
	# every build: once, in the README's test command, is enough for them.
	skip='^(Python\.Package|Install\.BeforeEverythingIsBuilt|Library\.PrefixInstall)$'
	# The batch command's threads, descriptors, signals and limits are
	# the same whatever the flags and the maths library: they run here
	# in the build at -O0 and in the one by clang, besides the README's
	# build, the sanitizers' and the Debian package's.  The other builds
	# run what gives the digits.  Under qemu-user those tests would meet
	# the emulator's threads and signals, not the architecture's.
	if [[ $name != gcc-debug && $name != clang-native ]]; then
		skip+="|^($(IFS='|'; echo "${os_suites[*]}"))[./]|^Batch\\.Bytes$"
		# There a test program is one test of ctest's: GoogleTest
		# leaves them out itself.
		if [[ -n ${triple[$name]:-} ]]; then
			filter=
			for suite in "${os_suites[@]}"; do
				filter+="$suite.*:$suite/*:"
			done
			env+=("GTEST_FILTER=-$filter")
		fi
	fi
	# The units built with other flags are held to this build's own
	# objects of them where those were made with flags of their own
	# (-Ofast, -ffast-math) and for the correctly rounded sine and cosine;
	# the README's build holds them to the default ones.
	case $name in
	gcc-ofast | clang-fast-math | cr-gcc | cr-clang-fast-math) ;;
	*) skip+='|^Flags\.' ;;
	esac
	env "${env[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" -LE dask -E "$skip"
done
echo "== ${#names[@]} builds print the lines of their golden table alike"
