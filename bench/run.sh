#!/usr/bin/env bash
# Cost of one call of ck_formula, beside processes that do nothing and
# beside the same rotation in awk and in Python.
#
#	bench/run.sh [-h] [-r rounds] [-n runs] [--] [tilt azimuth unused x y z rate start end]
#
# Measures, on this machine and in one run: ck_formula built as the README
# builds it (static), the same built dynamically, with the correctly
# rounded sin and cos (CK_FORMULA_CORRECTLY_ROUNDED), and with them against
# musl (static, when musl-gcc is there); the floor (a static executable with
# no C library that only makes the exit system call), a static C program
# that only returns 0, bench/rotate.awk (under the system's awk, and under gawk
# and mawk where they are the other one) and bench/rotate.py.  Each
# alternative is first checked to print ck_formula's line (a NaN's sign
# aside; the correctly rounded builds against each other).  Times are
# hyperfine -N medians over ROUNDS rounds (5) of RUNS calls (1000) per
# command, the commands in a new order each round so that drift favours
# none, and each round's median over ck_formula's in the same round gives
# a ratio, shown as the median with its range; instructions are user-space
# instructions per call, by callgrind.
# The nine arguments default to a quarter turn about a tilted axis; -- lets
# the first of them begin with a minus.
set -euo pipefail

usage() {
	cat <<'EOF'
usage: bench/run.sh [-h] [-r rounds] [-n runs] [--] [tilt azimuth unused x y z rate start end]
  -h         print this and exit
  -r rounds  rounds of timing, the commands in a new order each round (default 5)
  -n runs    calls of each command per round, after runs/10 + 1 warm-up calls (default 1000)
  the nine arguments are ck_formula's, all or none; by default a quarter
  turn about a tilted axis:
    1.5707963267948966 1.5707963267948966 0 3 1 2 0.7853981633974483 1 3
  -- lets the first of them begin with a minus
EOF
}
die() {
	echo "bench/run.sh: $*" >&2
	exit 2
}

rounds=5 runs=1000
while getopts hr:n: opt; do
	case $opt in
	h) usage; exit 0 ;;
	r) rounds=$OPTARG ;;
	n) runs=$OPTARG ;;
	*) usage >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "-r wants a whole number of rounds above 0, not '$rounds'"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "-n wants a whole number of calls above 0, not '$runs'"
(($# == 0)) || (($# == 9)) || die "give nine arguments or none, not $#"
(($#)) || set -- 1.5707963267948966 1.5707963267948966 0 3 1 2 0.7853981633974483 1 3

for tool in hyperfine valgrind python3 awk cc cmake; do
	command -v $tool >/dev/null || die "needs $tool"
done
cd "$(dirname "$0")/.."

work=build-bench
mkdir -p $work
echo "building in $work/" >&2
build() {
	local dir=$1
	shift
	cmake -S . -B "$dir" -DBUILD_TESTING=OFF "$@" >"$dir.log" 2>&1 &&
		cmake --build "$dir" --target ck_formula >>"$dir.log" 2>&1 ||
		{ cat "$dir.log" >&2; die "cannot build $dir"; }
}
build $work/static
build $work/dynamic -DCK_FORMULA_STATIC=OFF
build $work/cr -DCK_FORMULA_CORRECTLY_ROUNDED=ON
musl=$(command -v musl-gcc || true)
[[ -z $musl ]] || build $work/musl -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-linux-musl.cmake
printf 'int main(void) { return 0; }\n' >$work/libc.c
cc -O2 -static -o $work/libc $work/libc.c
# The floor: exec, exit, and nothing between.
cat >$work/floor.c <<'C'
#if defined(__x86_64__)
void _start(void) { __asm__ volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall"); }
#elif defined(__aarch64__)
void _start(void) { __asm__ volatile("mov x8, #93\n\tmov x0, #0\n\tsvc #0"); }
#else
#error "no floor for this processor"
#endif
C
cc -O2 -static -nostdlib -o $work/floor $work/floor.c
# The interpreters themselves, not a wrapper script in front of them.
python=$(python3 -c 'import sys; print(sys.executable)')
awk=$(readlink -f "$(command -v awk)")
awk_name=$("$awk" --version 2>/dev/null | sed -n '1s/,.*//p' || true) # gawk
[[ $awk_name == GNU* ]] || awk_name=$("$awk" -W version 2>&1 | sed -n 1p) # mawk

# Every command under a key, which the checks, the timings and the report
# find it by, whatever the order.
keys=()
declare -A name=() cmd=() instr=()
add() {
	keys+=("$1")
	name[$1]=$2
	cmd[$1]=$3
}
add static "ck_formula" "$work/static/ck_formula $*"
add dynamic "ck_formula, dynamic" "$work/dynamic/ck_formula $*"
add cr "ck_formula, correctly rounded" "$work/cr/ck_formula $*"
add floor "floor: exec and exit, no C library" "$work/floor"
add libc "static C, return 0" "$work/libc"
add awk "awk: $awk_name" "$awk -f bench/rotate.awk -- $*"
# gawk beside mawk, where both are installed and awk is the other one.
for other in gawk mawk; do
	o=$(command -v $other || true)
	[[ -n $o && $(readlink -f "$o") != "$awk" ]] || continue
	add $other "awk: $("$o" --version 2>/dev/null | sed -n '1s/,.*//p' | grep GNU || "$o" -W version 2>&1 | sed -n 1p)" \
		"$o -f bench/rotate.awk -- $*"
done
add python "Python $("$python" -c 'import platform; print(platform.python_version())')" \
	"$python bench/rotate.py $*"
[[ -z $musl ]] || add musl "ck_formula, correctly rounded, musl" "$work/musl/ck_formula $*"

want=$($work/static/ck_formula "$@")
want_cr=$($work/cr/ck_formula "$@")
for k in "${keys[@]}"; do
	case $k in
	floor | libc) continue ;;
	cr | musl) w=$want_cr ;;
	*) w=$want ;;
	esac
	got=$(${cmd[$k]})
	# Only the correctly rounded builds must agree on a NaN's sign too.
	if [[ $k != cr && $k != musl ]]; then
		got=${got//-nan/nan}
		w=${w//-nan/nan}
	fi
	[[ $got == "$w" ]] ||
		{ printf 'bench/run.sh: %s prints\n%s\nnot\n%s\n' "${name[$k]}" "$got" "$w" >&2; exit 1; }
done

echo "counting instructions with callgrind" >&2
for k in "${keys[@]}"; do
	n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null ${cmd[$k]} 2>&1 >/dev/null |
		sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
	[[ -n $n ]] || die "callgrind counted nothing for ${name[$k]}"
	instr[$k]=$n
done

echo "timing: $rounds rounds of $runs calls per command" >&2
for ((r = 0; r < rounds; r++)); do
	# hyperfine reports each command under its key (-n).
	order=()
	for ((i = 0; i < ${#keys[@]}; i++)); do
		k=${keys[(i + r) % ${#keys[@]}]}
		order+=(-n "$k" "${cmd[$k]}")
	done
	hyperfine -N --style none --warmup $((runs / 10 + 1)) --runs "$runs" \
		--export-json "$work/round-$r.json" "${order[@]}" >"$work/hyperfine.log" 2>&1 ||
		{ cat "$work/hyperfine.log" >&2; die "hyperfine failed"; }
done

rows=()
for k in "${keys[@]}"; do
	rows+=("$k" "${name[$k]}" "${instr[$k]}")
done
"$python" - "$work" "$rounds" "$*" "${rows[@]}" <<'PY'
import json, platform, statistics, sys, os

work, rounds, args = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows = sys.argv[4:]
keys = rows[0::3]
names = dict(zip(keys, rows[1::3]))
instr = dict(zip(keys, map(int, rows[2::3])))
times = {k: [] for k in keys}
per_round = {k: [] for k in keys}
for r in range(rounds):
    for res in json.load(open(os.path.join(work, "round-%d.json" % r)))["results"]:
        times[res["command"]].extend(res["times"])
        per_round[res["command"]].append(statistics.median(res["times"]))
# Each round's median over ck_formula's in the same round: the ratio's
# median, range and count of rounds.
def ratio(k):
    r = sorted(a / b for a, b in zip(per_round[k], per_round["static"]))
    if len(r) == 1:
        return "%.2f" % r[0]
    return "%.2f (%.2f–%.2f)" % (statistics.median(r), r[0], r[-1])
med = {k: statistics.median(times[k]) for k in keys}
# Wall time against the floor; instructions against the static C program,
# since callgrind counts none for the floor's three.
floor_t, floor_i = med["floor"], instr["libc"]

sys.path.insert(0, "bench")
from rounds import cpu_heading
print(cpu_heading())
print("environment of %d variables" % len(os.environ))
print("%d calls per command (%d rounds); arguments: %s" % (len(times["static"]), rounds, args))
print()
print("| command | median per call | × ck_formula's time, per round | × floor | instructions per call | × static C |")
print("|---|---:|---:|---:|---:|---:|")
for k in keys:
    t, i = med[k], instr[k]
    print("| %s | %.0f µs | %s | %.2f | %s | %.2f |" % (names[k], t * 1e6, ratio(k), t / floor_t,
                                                     format(i, ","), i / floor_i))
print()
print("correctly rounded sin and cos: %s instructions a call more than the maths library's" % (
    format(instr["cr"] - instr["static"], ",")))
PY
