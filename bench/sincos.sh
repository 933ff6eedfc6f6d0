#!/bin/sh
# Build bench/sincos.cpp with the flags the program's own build gives
# src/crsincos.cpp, and run it: cr_sincos beside the C library's sin and
# cos, in nanoseconds per argument.
#
#	bench/sincos.sh [rounds]
set -eu
cd "$(dirname "$0")/.."
mkdir -p build-bench
flags="-std=c++17 -O2 -Wall -Wextra -fno-fast-math -ffp-contract=off -fno-builtin-sin -fno-builtin-cos"
${CXX:-g++} $flags -Isrc -o build-bench/sincos bench/sincos.cpp src/crsincos.cpp -lm
exec build-bench/sincos "$@"
