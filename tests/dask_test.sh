#!/usr/bin/env bash
# ck_formula_dask.py on a LocalCluster of two worker processes on 127.0.0.1
# prints the same bytes, and exits with the same status and the same first
# bad line, as one run of ck_formula_batch on the whole input.
#
#	tests/dask_test.sh [-h] [-b build-dir]
#
# Two inputs, each cut into many partitions: 200,000 random lines, and a
# small file of CRLF lines with lines of other counts than nine among them
# and a last line without its newline, cut every few hundred bytes so that
# partitions end at every kind of place; the small one again on standard
# input.  Then how the script treats its files: an OUTPUT that is INPUT by
# another name, an OUTPUT kept as it was by a run that fails, a closed pipe
# and a Python without Dask.  Each run is stopped after a timeout; the
# temporary files go in any case.
set -euo pipefail

usage="usage: tests/dask_test.sh [-h] [-b build-dir]"
help="$usage
  -h            show this help
  -b BUILD-DIR  where ck_formula_batch was built (default build)"
build=build
while getopts hb: opt; do
	case $opt in
	h) echo "$help"; exit 0 ;;
	b) build=$OPTARG ;;
	*) echo "$usage" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))
(($# == 0)) || { echo "$usage" >&2; exit 2; }
cd "$(dirname "$0")/.."

python=/usr/bin/python3
$python -c 'import distributed' 2>/dev/null ||
	{ echo "dask_test.sh: needs Dask for $python (Debian package python3-distributed)" >&2; exit 2; }
batch=$(readlink -f "$build/ck_formula_batch")
[[ -x $batch ]] || { echo "dask_test.sh: no $build/ck_formula_batch: build it first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

failed=0
# compare NAME BLOCKSIZE FILE [-]: with "-", both read FILE as standard input
compare() {
	local name=$1 size=$2 in=$3 arg=${4:-$3} want=0 got=0
	"$batch" -j 1 "$arg" <"$in" >"$work/want" 2>"$work/want.err" || want=$?
	timeout 300 $python scripts/ck_formula_dask.py --workers 2 --blocksize "$size" \
		--batch "$batch" "$arg" "$work/got" <"$in" 2>"$work/got.err" || got=$?
	if ! cmp -s "$work/want" "$work/got"; then
		echo "FAIL $name: output differs from ck_formula_batch's:"
		cmp "$work/want" "$work/got" || true
		failed=1
	elif ((want != got)); then
		echo "FAIL $name: exit status $got, not $want"
		cat "$work/got.err"
		failed=1
	elif ((want == 1)) && [[ $(grep -o 'the first .*' "$work/got.err") != \
		"$(grep -o 'the first .*' "$work/want.err")" ]]; then
		echo "FAIL $name: another first bad line:"
		cat "$work/want.err" "$work/got.err"
		failed=1
	else
		echo "ok   $name ($(awk 'END { print NR }' "$in") lines, $(($(wc -c <"$in") / size + 1)) partitions, status $got)"
	fi
}
compare "random lines" 1000000 "$work/big.txt"
compare "CRLF, bad lines, no last newline" 397 "$work/odd.txt"
compare "the same as - on standard input" 397 "$work/odd.txt" -

# row NAME TEST...: ok if TEST holds; otherwise FAIL, with the standard
# error of the run.
row() {
	local name=$1
	shift
	if "$@"; then
		echo "ok   $name"
	else
		echo "FAIL $name"
		cat "$work/err"
		failed=1
	fi
}
dask=(timeout 300 $python scripts/ck_formula_dask.py --workers 2)

# An OUTPUT that is INPUT, by its name, a hard link or a symlink, is
# refused before any cluster starts, and INPUT stays whole.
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

# A command the workers cannot run: status 2, and OUTPUT as it was, with
# no temporary file left beside it.
echo "kept" >"$work/kept.txt"
status=0
"${dask[@]}" --batch "$work/no-such-command" "$work/odd.txt" "$work/kept.txt" 2>"$work/err" || status=$?
row "no command on the workers: status $status (2?), OUTPUT kept, nothing left beside it" \
	eval '((status == 2)) && [[ $(cat "$work/kept.txt") == kept ]] && ! ls -A "$work" | grep -q "^\.kept"'

# A closed pipe ends it as quietly, and with the same status, as the command.
status() { ("$@" 2>"$work/err"; echo $? >"$work/status") | head -c 1 >/dev/null; cat "$work/status"; }
want=$(status "$batch" -j 1 "$work/big.txt")
got=$(status "${dask[@]}" --batch "$batch" --blocksize 1000000 "$work/big.txt")
row "a closed pipe: status $got ($want?), no message" eval '((got == want)) && [[ ! -s $work/err ]]'

# No cluster needed to refuse these: an unreadable input, and a Python
# without Dask (none of its site packages), which is told in one line what
# to install.
status=0
$python scripts/ck_formula_dask.py "$work/none.txt" 2>"$work/err" || status=$?
row "an unreadable input: status $status (2?)" eval '((status == 2))'
status=0
$python -E -S scripts/ck_formula_dask.py "$work/odd.txt" >/dev/null 2>"$work/err" || status=$?
row "a Python without Dask: status $status (2?), one line naming python3-distributed" \
	eval '((status == 2)) && [[ $(wc -l <"$work/err") == 1 ]] && grep -q python3-distributed "$work/err"'
exit $failed
