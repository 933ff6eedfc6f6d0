#!/usr/bin/env bash
# Cost of many points in one process: ck_formula_batch beside a mawk filter
# and a NumPy pipeline with the products written out, the arithmetic alone
# and one call of ck_formula per line, and how ck_formula_batch scales with
# threads.
#
#	bench/batch.sh [-h] [-q] [-n lines] [-r rounds] [-s seed] [-c cpu]
#
# LINES random lines (bench/points.py SEED LINES) go through each way, each
# pinned with taskset to cores of the script's own affinity mask (so within
# a caller's taskset): from CPU on, or by default from its third core where
# it has ten or more (leaving two to the rest of the system), else its
# first; with fewer than 8 cores the larger -j share them.  Every way is
# first checked to print the same bytes: ck_formula_batch -j 1 against one
# call of ck_formula per line on the first 2,000 lines, then every other
# way's whole output against ck_formula_batch -j 1's.  Times are medians of
# ROUNDS rounds, the ways in a new order each round so that drift favours
# none.  Beside each -j N from a file, N processes of -j 1 on the input
# split in N at line ends (split -n l/N), one core each, which is what the
# threads should match: for N = 2, 4, 8 and every core of the pool, with
# the spread of the ratio over the rounds.  Last, the largest resident size of ck_formula_batch -j 16 with
# 5 LINES lines coming through a pipe, and the figures that show faults
# costing only time: one line of 20 MB from a file and through a pipe
# beside the random lines' bytes a second, the speed-up of -j 2, and the
# capacity of the pipe into the program after its first answer.
set -euo pipefail

usage="usage: bench/batch.sh [-h] [-q] [-n lines] [-r rounds] [-s seed] [-c cpu]"
help="$usage
  -h         show this help
  -q         quick run for CI, the same as -n 20000 -r 1 (bytes still checked)
  -n LINES   random input lines (default 1000000)
  -r ROUNDS  timed rounds, the median is shown (default 3)
  -s SEED    seed of the random lines (default 1)
  -c CPU     first of the 8 cores the ways are pinned to, one of the
             affinity mask's (default its third of ten or more, else its first)"
die() {
	echo "bench/batch.sh: $*" >&2
	exit 2
}

lines=1000000 rounds=3 seed=1 cpu=
while getopts hqn:r:s:c: opt; do
	case $opt in
	h) echo "$help"; exit 0 ;;
	q) lines=20000 rounds=1 ;;
	n) lines=$OPTARG ;;
	r) rounds=$OPTARG ;;
	s) seed=$OPTARG ;;
	c) cpu=$OPTARG ;;
	*) echo "$usage" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))
(($# == 0)) || die "takes no arguments; $usage"
[[ $lines =~ ^[1-9][0-9]*$ ]] || die "-n wants a whole number of lines above 0, not '$lines'"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "-r wants a whole number of rounds above 0, not '$rounds'"
[[ $seed =~ ^[0-9]+$ ]] || die "-s wants a whole number, not '$seed'"
[[ -z $cpu || $cpu =~ ^[0-9]+$ ]] || die "-c wants a core's number, not '$cpu'"

# Each tool and the Debian package it comes in.
python=/usr/bin/python3
for need in mawk:mawk taskset:util-linux /usr/bin/time:time split:coreutils xargs:findutils \
	cmake:cmake g++:g++ $python:python3; do
	command -v "${need%%:*}" >/dev/null || die "needs ${need%%:*} (Debian package ${need#*:})"
done
$python -c 'import numpy' 2>/dev/null || die "needs NumPy for $python (Debian package python3-numpy)"

# The cores to pin to: the affinity mask in its order, from the first used.
mapfile -t mask < <($python -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
start=0
if [[ -n $cpu ]]; then
	for ((start = 0; start < ${#mask[@]}; start++)); do
		((mask[start] == cpu)) && break
	done
	((start < ${#mask[@]})) || die "-c $cpu: core $cpu is not in this process's affinity mask (${mask[*]})"
elif ((${#mask[@]} >= 10)); then
	start=2
fi
pool=("${mask[@]:start}")
# The first $1 cores of the pool, as taskset -c takes them; all of them
# where the pool has fewer.
cores() {
	local k=$(($1 < ${#pool[@]} ? $1 : ${#pool[@]})) IFS=,
	echo "${pool[*]:0:k}"
}
cd "$(dirname "$0")/.."

work=build-bench-batch
mkdir -p $work
echo "building in $work/" >&2
build() {
	local dir=$1
	shift
	cmake -S . -B "$dir" -DBUILD_TESTING=OFF "$@" >"$dir.log" 2>&1 &&
		cmake --build "$dir" -j4 --target ck_formula ck_formula_batch >>"$dir.log" 2>&1 ||
		{ cat "$dir.log" >&2; die "cannot build $dir"; }
}
build $work/main
build $work/cr -DCK_FORMULA_CORRECTLY_ROUNDED=ON
# The arithmetic alone, with the flags that fix the program's digits.
g++ -std=c++17 -O2 -fno-fast-math -ffp-contract=off -fno-builtin-sin -fno-builtin-cos \
	-static -Isrc -o $work/arith bench/arith.cpp src/turn.cpp src/matrix.cpp ||
	die "cannot build $work/arith"
batch=$work/main/ck_formula_batch

echo "making $lines lines, seed $seed" >&2
in=$work/points.txt
$python bench/points.py "$seed" "$lines" >$in
few=$((lines < 2000 ? lines : 2000))
head -n $few $in >$work/few.txt
split -n l/4 -d $in $work/part.
all=${#pool[@]}
for n in 2 8 $all; do
	split -n l/$n -d -a 3 $in $work/part$n.
done

pin1="taskset -c $(cores 1)"
# The four quarters at once, one core each, into $1.00 to $1.03 and then
# all to standard output; with no $1, to /dev/null.
split4() {
	local k
	for k in 0 1 2 3; do
		taskset -c ${pool[k % ${#pool[@]}]} $batch -j 1 <$work/part.0$k >"${1:-/dev/null}${1:+.0$k}" &
	done
	wait
	[[ -z ${1:-} ]] || cat "$1".0[0-3]
}

# The same for $1 parts, $1 processes at once, into $2.000 on and then
# all to standard output; with no $2, to /dev/null.
splitn() {
	local n=$1 k part
	for ((k = 0; k < n; k++)); do
		part=$(printf %03d $k)
		taskset -c ${pool[k % ${#pool[@]}]} $batch -j 1 <$work/part$n.$part >"${2:-/dev/null}${2:+.$part}" &
	done
	wait
	[[ -z ${2:-} ]] || cat "$2".[0-9][0-9][0-9]
}

# The number of lines where files $1 and $2 differ, 0 if none.
differ() {
	cmp -s "$1" "$2" && { echo 0; return; }
	paste -d '|' "$1" "$2" | mawk -F '|' '$1 != $2 { n++ } END { print n + 0 }'
}

echo "checking bytes" >&2
ref=$work/out.batch
$pin1 $batch -j 1 <$in >$ref
$pin1 xargs -n 9 $work/main/ck_formula <$work/few.txt >$work/out.calls
head -n $few $ref | cmp -s - $work/out.calls ||
	{ echo "bench/batch.sh: ck_formula_batch -j 1 and ck_formula differ on the first $few lines" >&2; exit 1; }
# An output for each way, compared with ck_formula_batch -j 1's.
$pin1 mawk -f bench/rotate_scalar.awk <$in >$work/out.mawk
$pin1 $python bench/rotate_fast.py <$in >$work/out.numpy
for j in 2 4 8 $all; do
	taskset -c $(cores $j) $batch -j $j <$in >$work/out.j$j
done
split4 $work/out.split >$work/out.split
for n in 2 8 $all; do
	splitn $n $work/out.split$n >$work/out.split$n
done
same() {
	local n
	n=$(differ "$1" $ref)
	((n == 0)) && { echo yes; return; }
	echo "no: $n of $lines lines differ"
}
fail=0
for way in mawk j2 j4 j8 j$all split split2 split8 split$all; do
	s=$(same $work/out.$way)
	[[ $s == yes ]] || { echo "bench/batch.sh: $way: $s from ck_formula_batch -j 1" >&2; fail=1; }
done
((fail == 0)) || exit 1
# NumPy's sin and cos need not be the C library's (Python's math module
# calls the C library's): lines where they differ are counted and shown,
# a difference on any other line is an error.
same_numpy=$(same $work/out.numpy)
if [[ $same_numpy != yes ]]; then
	$python - $in $work/out.numpy $ref <<'PY' || exit 1
import math, sys
import numpy as np
v = np.loadtxt(sys.argv[1], ndmin=2)
angles = [v[:, 0], v[:, 1], (v[:, 8] - v[:, 7]) * v[:, 6]]
trig = np.zeros(len(v), dtype=bool)
for a in angles:
    for f, g in ((np.sin, math.sin), (np.cos, math.cos)):
        trig |= f(a) != np.array([g(x) for x in a])
got, want = open(sys.argv[2]).read().split("\n"), open(sys.argv[3]).read().split("\n")
bad = [i for i in range(max(len(got), len(want)))
       if (got[i] if i < len(got) else None) != (want[i] if i < len(want) else None)]
other = [i + 1 for i in bad if i >= len(trig) or not trig[i]]
print("bench/batch.sh: NumPy: %d lines differ, %d where its sin or cos is not the C library's"
      % (len(bad), len(bad) - len(other)), file=sys.stderr)
if other:
    print("bench/batch.sh: NumPy differs where sin and cos agree, first on line %d" % other[0],
          file=sys.stderr)
    sys.exit(1)
PY
	same_numpy="$same_numpy, each where NumPy's sin or cos differs"
fi
# The correctly rounded build against its own ck_formula, and how many of
# its lines differ from the C library's.
$pin1 $work/cr/ck_formula_batch -j 1 <$in >$work/out.cr
$pin1 xargs -n 9 $work/cr/ck_formula <$work/few.txt >$work/out.cr.calls
head -n $few $work/out.cr | cmp -s - $work/out.cr.calls ||
	{ echo "bench/batch.sh: the correctly rounded ck_formula_batch and ck_formula differ" >&2; exit 1; }
same_cr="yes, with its own ck_formula; $(differ $work/out.cr $ref) lines differ from the C library's"

names=("ck_formula_batch -j 1" "mawk, scalar, products written out (bench/rotate_scalar.awk)"
	"NumPy: fromstring, products written out, one format (bench/rotate_fast.py)"
	"the arithmetic alone (bench/arith.cpp)" "one ck_formula call per line"
	"ck_formula_batch -j 1, correctly rounded" "ck_formula_batch -j 4, 4 cores"
	"4 × ck_formula_batch -j 1 on a quarter each, 4 cores"
	"ck_formula_batch -j 2, 2 cores" "ck_formula_batch -j 8, 8 cores"
	"pipe -j 1" "pipe -j 2" "pipe -j 4" "pipe -j 8")
cmds=("$pin1 $batch -j 1 <$in >/dev/null"
	"$pin1 mawk -f bench/rotate_scalar.awk <$in >/dev/null"
	"$pin1 $python bench/rotate_fast.py <$in >/dev/null"
	"arith"
	"$pin1 xargs -n 9 $work/main/ck_formula <$work/few.txt >/dev/null"
	"$pin1 $work/cr/ck_formula_batch -j 1 <$in >/dev/null"
	"taskset -c $(cores 4) $batch -j 4 <$in >/dev/null"
	"split4"
	"taskset -c $(cores 2) $batch -j 2 <$in >/dev/null"
	"taskset -c $(cores 8) $batch -j 8 <$in >/dev/null")
# The same through a pipe from a fast producer, cat, on the pool's last core
# up to -j 4 (at -j 8 it shares the eight).
for j in 1 2 4 8; do
	producer=$( ((j < 8)) && echo "${pool[-1]}" || cores 8)
	cmds+=("taskset -c $producer cat $in | taskset -c $(cores $j) $batch -j $j >/dev/null")
done
cat $in | taskset -c "$(cores 4)" $batch -j 4 >$work/out.pipe4
identical=(yes "$(same $work/out.mawk)" "$same_numpy" "(no output)" "yes, on the first $few lines"
	"$same_cr" "$(same $work/out.j4)" "$(same $work/out.split)" "$(same $work/out.j2)"
	"$(same $work/out.j8)" yes yes "$(same $work/out.pipe4)" yes)
# Faults that cost only time, shown by figures rather than by any test: one
# line of 20 MB, from a file and through a pipe (whose reads are smaller),
# the same bytes either way.
$python -c 'import sys; sys.stdout.write("0 0 0 0." + "7" * 20000000 + " 2 3 0 0 0\n")' >$work/long.txt
$pin1 $batch -j 1 <$work/long.txt >$work/out.long
cat $work/long.txt | $pin1 $batch -j 1 | cmp -s - $work/out.long ||
	die "the 20 MB line gives other bytes through a pipe than from a file"
names+=("one 20 MB line from a file, -j 1" "one 20 MB line through a pipe, -j 1")
cmds+=("$pin1 $batch -j 1 <$work/long.txt >/dev/null"
	"taskset -c ${pool[-1]} cat $work/long.txt | $pin1 $batch -j 1 >/dev/null")
identical+=(yes yes)
# N processes on the input split in N, beside -j N; -j and its processes
# on every core of the pool, from a file and through a pipe.
names+=("2 × ck_formula_batch -j 1 on a half each, 2 cores" "8 × ck_formula_batch -j 1 on an eighth each, 8 cores"
	"ck_formula_batch -j $all, $all cores" "$all × ck_formula_batch -j 1 on a part each, $all cores"
	"pipe -j $all")
cmds+=("splitn 2" "splitn 8" "taskset -c $(cores $all) $batch -j $all <$in >/dev/null" "splitn $all"
	"cat $in | taskset -c $(cores $all) $batch -j $all >/dev/null")
identical+=("$(same $work/out.split2)" "$(same $work/out.split8)" "$(same $work/out.j$all)"
	"$(same $work/out.split$all)" yes)
# The capacity of the pipe into the program once it has answered a line:
# widened, or the kernel's default.
pipe_size=$($python - "$batch" <<'PY'
import subprocess, sys
p = subprocess.Popen([sys.argv[1], "-j", "1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
p.stdin.write(b"0 0 0 1 2 3 0 0 0\n")
p.stdin.flush()
p.stdout.readline()
import fcntl
print(fcntl.fcntl(p.stdin.fileno(), 1032))    # F_GETPIPE_SZ
p.stdin.close()
p.wait()
PY
)
# Wall seconds of one run of command $1; the arithmetic's own loop time.
run() {
	if [[ $1 == arith ]]; then
		$pin1 $work/arith $in 2>/dev/null
		return
	fi
	local t0=$EPOCHREALTIME
	eval "$1"
	echo "$EPOCHREALTIME $t0" | mawk '{ printf "%.6f\n", $1 - $2 }'
}

echo "timing: $rounds rounds" >&2
times=$work/times
: >$times
n=${#cmds[@]}
for ((r = 0; r < rounds; r++)); do
	for ((k = 0; k < n; k++)); do
		i=$(((k + r) % n))
		echo "$i $(run "${cmds[i]}")" >>$times
	done
done
# The largest resident size with many threads and a long pipe.
echo "max RSS: ck_formula_batch -j 16, $((5 * lines)) lines through a pipe" >&2
$python bench/points.py "$seed" $((5 * lines)) |
	/usr/bin/time -f %M -o $work/rss $batch -j 16 >/dev/null

$python - "$times" "$lines" "$few" "$rounds" "$seed" "$(cores 8)" "$(cat $work/rss)" "$n" "$pipe_size" $in $work/long.txt \
	"$all" "${names[@]}" "${identical[@]}" <<'PY'
import os, platform, statistics, sys

times, lines, few, rounds, seed, cpu, rss, n, pipe_size, in_path, long_path, all_cores = sys.argv[1:13]
lines, few, n, all_cores = int(lines), int(few), int(n), int(all_cores)
names, same = sys.argv[13:13 + n], sys.argv[13 + n:13 + 2 * n]
t = {}
for row in open(times):
    i, s = row.split()
    t.setdefault(int(i), []).append(float(s))
med = [statistics.median(t[i]) for i in range(n)]
med[4] *= lines / few    # one call a line: from the first lines to all
BATCH, MAWK, NUMPY, CALLS = 0, 1, 2, 4


def ratio(r):
    return "%.1f" % r if r >= 1 else "%.4f" % r


sys.path.insert(0, "bench")
from rounds import cpu_heading
print(cpu_heading())
print("%s lines (seed %s), medians of %s rounds, pinned to cores %s" % (
    format(lines, ","), seed, rounds, cpu))
print()
print("| way | wall for %s lines | lines/s | × mawk | × NumPy | bytes identical? |" % format(lines, ","))
print("|---|---:|---:|---:|---:|---|")
for i in range(8):
    name = names[i]
    if i == CALLS:
        name += " (from the first %s)" % format(few, ",")
    print("| %s | %.3f s | %s | %s | %s | %s |" % (
        name, med[i], format(round(lines / med[i]), ","), ratio(med[MAWK] / med[i]),
        ratio(med[NUMPY] / med[i]), same[i]))
print()
# The speed of -j N over that of N processes: the ratio of the two runs
# of each round (each way runs once a round), its median and spread.
def over_processes(i, p):
    if i == p:
        return "1.00"
    r = sorted(a / b for a, b in zip(t[p], t[i]))
    return "%.2f (%.2f–%.2f)" % (statistics.median(r), r[0], r[-1])


print("| -j | cores | wall | lines/s | speed-up | per core | N processes | -j ÷ N processes, speed (spread) | pipe | pipe speed-up | pipe ÷ file |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
SPLIT2, SPLIT8, JALL, SPLITALL, PIPEALL = 16, 17, 18, 19, 20
for j, i, k, p in ((1, 0, 10, 0), (2, 8, 11, SPLIT2), (4, 6, 12, 7), (8, 9, 13, SPLIT8),
                   (all_cores, JALL, PIPEALL, SPLITALL)):
    print("| %d | %d | %.3f s | %s | %.2f | %.0f %% | %.3f s | %s | %.3f s | %.2f | %.2f |" % (
        j, j, med[i], format(round(lines / med[i]), ","), med[0] / med[i],
        100 * med[0] / med[i] / j, med[p], over_processes(i, p), med[k], med[10] / med[k], med[k] / med[i]))
print()
print("ck_formula_batch -j 16, %s lines through a pipe: max RSS %s KiB" % (
    format(5 * lines, ","), format(int(rss), ",")))
print()
LONG_FILE, LONG_PIPE = 14, 15
print("| figure that shows a fault costing only time | here | with the fault |")
print("|---|---:|---|")
in_mb, long_mb = os.path.getsize(in_path) / 1e6, os.path.getsize(long_path) / 1e6
print("| one 20 MB line, MB/s from a file (%.3f s) and through a pipe (%.3f s), beside the random lines' %.0f MB/s | %.0f, %.0f |"
      " far fewer, falling as the line grows, when the carried part is looked through again on every read |" % (
          med[LONG_FILE], med[LONG_PIPE], in_mb / med[0], long_mb / med[LONG_FILE], long_mb / med[LONG_PIPE]))
print("| -j 2 ÷ -j 1 speed-up, %s lines from a file | %.2f |"
      " near 1 when a written block's charge is not given back to the budget |" % (
          format(lines, ","), med[0] / med[8]))
print("| capacity of the pipe into the program, bytes | %s |"
      " 65,536 (the kernel's default) when the pipe is not widened |" % format(int(pipe_size), ","))
PY
