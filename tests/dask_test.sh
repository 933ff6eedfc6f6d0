#!/usr/bin/env bash
# ck_formula_dask.py on a LocalCluster of worker processes on 127.0.0.1
# prints the same bytes, and exits with the same status and the same first
# bad line, as one run of ck_formula_batch on the whole input; and treats
# its files, descriptors and signals as a careful filter does.
#
#	tests/dask_test.sh [-h] [-b build-dir] [-c command] [-p python] [-s skip-log] [GROUP...]
#
# GROUP is one of these (all by default), each on clusters of its own:
#
# bytes    Inputs cut into many partitions against one run of the command:
#          200,000 random lines; a small file of CRLF lines with lines of
#          other counts than nine among them and a last line without its
#          newline, cut every few hundred bytes so that partitions end at
#          every kind of place, and again on standard input; lines that
#          start with a byte-order mark, each its own partition, and two
#          exports one after the other; a line of many partitions' length;
#          comma-separated fields with -d, where the command takes it.
#          One cluster, which every run reaches with --scheduler.
# files    An OUTPUT that is INPUT by another name, an OUTPUT kept as it
#          was by a run that fails, /dev/stdout and /dev/fd/N written in
#          place, and errors of one line each: closed standard input and
#          output, a block size larger than memory, a scheduler out of
#          reach, an unreadable input, a Python without Dask, a -d the
#          command refuses (on no input too), a command missing on the
#          workers (the same) or refusing a later partition; a command
#          that only the workers' PATH has.
# shared   The same inputs read by the workers themselves (--shared, on
#          the cluster of the group), into a file, standard output and a
#          directory of parts; a worker killed by SIGKILL in the middle of
#          a run, whose tasks are run again, the output the same bytes; a
#          disk that fills under the parts (a tmpfs where it can be
#          mounted, and a command whose output is /dev/full): status 1,
#          one line, OUTPUT as it was; what --shared and --parts refuse.
# signals  SIGTERM, SIGHUP and SIGINT in the middle of a run, a closed
#          pipe, and a closed pipe with PYTHONUNBUFFERED=1, each ending
#          the script by that signal: each run on a cluster the script
#          starts itself.
#
# Without Dask for PYTHON it exits 2, or with -s, notes why in SKIP-LOG
# and exits 77 (a skip, for ctest).  Each run is stopped after a timeout;
# the temporary files go in any case.
set -euo pipefail

usage="usage: tests/dask_test.sh [-h] [-b build-dir] [-c command] [-p python] [-s skip-log] [GROUP...]"
help="$usage
  -h            show this help
  -b BUILD-DIR  where ck_formula_batch was built (default build)
  -c COMMAND    the ck_formula_batch to run (default BUILD-DIR/ck_formula_batch)
  -p PYTHON     the Python with Dask (default /usr/bin/python3)
  -s SKIP-LOG   without Dask, say why there and exit 77
  GROUP         bytes, files, shared or signals (default: all four)"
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
((${#groups[@]})) || groups=(bytes files shared signals)
for g in "${groups[@]}"; do
	[[ $g == @(bytes|files|shared|signals) ]] || { echo "$usage" >&2; exit 2; }
done
batch=$(readlink -f "${batch:-$build/ck_formula_batch}")
cd "$(dirname "$0")/.."

if ! $python -c 'import distributed' 2>/dev/null; then
	why="needs Dask for $python (Debian package python3-distributed)"
	if [[ -n $skiplog ]]; then
		for g in "${groups[@]}"; do printf 'Dask.%s skipped: %s\n' "$g" "$why" >>"$skiplog"; done
		exit 77
	fi
	echo "dask_test.sh: $why" >&2
	exit 2
fi
[[ -x $batch ]] || { echo "dask_test.sh: no ck_formula_batch at $batch: build it first" >&2; exit 2; }

work=$(mktemp -d)
cluster_pid=
cleanup() {
	[[ -z $cluster_pid ]] || kill "$cluster_pid" 2>/dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT
# The workers' scratch space: a stale one that another run left in the
# shared default would be reported on standard error.
export DASK_TEMPORARY_DIRECTORY=$work/dask

failed=0
# row NAME TEST...: ok if TEST holds; otherwise FAIL, with the standard
# error of the run.
row() {
	local name=$1
	shift
	if "$@"; then
		echo "ok   $name"
	else
		echo "FAIL $name"
		cat "${err_file:-$work/err}" 2>/dev/null || true
		failed=1
	fi
}
dask=(timeout 30 $python scripts/ck_formula_dask.py)

# ended FILE COMMAND...: COMMAND, in a session of its own, its process id
# in FILE.pid once it runs; then in FILE how it ended, "signal N" or
# "status N", which the shell's $? (128 + N for both) cannot tell apart.
# A process that takes a signal to clean up must end by it after, not by
# exit(128 + N), for its parent to see why it ended.  (timeout, within it,
# ends by the signal its command ended by.)
ended() {
	$python -c '
import os, subprocess, sys
end = sys.argv[1]
p = subprocess.Popen(sys.argv[2:], start_new_session=True)
with open(end + ".new", "w") as f:
    f.write("%d\n" % p.pid)
os.replace(end + ".new", end + ".pid")
r = p.wait()
with open(end, "w") as f:
    f.write("signal %d\n" % -r if r < 0 else "status %d\n" % r)
' "$@"
}

# A LocalCluster of two workers that the runs of a group share: its
# scheduler's address in $scheduler; it ends when its standard input does.
# Its workers' PATH has a command that this shell's has not: on-workers,
# the command.
mkdir "$work/workers"
ln -s "$batch" "$work/workers/on-workers"
start_cluster() {
	coproc cluster { PATH=$work/workers:$PATH exec $python -c '
import sys
from dask.distributed import LocalCluster
with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                  dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as c:
    print(c.scheduler_address, flush=True)
    sys.stdin.read()
' 2>"$work/cluster.err"; }
	cluster_pid=$cluster_PID
	if ! read -r -t 60 scheduler <&"${cluster[0]}"; then
		echo "FAIL a cluster of two workers did not start"
		cat "$work/cluster.err"
		exit 1
	fi
}
stop_cluster() {
	eval "exec ${cluster[1]}>&-"
	local pid=$cluster_pid
	timeout 30 tail --pid="$pid" -f /dev/null || kill "$pid" 2>/dev/null || true
	cluster_pid=
}

# The random lines, and the small file: random lines in CRLF, with a line
# of three fields, an empty one, one of ten and one of blanks among them.
$python bench/points.py 7 200000 >"$work/big.txt"
{
	sed -n '1,100p' "$work/big.txt"
	echo "1 2 3"
	sed -n '101,200p' "$work/big.txt"
	echo
	sed -n '201,250p' "$work/big.txt"
	echo "1 2 3 4 5 6 7 8 9 10"
	echo "  	 "
	sed -n '251,300p' "$work/big.txt"
} | sed 's/$/\r/' | head -c -2 >"$work/odd.txt"

# compare NAME STATUS FIRST [OPTION...] -- FILE [-]: the script's run against
# one run of the command, with the command's OPTIONs on both; with "-",
# both read FILE as standard input.  STATUS is the command's exit status
# and FIRST its first bad line ("-" for none), so that a fixture that has
# lost what it was made to hold fails too.
compare() {
	local name=$1 status=$2 first=$3 options=() want=0 got=0
	shift 3
	while [[ $1 != -- ]]; do options+=("$1"); shift; done
	local in=$2 arg=${3:-$2}
	"$batch" -j 1 "${options[@]}" "$arg" <"$in" >"$work/want" 2>"$work/want.err" || want=$?
	"${dask[@]}" --scheduler "$scheduler" --blocksize "$size" --batch "$batch" ${shared:+--shared} \
		"${options[@]}" "$arg" "$work/got" <"$in" 2>"$work/got.err" || got=$?
	local want_first got_first want_line
	want_first=$(grep -o 'the first .*' "$work/want.err" || echo -)
	got_first=$(grep -o 'the first .*' "$work/got.err" || echo -)
	want_line=$(sed -n 's/.*:\([0-9]*\) ([0-9]* fields*)$/\1/p' "$work/want.err")
	if ((want != status)) || [[ ${want_line:--} != "$first" ]]; then
		echo "FAIL $name: the fixture gives status $want and first bad line ${want_line:--}, not $status and $first"
		failed=1
	elif ! cmp -s "$work/want" "$work/got"; then
		echo "FAIL $name: output differs from ck_formula_batch's:"
		cmp "$work/want" "$work/got" || true
		cat "$work/got.err"
		failed=1
	elif ((want != got)); then
		echo "FAIL $name: exit status $got, not $want"
		cat "$work/got.err"
		failed=1
	elif [[ $got_first != "$want_first" ]]; then
		echo "FAIL $name: another first bad line:"
		cat "$work/want.err" "$work/got.err"
		failed=1
	else
		echo "ok   $name ($(awk 'END { print NR }' "$in") lines, blocks of $size bytes, status $got)"
	fi
}

group_bytes() {
	start_cluster
	size=1000000 compare "random lines" 0 - -- "$work/big.txt"
	size=397 compare "CRLF, bad lines, no last newline" 1 101 -- "$work/odd.txt"
	size=397 compare "the same as - on standard input" 1 101 -- "$work/odd.txt" -

	# Byte-order marks: INPUT's own is skipped, every later one is data,
	# also where it starts a partition.  Each line is its own partition at
	# a block of one byte; the marked ones have a first field other than
	# 0, which a mark taken for data makes 0.  The line of three fields
	# after a mark is the first bad line.
	local mark=$'\xef\xbb\xbf'
	{
		printf '%s' "$mark"
		sed -n '1,2p' "$work/big.txt"
		sed -n "3,5s/^/$mark/p" "$work/big.txt"
		echo "${mark}1 2 3"
		printf '\xef\xbb%s\n' "$(sed -n 6p "$work/big.txt")"
		sed -n '7,8p' "$work/big.txt"
		printf '%s%s' "$mark" "$(sed -n 9p "$work/big.txt")"
	} >"$work/marks.txt"
	size=1 compare "byte-order marks, each line a partition" 1 6 -- "$work/marks.txt"
	# Two exports, one after the other: the second mark exactly at the
	# start of the second partition.
	{ printf '%s' "$mark"; sed -n '1,20p' "$work/big.txt"; } >"$work/export.csv"
	cat "$work/export.csv" "$work/export.csv" >"$work/two.csv"
	size=$(wc -c <"$work/export.csv") compare "two exports, the second's mark at a partition's start" \
		0 - -- "$work/two.csv"

	# A line of many blocks' length, between short ones.
	{
		sed -n '1,50p' "$work/big.txt"
		printf '1 2 3 4 5 6 7 8 %0300000d\n' 9
		sed -n '51,100p' "$work/big.txt"
	} >"$work/long.txt"
	size=1000 compare "a line of 300 blocks" 0 - -- "$work/long.txt"

	# Comma-separated fields, the second export's mark at a partition's
	# start, and a CRLF end after it.
	tr ' ' , <"$work/two.csv" | sed '$s/$/\r/' >"$work/comma.csv"
	size=$(wc -c <"$work/export.csv") compare "-d , through to the command" 0 - \
		-d , -- "$work/comma.csv"
	stop_cluster
}

group_files() {
	start_cluster
	local status out
	# An OUTPUT that is INPUT, by its name, a hard link or a symlink, is
	# refused before any cluster is reached, and INPUT stays whole.
	cp "$work/odd.txt" "$work/in.txt"
	ln "$work/in.txt" "$work/hard.txt"
	ln -s in.txt "$work/sym.txt"
	for out in in.txt hard.txt sym.txt; do
		status=0
		"${dask[@]}" --batch "$batch" "$work/in.txt" "$work/$out" 2>"$work/err" || status=$?
		row "OUTPUT $out for INPUT in.txt refused (status $status, 2?), in.txt whole" \
			eval '((status == 2)) && cmp -s "$work/odd.txt" "$work/in.txt"'
		cp "$work/odd.txt" "$work/in.txt"
	done

	# A command the workers cannot run: status 2, and OUTPUT as it was,
	# with no temporary file left beside it.
	echo "kept" >"$work/kept.txt"
	status=0
	"${dask[@]}" --scheduler "$scheduler" --batch "$work/no-such-command" "$work/odd.txt" \
		"$work/kept.txt" 2>"$work/err" || status=$?
	row "no command on the workers: status $status (2?), OUTPUT kept, nothing left beside it" \
		eval '((status == 2)) && [[ $(cat "$work/kept.txt") == kept ]] && ! ls -A "$work" | grep -q "^\.kept"'

	# An OUTPUT that names a descriptor is written through it, in place:
	# appended where the shell opened it so, into a pipe as into a file.
	sed -n '1,1000p' "$work/big.txt" >"$work/small.txt"
	"$batch" -j 1 "$work/small.txt" >"$work/want"
	local how
	for how in '/dev/stdout >>"$work/log"' '/dev/fd/3 3>>"$work/log"' \
		'/proc/self/fd/1 >>"$work/log"' '/dev/stdout | cat >>"$work/log"'; do
		echo "earlier line" >"$work/log"
		status=0
		eval '"${dask[@]}" --scheduler "$scheduler" --blocksize 10000 --batch "$batch" \
			"$work/small.txt" '"$how" 2>"$work/err" || status=$?
		row "OUTPUT ${how//\"\$work\/log\"/log}: status $status (0?), the earlier line kept, every line after it" \
			eval '((status == 0)) && cmp -s <(echo "earlier line"; cat "$work/want") "$work/log"'
	done

	# Errors in one line each, with the status the README gives; none but
	# the first four needs a cluster started.  OUTPUT sout.txt is neither
	# named nor made.
	printf '0 0 0 1 2 3 0 0 0\n' >"$work/one.txt"
	# STATUS|ONE LINE NAMING (none when empty)|ROW|ARGUMENTS
	local cases=(
		'2|(standard input): Bad file descriptor|INPUT - with standard input closed|- <&-'
		'1|(standard output): Bad file descriptor|standard output closed|"$work/one.txt" >&-'
		'2|none.txt: No such file or directory|an unreadable INPUT|"$work/none.txt"'
		'2|scheduler tcp://127.0.0.1:1: |a scheduler out of reach|--scheduler tcp://127.0.0.1:1 "$work/one.txt" "$work/sout.txt"'
		'0||a block larger than memory, on one line|--scheduler "$scheduler" --blocksize 100000000000000 "$work/one.txt" >/dev/null'
		'1|three.txt:1 (3 fields)|the same on a bad line|--scheduler "$scheduler" --blocksize 100000000000000 "$work/three.txt" >/dev/null'
		# The command's options are its workers' to check, before the
		# first partition, also when there is none; what it refuses is
		# said in this script's name, without the command's usage line.
		'2|ck_formula_dask.py: -d wants one byte|-d 0 on no input|--scheduler "$scheduler" -d 0 - </dev/null'
		'2|ck_formula_dask.py: -d wants one byte|-d 5 on no input|--scheduler "$scheduler" -d 5 - </dev/null'
		'2|ck_formula_dask.py: -d wants one byte|-d . on no input|--scheduler "$scheduler" -d . - </dev/null'
		'2|ck_formula_dask.py: -d wants one byte|-d CR on no input|--scheduler "$scheduler" -d "$cr" - </dev/null'
		'2|ck_formula_dask.py: -d wants one byte|-d 5 on a line|--scheduler "$scheduler" -d 5 "$work/one.txt" "$work/sout.txt"'
		'2|no-such-command on |no command on the workers, on no input|--scheduler "$scheduler" --batch "$work/no-such-command" - </dev/null'
		'0||a command in no PATH but the workers|--scheduler "$scheduler" --batch on-workers "$work/one.txt" >/dev/null'
		# A worker's status 2 on a partition after good ones (a worker
		# whose command differs from the others') ends the run with it.
		'2|ck_formula_dask.py: -d wants one byte|a later partition refused|--scheduler "$scheduler" --blocksize 1 --batch "$work/refuses" "$work/refused.txt" "$work/sout.txt"'
	)
	printf '1 2 3\n' >"$work/three.txt"
	local cr=$'\r'
	# The command, but for a partition with a line of sevens, which it
	# refuses as it refuses -d 7.
	cat >"$work/refuses" <<-EOF
	#!/usr/bin/env bash
	in=\$(cat; echo .)
	[[ \$in != *"7 7 7 7 7 7 7 7 7"* ]] || exec "$batch" -d 7 </dev/null
	printf %s "\${in%.}" | exec "$batch" "\$@"
	EOF
	chmod +x "$work/refuses"
	{ sed -n '1,30p' "$work/big.txt"; echo "7 7 7 7 7 7 7 7 7"; sed -n '31,40p' "$work/big.txt"; } \
		>"$work/refused.txt"
	local c want_status said name args lines want_lines
	for c in "${cases[@]}"; do
		IFS='|' read -r want_status said name args <<<"$c"
		want_lines=0
		[[ -z $said ]] || want_lines=1
		status=0
		DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT=1s eval '"${dask[@]}" --batch "$batch" '"$args" \
			2>"$work/err" || status=$?
		lines=$(wc -l <"$work/err")
		row "$name: status $status ($want_status?), $lines lines ($want_lines?)${said:+ naming \"$said\"}" \
			eval '((status == want_status && lines == want_lines)) &&
				{ [[ -z $said ]] || grep -qF -- "$said" "$work/err"; } && ! grep -q sout.txt "$work/err" &&
				[[ ! -e $work/sout.txt ]]'
	done
	status=0
	$python -E -S scripts/ck_formula_dask.py "$work/odd.txt" >/dev/null 2>"$work/err" || status=$?
	row "a Python without Dask: status $status (2?), one line naming python3-distributed" \
		eval '((status == 2)) && [[ $(wc -l <"$work/err") == 1 ]] && grep -q python3-distributed "$work/err"'
	stop_cluster
}

group_shared() {
	start_cluster
	local status
	# The inputs of the bytes group, each partition read by a worker.
	shared=1 size=1000000 compare "shared: random lines" 0 - -- "$work/big.txt"
	sed -n '1,100p;101s/$/ 10/p;102,20000p' "$work/big.txt" >"$work/bad.txt"
	shared=1 size=5000 compare "shared: a bad line in the second partition" 1 101 -- "$work/bad.txt"
	shared=1 size=397 compare "shared: CRLF, bad lines, no last newline" 1 101 -- "$work/odd.txt"
	local mark=$'\xef\xbb\xbf'
	{
		printf '%s' "$mark"
		sed -n '1,2p' "$work/big.txt"
		sed -n "3,5s/^/$mark/p" "$work/big.txt"
		echo "${mark}1 2 3"
		sed -n '7,8p' "$work/big.txt"
	} >"$work/marks.txt"
	shared=1 size=1 compare "shared: byte-order marks, a partition a byte" 1 6 -- "$work/marks.txt"
	{ printf '%s' "$mark"; sed -n '1,20p' "$work/big.txt"; } >"$work/export.csv"
	cat "$work/export.csv" "$work/export.csv" | tr ' ' , >"$work/two.csv"
	shared=1 size=$(wc -c <"$work/export.csv") compare "shared: -d , and the second export's mark" \
		0 - -d , -- "$work/two.csv"
	{
		sed -n '1,50p' "$work/big.txt"
		printf '1 2 3 4 5 6 7 8 %0300000d\n' 9
		sed -n '51,100p' "$work/big.txt"
	} >"$work/long.txt"
	shared=1 size=1000 compare "shared: a line of 300 partitions" 0 - -- "$work/long.txt"

	"$batch" -j 1 "$work/bad.txt" >"$work/want" 2>/dev/null || true
	# Standard output, through a pipe and appended to a file; a directory
	# of parts, none left half written.
	status=0
	"${dask[@]}" --scheduler "$scheduler" --shared --blocksize 30000 --batch "$batch" \
		"$work/bad.txt" 2>"$work/err" | cat >"$work/got" || status=$?
	row "shared: standard output through a pipe, the same bytes" cmp -s "$work/want" "$work/got"
	echo "earlier line" >"$work/log"
	"${dask[@]}" --scheduler "$scheduler" --shared --blocksize 30000 --batch "$batch" \
		"$work/bad.txt" >>"$work/log" 2>"$work/err" || true
	row "shared: standard output appended to a file, the earlier line kept" \
		cmp -s <(echo "earlier line"; cat "$work/want") "$work/log"
	status=0
	"${dask[@]}" --scheduler "$scheduler" --shared --parts --blocksize 30000 --batch "$batch" \
		"$work/bad.txt" "$work/parts" 2>"$work/err" || status=$?
	row "shared: --parts, status $status (1?), the parts in order are the output, nothing else there" \
		eval '((status == 1)) && cmp -s "$work/want" <(cat "$work"/parts/part-*) &&
			[[ $(ls -A "$work/parts" | grep -cv "^part-[0-9]*$") == 0 ]] &&
			[[ $(ls "$work/parts" | wc -l) == $(( ($(wc -c <"$work/bad.txt") + 29999) / 30000 )) ]] &&
			grep -q "bad.txt:101 (10 fields)" "$work/err"'

	# A worker killed by SIGKILL in the middle of a run: its tasks run
	# again on the other, or on the one its nanny starts, and the output
	# is the same bytes.
	"$batch" -j 1 "$work/big.txt" >"$work/want"
	local dir=$work/kill i pid victim= temp=
	mkdir "$dir"
	timeout 60 $python scripts/ck_formula_dask.py --scheduler "$scheduler" --shared \
		--blocksize 20000 --batch "$batch" "$work/big.txt" "$dir/out.txt" 2>"$work/err" &
	pid=$!
	for ((i = 0; i < 300; i++)); do
		temp=$(find "$dir" -name '.out.txt.*' -type f -size +100k | head -1)
		[[ -z $temp ]] || break
		sleep 0.05
	done
	victim=$(pgrep -P "$cluster_pid" -f spawn_main | head -1 || true)
	local killed=0
	[[ -n $victim && -n $temp ]] && kill -0 "$pid" 2>/dev/null && kill -KILL "$victim" && killed=1
	status=0
	wait "$pid" || status=$?
	row "shared: a worker killed mid-run (killed: $killed), status $status (0?), the same bytes" \
		eval '((killed && status == 0)) && cmp -s "$work/want" "$dir/out.txt" &&
			[[ -z $(ls -A "$dir" | grep -vx out.txt) ]]'
	# The cluster has its two workers again before what follows.
	for ((i = 0; i < 100; i++)); do
		(($(pgrep -P "$cluster_pid" -f spawn_main | wc -l) >= 2)) && break
		sleep 0.1
	done

	# A disk that fills: status 1, one line naming OUTPUT and the cause,
	# OUTPUT as it was, nothing beside it.
	cat >"$work/full" <<-EOF
	#!/usr/bin/env bash
	exec "$batch" "\$@" >/dev/full
	EOF
	chmod +x "$work/full"
	mkdir "$work/small"
	local how where
	for how in full tmpfs; do
		where=$work/small
		if [[ $how == tmpfs ]]; then
			where=$work/tiny
			mkdir "$where"
			if ! mount -t tmpfs -o size=64k tmpfs "$where" 2>/dev/null; then
				echo "ok   shared: a tmpfs that fills: skipped, no tmpfs can be mounted here"
				continue
			fi
		fi
		echo kept >"$where/out.txt"
		status=0
		"${dask[@]}" --scheduler "$scheduler" --shared --blocksize 20000 \
			--batch "$([[ $how == full ]] && echo "$work/full" || echo "$batch")" \
			"$work/big.txt" "$where/out.txt" 2>"$work/err" || status=$?
		row "shared: a disk full under the parts ($how): status $status (1?), one line, OUTPUT kept, nothing beside it" \
			eval '((status == 1)) && [[ $(wc -l <"$work/err") == 1 ]] &&
				grep -qF "out.txt: No space left on device" "$work/err" &&
				[[ $(cat "$where/out.txt") == kept && -z $(ls -A "$where" | grep -vx out.txt) ]]'
		[[ $how != tmpfs ]] || umount "$where"
	done
	# A limit on a file's size that every part keeps and OUTPUT passes: the
	# workers, which copy the parts into OUTPUT, meet it there (as EFBIG;
	# Python ignores SIGXFSZ), and it is OUTPUT's write error all the same.
	echo kept >"$work/small/out.txt"
	status=0
	(ulimit -f 100 && exec "${dask[@]}" --workers 2 --blocksize 20000 --batch "$batch" \
		"$work/big.txt" "$work/small/out.txt") 2>"$work/err" || status=$?
	row "shared: OUTPUT beyond the workers' file-size limit: status $status (1?), one line, OUTPUT kept" \
		eval '((status == 1)) && [[ $(wc -l <"$work/err") == 1 ]] &&
			grep -qF "out.txt: File too large" "$work/err" &&
			[[ $(cat "$work/small/out.txt") == kept && -z $(ls -A "$work/small" | grep -vx out.txt) ]]'

	# An INPUT that this process sees and the workers do not: on a tmpfs
	# mounted over a directory in a mount namespace of the script's own,
	# as root.  Status 2, one line that says so, OUTPUT as it was.
	mkdir "$work/hidden" "$work/unseen"
	echo kept >"$work/unseen/out.txt"
	if [[ $(id -u) == 0 ]] && unshare -m true 2>/dev/null; then
		status=0
		unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs "$1" && cp "$2" "$1/in.txt" &&
			shift 2 && exec "$@"' sh "$work/hidden" "$work/odd.txt" "${dask[@]}" \
			--scheduler "$scheduler" --shared --batch "$batch" "$work/hidden/in.txt" \
			"$work/unseen/out.txt" 2>"$work/err" || status=$?
		row "shared: an INPUT the workers do not see: status $status (2?), one line saying so, OUTPUT kept" \
			eval '((status == 2)) && [[ $(wc -l <"$work/err") == 1 ]] &&
				grep -q "hidden/in.txt: No such file or directory on .*every worker must see INPUT" "$work/err" &&
				[[ $(cat "$work/unseen/out.txt") == kept && -z $(ls -A "$work/unseen" | grep -vx out.txt) ]]'
	else
		echo "ok   shared: an INPUT the workers do not see: skipped, a mount namespace needs root"
	fi

	# What --shared and --parts refuse, in one line each.
	mkdir -p "$work/there"
	# STATUS|ONE LINE NAMING|ROW|ARGUMENTS
	local cases=(
		'2|--shared wants --scheduler|--shared on a LocalCluster|--shared "$work/one.txt"'
		'2|--parts wants an OUTPUT|--parts to standard output|--scheduler "$scheduler" --shared --parts "$work/one.txt"'
		'2|--parts wants an INPUT that the workers read|--parts from standard input|--scheduler "$scheduler" --shared --parts - "$work/pout" <"$work/one.txt"'
		'2|--parts wants an INPUT that the workers read|--parts without --shared|--scheduler "$scheduler" --parts "$work/one.txt" "$work/pout"'
		'1|there: File exists|--parts into a directory that is there|--scheduler "$scheduler" --shared --parts "$work/one.txt" "$work/there"'
		'2|cannot run $work/none|--shared, a command the workers do not have|--scheduler "$scheduler" --shared --batch "$work/none" "$work/one.txt" "$work/pout"'
	)
	printf '0 0 0 1 2 3 0 0 0\n' >"$work/one.txt"
	local c want_status said name args
	for c in "${cases[@]}"; do
		IFS='|' read -r want_status said name args <<<"$c"
		status=0
		eval '"${dask[@]}" --batch "$batch" '"$args" 2>"$work/err" || status=$?
		said=$(eval echo "\"$said\"")
		row "$name: status $status ($want_status?), one line naming \"$said\" (and the usage), no OUTPUT made" \
			eval '((status == want_status)) && [[ $(grep -cv "^usage: \|^   " "$work/err") == 1 ]] &&
				grep -qF -- "$said" "$work/err" && [[ ! -e $work/pout ]] && [[ -z $(ls -A "$work/there") ]]'
	done
	stop_cluster
}

# stopped SIGNAL [group]: the script, in a process group of its own, on a
# run of thousands of partitions into OUTPUT, sent SIGNAL once it has
# written some (with "group", sent to its whole group, workers and all, as
# a terminal sends ^C or its hangup): it ends by the signal, says at most one line,
# leaves OUTPUT as it was and nothing beside it, and no process of its
# cluster is left.
stopped() {
	local sig=$1 to=${2:-} dir=$work/$1${2:-} i temp pid=
	mkdir "$dir"
	echo "kept" >"$dir/out.txt"
	# --foreground: timeout would pass a signal on to its whole group.
	ended "$dir.end" timeout --foreground 30 $python scripts/ck_formula_dask.py --workers 2 \
		--blocksize 2000 --batch "$batch" "$work/big.txt" "$dir/out.txt" 2>"$dir/err" &
	local waiter=$!
	for ((i = 0; i < 300; i++)); do
		temp=$(find "$dir" -name '.out.txt.*' -size +0 | head -1)
		[[ -z $temp ]] || break
		sleep 0.1
	done
	# timeout, whose process id is its session's and its process
	# group's, passes the signal on to the script, its one child.
	pid=$(cat "$dir.end.pid" 2>/dev/null || true)
	[[ -z $pid ]] || kill -"$sig" "${to:+-}$pid"
	wait "$waiter" || true
	local status
	status=$(cat "$dir.end" 2>/dev/null || echo "no end")
	for ((i = 0; i < 50; i++)); do
		pgrep -g "$pid" -r RSDT >/dev/null || break
		sleep 0.1
	done
	local left
	left=$(pgrep -g "$pid" -r RSDT -a || true)
	local want="signal $(kill -l "$sig")"
	local err_file=$dir/err
	local beside
	beside=$(ls -A "$dir" | grep -vx 'err\|out.txt' || true)
	row "SIG$sig${to:+ to its process group} while it writes: ended by $status ($want?), $(wc -l <"$dir/err") lines (at most 1?), OUTPUT kept, nothing beside it${beside:+: $beside}${left:+, processes left: $left}" \
		eval '[[ -n $temp && -n $pid ]] && [[ $status == "$want" ]] && (($(wc -l <"$dir/err") <= 1)) && [[ -z $left ]] &&
			[[ $(cat "$dir/out.txt") == kept && -z $beside ]]'
	[[ -n $left ]] && pkill -KILL -g "$pid" 2>/dev/null || true
}

group_signals() {
	# The three at once: each starts its own cluster.
	local sig
	for sig in TERM HUP INT "INT group" "HUP group"; do
		stopped $sig >"$work/stopped.${sig// /-}" &
	done
	wait
	cat "$work"/stopped.* | tee "$work/stopped"
	! grep -q '^FAIL' "$work/stopped" || failed=1

	# A closed pipe ends it as quietly, and the same way (by the signal),
	# as the command; with Python's streams unbuffered too, where a short write
	# of the one partition's output is all there is to see of it.
	status() { ended "$work/pipe.end" "$@" 2>"$work/err" | head -c 1 >/dev/null; cat "$work/pipe.end"; }
	sed -n '1,20000p' "$work/big.txt" >"$work/part.txt"
	local want got u
	want=$(status "$batch" -j 1 "$work/part.txt")
	for u in "" 1; do
		got=$(PYTHONUNBUFFERED=$u status "${dask[@]}" --workers 1 --batch "$batch" "$work/part.txt")
		row "a closed pipe${u:+, PYTHONUNBUFFERED=1}, one partition: ended by $got ($want?), no message" \
			eval '[[ $got == "$want" ]] && [[ ! -s $work/err ]]'
	done
}

for g in "${groups[@]}"; do
	"group_$g"
done
exit $failed
