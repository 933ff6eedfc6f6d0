#!/usr/bin/env bash
# Cost of one call of ck_formula, beside a process that does nothing and
# beside the same rotation in awk and in Python.
#
#	bench/run.sh [-r ROUNDS] [-n RUNS] [ARGUMENT...]
#
# Measures, on this machine and in one run: ck_formula built as the README
# builds it (static), the same built dynamically, the floor (a static C
# program that only returns 0), bench/rotate.awk and bench/rotate.py.  Each
# alternative is first checked to print ck_formula's line.  Times are
# hyperfine -N medians over ROUNDS rounds of RUNS calls per command, the
# commands in a new order each round so that drift favours none;
# instructions are user-space instructions per call, by callgrind.
# The nine arguments default to a quarter turn about a tilted axis.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5 runs=1000
while getopts r:n: opt; do
	case $opt in
	r) rounds=$OPTARG ;;
	n) runs=$OPTARG ;;
	*) echo "usage: bench/run.sh [-r rounds] [-n runs] [argument...]" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))
(($# == 0)) || (($# == 9)) || { echo "bench/run.sh: give nine arguments or none" >&2; exit 2; }
(($#)) || set -- 1.5707963267948966 1.5707963267948966 0 3 1 2 0.7853981633974483 1 3

for tool in hyperfine valgrind python3 awk cc cmake; do
	command -v $tool >/dev/null || { echo "bench/run.sh: needs $tool" >&2; exit 1; }
done

work=build-bench
mkdir -p $work
echo "building in $work/" >&2
cmake -S . -B $work/static -DBUILD_TESTING=OFF >/dev/null
cmake --build $work/static >/dev/null
cmake -S . -B $work/dynamic -DBUILD_TESTING=OFF -DCK_FORMULA_STATIC=OFF >/dev/null
cmake --build $work/dynamic >/dev/null
printf 'int main(void) { return 0; }\n' >$work/floor.c
cc -O2 -static -o $work/floor $work/floor.c
# The interpreter itself, not a wrapper script in front of it.
python=$(python3 -c 'import sys; print(sys.executable)')
awk=$(command -v awk)

names=("ck_formula" "ck_formula, dynamic" "floor: static C, return 0" "awk ($(basename "$(readlink -f "$awk")"))" "Python $("$python" -c 'import platform; print(platform.python_version())')")
cmds=("$work/static/ck_formula $*" "$work/dynamic/ck_formula $*" "$work/floor" "$awk -f bench/rotate.awk $*" "$python bench/rotate.py $*")

want=$($work/static/ck_formula "$@")
for i in 1 3 4; do
	got=$(${cmds[i]})
	[[ $got == "$want" ]] || { printf 'bench/run.sh: %s prints\n%s\nnot\n%s\n' "${names[i]}" "$got" "$want" >&2; exit 1; }
done

echo "counting instructions with callgrind" >&2
instr=()
for i in "${!cmds[@]}"; do
	n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null ${cmds[i]} 2>&1 >/dev/null |
		sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
	instr+=("$n")
done

echo "timing: $rounds rounds of $runs calls per command" >&2
for ((r = 0; r < rounds; r++)); do
	order=()
	for ((k = 0; k < ${#cmds[@]}; k++)); do
		order+=("${cmds[(k + r) % ${#cmds[@]}]}")
	done
	hyperfine -N --style none --warmup $((runs / 10 + 1)) --runs "$runs" \
		--export-json "$work/round-$r.json" "${order[@]}" >/dev/null 2>&1
done

"$python" - "$work" "$rounds" "${#cmds[@]}" "${cmds[@]}" "${names[@]}" "${instr[@]}" <<'PY'
import json, platform, statistics, sys, os

work, rounds, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cmds, names, instr = sys.argv[4:4 + n], sys.argv[4 + n:4 + 2 * n], [int(v) for v in sys.argv[4 + 2 * n:]]
times = {c: [] for c in cmds}
for r in range(rounds):
    for res in json.load(open(os.path.join(work, "round-%d.json" % r)))["results"]:
        times[res["command"]].extend(res["times"])
med = [statistics.median(times[c]) for c in cmds]
floor_t, floor_i = med[2], instr[2]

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
print("| command | median per call | × floor | instructions per call | × floor |")
print("|---|---:|---:|---:|---:|")
for name, t, i in zip(names, med, instr):
    print("| %s | %.0f µs | %.2f | %s | %.2f |" % (name, t * 1e6, t / floor_t, format(i, ","), i / floor_i))
PY
