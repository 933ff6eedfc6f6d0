#!/bin/sh
# Build bench/library.c against a build's libck_formula.so and run it: a
# point one call at a time beside all points in one call, in nanoseconds
# a point.
#
#	bench/library.sh [-r rounds] [-n points] [BUILD-DIR]
#
# BUILD-DIR (build) is a configured and built tree with the library in
# it, such as the README's test command makes.
set -eu
cd "$(dirname "$0")/.."
usage="usage: bench/library.sh [-r rounds] [-n points] [BUILD-DIR]"
opts=
while getopts r:n: opt; do
	case $opt in
	r | n) opts="$opts -$opt $OPTARG" ;;
	*) echo "$usage" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
build=${1:-build}
if [ ! -e "$build/libck_formula.so" ]; then
	echo "bench/library.sh: no $build/libck_formula.so: build the library first (cmake --build $build)" >&2
	exit 2
fi
lib=$(cd "$build" && pwd)
mkdir -p build-bench
${CC:-cc} -std=c11 -O2 -Wall -Wextra -Isrc -I"$lib/include" -o build-bench/library bench/library.c \
	-L"$lib" -Wl,-rpath,"$lib" -lck_formula -lm
# shellcheck disable=SC2086 # the options, split as given
exec build-bench/library $opts
