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
# that only returns 0, bench/rotate.awk and bench/rotate.py.  Each
# alternative is first checked to print ck_formula's line (a NaN's sign
# aside; the correctly rounded builds against each other).  Times are hyperfine -N medians over ROUNDS rounds (5) of RUNS
# calls (1000) per command, the commands in a new order each round so that
# drift favours none; instructions are user-space instructions per call, by
# callgrind.  The nine arguments default to a quarter turn about a tilted
# axis; -- lets the first of them begin with a minus.
set -euo pipefail

usage="usage: bench/run.sh [-h] [-r rounds] [-n runs] [--] [tilt azimuth unused x y z rate start end]"
die() {
	echo "bench/run.sh: $*" >&2
	exit 2
}

rounds=5 runs=1000
while getopts hr:n: opt; do
	case $opt in
	h) echo "$usage"; exit 0 ;;
	r) rounds=$OPTARG ;;
	n) runs=$OPTARG ;;
	*) echo "$usage" >&2; exit 2 ;;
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

names=("ck_formula" "ck_formula, dynamic" "ck_formula, correctly rounded"
	"floor: exec and exit, no C library" "static C, return 0" "awk: $awk_name"
	"Python $("$python" -c 'import platform; print(platform.python_version())')")
cmds=("$work/static/ck_formula $*" "$work/dynamic/ck_formula $*" "$work/cr/ck_formula $*"
	"$work/floor" "$work/libc" "$awk -f bench/rotate.awk -- $*" "$python bench/rotate.py $*")
floor=3 cr=2
if [[ -n $musl ]]; then
	names+=("ck_formula, correctly rounded, musl")
	cmds+=("$work/musl/ck_formula $*")
fi

want=$($work/static/ck_formula "$@")
want_cr=$($work/cr/ck_formula "$@")
for i in "${!cmds[@]}"; do
	((i == floor || i == floor + 1)) && continue
	got=$(${cmds[i]})
	if [[ ${cmds[i]} == "$work"/cr/* || ${cmds[i]} == "$work"/musl/* ]]; then
		[[ $got == "$want_cr" ]] ||
			{ printf 'bench/run.sh: %s prints\n%s\nnot\n%s\n' "${names[i]}" "$got" "$want_cr" >&2; exit 1; }
		continue
	fi
	[[ ${got//-nan/nan} == "${want//-nan/nan}" ]] ||
		{ printf 'bench/run.sh: %s prints\n%s\nnot\n%s\n' "${names[i]}" "$got" "$want" >&2; exit 1; }
done

echo "counting instructions with callgrind" >&2
instr=()
for i in "${!cmds[@]}"; do
	n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null ${cmds[i]} 2>&1 >/dev/null |
		sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
	[[ -n $n ]] || die "callgrind counted nothing for ${names[i]}"
	instr+=("$n")
done

echo "timing: $rounds rounds of $runs calls per command" >&2
for ((r = 0; r < rounds; r++)); do
	order=()
	for ((k = 0; k < ${#cmds[@]}; k++)); do
		order+=("${cmds[(k + r) % ${#cmds[@]}]}")
	done
	hyperfine -N --style none --warmup $((runs / 10 + 1)) --runs "$runs" \
		--export-json "$work/round-$r.json" "${order[@]}" >"$work/hyperfine.log" 2>&1 ||
		{ cat "$work/hyperfine.log" >&2; die "hyperfine failed"; }
done

"$python" - "$work" "$rounds" "$floor" "$cr" "${#cmds[@]}" "${cmds[@]}" "${names[@]}" "${instr[@]}" <<'PY'
import json, platform, statistics, sys, os

work, rounds, floor, cr, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
args = sys.argv[6:]
cmds, names, instr = args[:n], args[n:2 * n], [int(v) for v in args[2 * n:]]
times = {c: [] for c in cmds}
for r in range(rounds):
    for res in json.load(open(os.path.join(work, "round-%d.json" % r)))["results"]:
        times[res["command"]].extend(res["times"])
med = [statistics.median(times[c]) for c in cmds]
# Wall time against the floor; instructions against the static C program,
# since callgrind counts none for the floor's three.
floor_t, floor_i = med[floor], instr[floor + 1]

cpu = "unknown processor"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break
print("%s, %d cores, Linux %s, %s; environment of %d variables" % (
    cpu, os.cpu_count(), platform.release(), platform.machine(), len(os.environ)))
print("%d calls per command (%d rounds); arguments: %s" % (
    len(times[cmds[0]]), rounds, " ".join(cmds[0].split()[1:])))
print()
print("| command | median per call | × floor | instructions per call | × static C |")
print("|---|---:|---:|---:|---:|")
for name, t, i in zip(names, med, instr):
    print("| %s | %.0f µs | %.2f | %s | %.2f |" % (name, t * 1e6, t / floor_t, format(i, ","), i / floor_i))
print()
print("correctly rounded sin and cos: %s instructions a call more than the maths library's" % (
    format(instr[cr] - instr[0], ",")))
PY
