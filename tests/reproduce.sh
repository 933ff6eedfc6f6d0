#!/usr/bin/env bash
# Build the program and its tests in several ways and run the whole suite,
# golden table included, for each: every build must print the same digits.
#
#	tests/reproduce.sh [NAME...]
#
# NAME is one of gcc-debug, gcc-native, clang-native, aarch64 (all by
# default).  Builds go to build-NAME/ beside the sources.
set -euo pipefail
cd "$(dirname "$0")/.."

configure() {
	local name=$1
	case $name in
	gcc-debug) CXX=g++ cmake -S . -B "build-$name" -DCMAKE_BUILD_TYPE=Debug ;;
	gcc-native) CXX=g++ cmake -S . -B "build-$name" -DCMAKE_CXX_FLAGS="-O3 -march=native" ;;
	clang-native) CXX=clang++ cmake -S . -B "build-$name" -DCMAKE_CXX_FLAGS="-O3 -march=native" ;;
	aarch64) cmake -S . -B "build-$name" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ;;
	*) echo "reproduce.sh: unknown build $name" >&2; exit 2 ;;
	esac
}

names=("$@")
((${#names[@]})) || names=(gcc-debug gcc-native clang-native aarch64)
for name in "${names[@]}"; do
	echo "== build $name"
	configure "$name" >/dev/null
	cmake --build "build-$name" >/dev/null
	ctest --test-dir "build-$name" --output-on-failure
done
echo "== ${#names[@]} builds print the golden table's $(wc -l <tests/golden/table.tsv) lines alike"
