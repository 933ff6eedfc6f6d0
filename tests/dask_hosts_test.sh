#!/usr/bin/env bash
# ck_formula_dask.py on clusters of dask-scheduler and dask-worker
# processes, started as on hosts of their own, against one run of
# ck_formula_batch; and what it does when such a cluster fails under it.
#
#	tests/dask_hosts_test.sh [-h] [-b build-dir] [-c command] [-p python] [-s skip-log] [GROUP...]
#
# GROUP is one of these (both by default):
#
# hosts  A scheduler and three workers (one thread each, no nanny), each
#        in a network namespace of its own, joined by veth pairs to a
#        bridge in a further namespace, so that no packet meets this
#        machine's own network; this machine's files are their shared
#        storage.  The script, run with --scheduler and --shared from a
#        namespace of its own, gives the same bytes, exit status and
#        summary of bad lines as one run of the command on the whole
#        file, into OUTPUT and to standard output; then one worker is
#        killed by SIGKILL in the middle of a run, while a task of its
#        runs, and the others run its tasks again: the same bytes, status
#        0.  Root only, with ip
#        (iproute2), network namespaces and bridges: otherwise skipped,
#        saying why.
# lost   The scheduler killed by SIGKILL in the middle of a run, with and
#        without --shared: status 2, one line naming the scheduler, OUTPUT
#        as it was, nothing left beside it; without waiting for Dask's
#        client to give up reaching the scheduler again.
#        A scheduler and a worker as processes on 127.0.0.1.
#
# Without Dask for PYTHON it exits 2, or with -s, notes why in SKIP-LOG
# and exits 77 (a skip, for ctest).  A group that cannot run here says so
# in one line (and in SKIP-LOG); with none run, the exit status is 77.
# Every process has a timeout; on any exit, each one started here is
# ended and every namespace made here deleted, with its links and bridge.
set -euo pipefail

usage="usage: tests/dask_hosts_test.sh [-h] [-b build-dir] [-c command] [-p python] [-s skip-log] [GROUP...]"
help="$usage
  -h            show this help
  -b BUILD-DIR  where ck_formula_batch was built (default build)
  -c COMMAND    the ck_formula_batch to run (default BUILD-DIR/ck_formula_batch)
  -p PYTHON     the Python with Dask (default /usr/bin/python3)
  -s SKIP-LOG   where a group cannot run, say why there and exit 77
  GROUP         hosts or lost (default: both)"
build=build
batch=
python=/usr/bin/python3
skiplog=
while getopts hb:c:p:s: opt; do
	case $opt in
	h) echo "$help"; exit 0 ;;
	b) build=$OPTARG ;;
	c) batch=$OPTARG ;;
	p) python=$OPTARG ;;
	s) skiplog=$OPTARG ;;
	*) echo "$usage" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))
groups=("$@")
((${#groups[@]})) || groups=(hosts lost)
for g in "${groups[@]}"; do
	[[ $g == @(hosts|lost) ]] || { echo "$usage" >&2; exit 2; }
done
batch=$(readlink -f "${batch:-$build/ck_formula_batch}")
cd "$(dirname "$0")/.."

if ! $python -c 'import distributed' 2>/dev/null; then
	why="needs Dask for $python (Debian package python3-distributed)"
	if [[ -n $skiplog ]]; then
		for g in "${groups[@]}"; do printf 'Dask.%s skipped: %s\n' "$g" "$why" >>"$skiplog"; done
		exit 77
	fi
	echo "dask_hosts_test.sh: $why" >&2
	exit 2
fi
[[ -x $batch ]] || { echo "dask_hosts_test.sh: no ck_formula_batch at $batch: build it first" >&2; exit 2; }

work=$(mktemp -d)
pids=()
spaces=()
# ours PID: PID is still a child of this shell's, not a process of any
# other that has taken its number since (which, with many short-lived
# processes on the machine, may come within seconds).
ours() {
	[[ $(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ') == "$$" ]]
}
cleanup() {
	local pid ns i alive
	for pid in "${pids[@]}"; do ! ours "$pid" || kill "$pid" 2>/dev/null || true; done
	for ((i = 0; i < 50; i++)); do
		alive=0
		for pid in "${pids[@]}"; do ! ours "$pid" || alive=1; done
		((alive)) || break
		sleep 0.1
	done
	for pid in "${pids[@]}"; do ! ours "$pid" || kill -KILL "$pid" 2>/dev/null || true; done
	# Whatever still runs in a namespace of this run's (a worker's
	# commands) holds it: it goes first.  The veth pairs and the bridge go
	# with the namespaces they are in.
	for ns in "${spaces[@]}"; do
		ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
		ip netns del "$ns" 2>/dev/null || true
	done
	rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# The workers' scratch space, not the shared default.
export DASK_TEMPORARY_DIRECTORY=$work/dask

failed=0
skipped=0
# skip GROUP WHY: GROUP cannot run here, said in one line (and in
# SKIP-LOG, not as a Dask test skipped for want of Dask, which CI takes
# for a failure); the run goes on with the next group.
skip() {
	printf 'Dask.%s skipped: %s\n' "$1" "$2"
	[[ -z $skiplog ]] || printf 'dask_hosts_test.sh: %s skipped: %s\n' "$1" "$2" >>"$skiplog"
	skipped=$((skipped + 1))
}
# row NAME TEST...: ok if TEST holds; otherwise FAIL, with the standard
# error of the run.
row() {
	local name=$1
	shift
	if "$@"; then
		echo "ok   $name"
	else
		echo "FAIL $name"
		cat "$work/err" 2>/dev/null || true
		failed=1
	fi
}

# start NAME COMMAND...: COMMAND in the background, its standard output
# and error in $work/NAME.log, ended by the cleanup; its process id in
# the variable NAME.  (ip netns exec becomes its command: the same process.)
start() {
	local name=$1
	shift
	"$@" >"$work/$name.log" 2>&1 &
	pids+=($!)
	printf -v "$name" %d $!
	# Ended here by a signal, as it may be, it is not reported.
	disown $!
}

# await_workers N ADDRESS [NAMESPACE]: ADDRESS's scheduler up, with N
# workers, within a minute.
await_workers() {
	local n=$1 address=$2 ns=${3:-}
	if ! ${ns:+ip netns exec "$ns"} timeout 60 $python -c '
import sys
from distributed import Client
with Client(sys.argv[1], timeout=30) as c:
    c.wait_for_workers(int(sys.argv[2]), timeout=50)
' "$address" "$n" 2>"$work/await.err"; then
		echo "FAIL a scheduler at $address with $n workers did not start"
		cat "$work/await.err" "$work"/*.log
		exit 1
	fi
}

# mid_run PID DIR [SIZE]: once the run PID has written more than SIZE (as
# find -size takes it; default 100k) of its OUTPUT's temporary file in DIR
# (its partitions are being put there one by one); 0 if PID still runs
# then, after at most 30 seconds.
mid_run() {
	local pid=$1 dir=$2 size=${3:-100k} i
	for ((i = 0; i < 600; i++)); do
		[[ -z $(find "$dir" -maxdepth 1 -name '.out.txt.*' -type f -size "+$size") ]] || break
		sleep 0.05
	done
	((i < 600)) && ours "$pid"
}

$python bench/points.py 7 200000 >"$work/big.txt"
scheduler_py="$python -m distributed.cli.dask_scheduler --no-dashboard"
worker_py="$python -m distributed.cli.dask_worker --no-dashboard --no-nanny --nthreads 1"

group_hosts() {
	[[ $(id -u) == 0 ]] || { skip hosts "needs root, for network namespaces"; return; }
	command -v ip >/dev/null || { skip hosts "needs ip (iproute2), for network namespaces"; return; }
	local base=ckdask$$ ns
	if ! ip netns add "$base-br" 2>"$work/err"; then
		skip hosts "cannot make a network namespace here: $(head -1 "$work/err")"
		return
	fi
	spaces+=("$base-br")
	if ! ip -n "$base-br" link add br0 type bridge 2>"$work/err"; then
		skip hosts "cannot make a bridge here: $(head -1 "$work/err")"
		return
	fi
	ip -n "$base-br" link set br0 up
	# NAME ADDRESS: a namespace, its link to the bridge and its address.
	local hosts=(sched:10.213.0.1 w1:10.213.0.11 w2:10.213.0.12 w3:10.213.0.13 client:10.213.0.20)
	local h name addr
	for h in "${hosts[@]}"; do
		name=${h%%:*} addr=${h#*:}
		ns=$base-$name
		ip netns add "$ns"
		spaces+=("$ns")
		ip -n "$base-br" link add "$name" type veth peer name eth0 netns "$ns"
		ip -n "$base-br" link set "$name" master br0 up
		ip -n "$ns" addr add "$addr/24" dev eth0
		ip -n "$ns" link set eth0 up
		ip -n "$ns" link set lo up
	done
	local address=tcp://10.213.0.1:8786
	start sched ip netns exec "$base-sched" timeout 120 $scheduler_py --host 10.213.0.1 --port 8786
	local w
	for w in 1 2 3; do
		start "worker$w" ip netns exec "$base-w$w" timeout 120 $worker_py --host "10.213.0.1$w" \
			--name "w$w" "$address"
	done
	await_workers 3 "$address" "$base-client"
	local dask=(ip netns exec "$base-client" timeout 60 $python scripts/ck_formula_dask.py
		--scheduler "$address" --shared)

	# Bad lines of 10 and 7 fields in the first partition, another in the
	# middle of the file: the first one named, all three counted.
	sed '101s/$/ 10/; 102s/ [^ ]* [^ ]*$//; 150000s/^/1 /' "$work/big.txt" >"$work/bad.txt"
	local want=0 status
	"$batch" -j 1 "$work/bad.txt" >"$work/want" 2>"$work/want.err" || want=$?
	grep -qx 'ck_formula_batch: 3 lines without 9 fields, the first .*bad.txt:101 (10 fields)' \
		"$work/want.err" || { echo "FAIL the fixture: $(cat "$work/want.err")"; exit 1; }
	local how
	for how in OUTPUT "standard output"; do
		rm -f "$work/out.txt"
		status=0
		if [[ $how == OUTPUT ]]; then
			"${dask[@]}" --batch "$batch" --blocksize 1000000 "$work/bad.txt" "$work/out.txt" \
				2>"$work/err" || status=$?
		else
			"${dask[@]}" --batch "$batch" --blocksize 1000000 "$work/bad.txt" >"$work/out.txt" \
				2>"$work/err" || status=$?
		fi
		row "hosts: into $how, the same bytes, status $status ($want?) and summary as ck_formula_batch's" \
			eval '((status == want)) && cmp -s "$work/want" "$work/out.txt" &&
				cmp -s <(sed "s/^ck_formula_batch: //" "$work/want.err") \
					<(sed "s/^ck_formula_dask.py: //" "$work/err")'
	done

	# A worker killed in the middle of a run, as a task of its runs (its
	# child there): the others run its tasks again, and the output is the
	# same bytes.  The command is slowed, each task long enough to be
	# found running.
	"$batch" -j 1 "$work/big.txt" >"$work/want"
	printf '#!/bin/sh\nsleep 0.05\nexec "%s" "$@"\n' "$batch" >"$work/slow"
	chmod +x "$work/slow"
	local dir=$work/kill pid killed= i w py
	mkdir "$dir"
	"${dask[@]}" --batch "$work/slow" --blocksize 200000 "$work/big.txt" "$dir/out.txt" 2>"$work/err" &
	pid=$!
	if mid_run "$pid" "$dir"; then
		for ((i = 0; i < 500; i++)); do
			[[ -z $killed ]] && ours "$pid" || break
			for w in worker1 worker2 worker3; do
				ours "${!w}" && py=$(pgrep -P "${!w}") || continue
				if pgrep -P "$py" >/dev/null && kill -KILL "$py"; then
					killed=$w
					break
				fi
			done
		done
	fi
	status=0
	wait "$pid" || status=$?
	row "hosts: a worker killed mid-run, in a task (${killed:-none killed}), status $status (0?), the same bytes, nothing beside OUTPUT" \
		eval '[[ -n $killed ]] && ((status == 0)) && cmp -s "$work/want" "$dir/out.txt" &&
			[[ -z $(ls -A "$dir" | grep -vx out.txt) ]]'
}

group_lost() {
	local shared address dir pid killed status
	for shared in "" --shared; do
		dir=$work/lost$shared
		mkdir "$dir"
		start sched timeout 60 $scheduler_py --host 127.0.0.1 --port 0 \
			--scheduler-file "$dir.json"
		start worker timeout 60 $worker_py --host 127.0.0.1 --scheduler-file "$dir.json"
		local i
		for ((i = 0; i < 300; i++)); do
			[[ ! -s $dir.json ]] || break
			sleep 0.1
		done
		address=$($python -c 'import json, sys; print(json.load(open(sys.argv[1]))["address"])' \
			"$dir.json")
		await_workers 1 "$address"
		echo kept >"$dir/out.txt"
		# The deadline is well below Dask's time to try to reach the
		# scheduler again, set here: the script must not wait for the
		# client to give up.  The scheduler is killed once the first
		# part is in OUTPUT: on two loaded cores 100 kB of parts could
		# take the most of the deadline.
		DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT=300s timeout 60 $python scripts/ck_formula_dask.py \
			--scheduler "$address" $shared --blocksize 20000 --batch "$batch" \
			"$work/big.txt" "$dir/out.txt" 2>"$work/err" &
		pid=$!
		killed=0
		if mid_run "$pid" "$dir" 0c; then
			ours "$sched" && kill -KILL "$(pgrep -P "$sched")" && killed=1
		fi
		status=0
		wait "$pid" || status=$?
		row "the scheduler lost mid-run${shared:+ (--shared)} (killed: $killed): status $status (2?), one line, OUTPUT kept, nothing beside it" \
			eval '((killed && status == 2)) && [[ $(wc -l <"$work/err") == 1 ]] &&
				grep -qF "ck_formula_dask.py: scheduler $address: lost" "$work/err" &&
				[[ $(cat "$dir/out.txt") == kept && -z $(ls -A "$dir" | grep -vx out.txt) ]]'
		! ours "$worker" || kill "$worker" 2>/dev/null || true
	done
}

for g in "${groups[@]}"; do
	"group_$g"
done
((failed || skipped < ${#groups[@]})) || exit 77
exit $failed
