#!/bin/sh
# Build bench/sincos.cpp with the flags the program's own build gives
# src/crsincos.cpp, and run it: cr_sincos and its vector paths beside the
# C library's sin and cos, in nanoseconds per argument.
#
#	bench/sincos.sh [rounds]
set -eu
cd "$(dirname "$0")/.."
mkdir -p build-bench
flags="-std=c++17 -O2 -Wall -Wextra -fno-fast-math -ffp-contract=off -fno-builtin-sin -fno-builtin-cos"
${CXX:-g++} $flags -Isrc -o build-bench/sincos bench/sincos.cpp src/crsincos.cpp src/crsincos_vec.cpp -lm
grep -m1 -o -w -E 'avx512f|avx2|fma' /proc/cpuinfo >/dev/null 2>&1 &&
	echo "CPU flags: $(grep -m1 -o -w -E 'avx2|fma|avx512f|avx512dq' /proc/cpuinfo | tr '\n' ' ')"
exec build-bench/sincos "$@"
