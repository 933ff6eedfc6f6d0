#!/usr/bin/env bash
# ck_formula_batch --bytes=START-END: the lines of FILE that begin at a
# byte offset in [START, END), each answered as in one run on the whole
# file; ranges that follow one another give, put together, the whole
# run's bytes, its status and its bad lines; what it refuses.
#
#	tests/batch_bytes_test.sh COMMAND
set -euo pipefail
batch=$(readlink -f "${1:?usage: tests/batch_bytes_test.sh COMMAND}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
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

# Five lines: a byte-order mark and a CRLF end on the first, six fields on
# the second, a mark that is data on the third (its first field 3, which
# the mark taken away would leave), an empty one (no fields: a bad line),
# a last one without its newline.
mark=$'\xef\xbb\xbf'
printf '%s1 0 0 1 2 3 1 0 90\r\n2 0 0 1 2 3\n%s3 0 0 1 2 3 1 0 90\n\n4 0 0 1 2 3 1 0 90' \
	"$mark" "$mark" >"$work/in.txt"
size=$(stat -c %s "$work/in.txt")
# The offset of each line's start: L1 L2 ... L5.
mapfile -t starts < <(LC_ALL=C awk '{ print at + 0; at += length($0) + 1 }' "$work/in.txt")
"$batch" -j 1 "$work/in.txt" >"$work/whole" 2>/dev/null || true
mapfile -t answers <"$work/whole"
# at EXPR: an offset, in L1..L5 (a line's start), size, numbers, + and -.
at() {
	local e=$1 i
	for i in 1 2 3 4 5; do e=${e//L$i/${starts[i - 1]}}; done
	echo $((${e//size/$size}))
}

# NAME|START|END|LINES ANSWERED|STATUS|FIRST BAD LINE, counted in the range
cases=(
	'all|0|size|1 2 3 4 5|1|2'
	'nothing at 0|0|0|||'
	'the first byte: the first line, its mark dropped|0|1|1|0|'
	'mid-line to mid-line: the line that begins between|1|L2+3|2|1|1'
	'at a line start to the next|L2|L3|2|1|1'
	'between CR and LF: the next line begins after LF|L2-1|L3|2|1|1'
	'from CR: still the next line|L2-2|L2-1||0|'
	'up to between CR and LF: the line before has begun before|0|L2-1|1|0|'
	'a mark that is data, at a range start|L3|L4|3|0|'
	'mid-line, no line begins in it|L3+1|L4|||'
	'empty, at a line start|L3|L3|||'
	'the empty line|L4|L5|4|1|1'
	'the last line, without a newline|L5|size|5|0|'
	'ending past the end|L5-1|size+100|4 5|1|1'
	'past the end|size|size+100|||'
	'far past the end|size+7|9223372036854775807|||'
	'from the second line on|1|size|2 3 4 5|1|1'
	'from the third line on: its first bad line is its second|L2+1|size|3 4 5|1|2'
)
for c in "${cases[@]}"; do
	IFS='|' read -r name s e lines want_status want_first <<<"$c"
	s=$(at "$s")
	e=$(at "$e")
	want=
	for i in $lines; do want+="${answers[i - 1]}"$'\n'; done
	status=0
	"$batch" -j 1 --bytes="$s-$e" "$work/in.txt" >"$work/got" 2>"$work/err" || status=$?
	first=$(sed -n 's/.*:\([0-9]*\) ([0-9]* fields*)$/\1/p' "$work/err")
	row "--bytes=$s-$e, $name: lines ${lines:-none}, status $status (${want_status:-0}?), first bad ${first:--} (${want_first:--}?)" \
		eval '[[ $(cat "$work/got"; echo .) == "$want." && $status == "${want_status:-0}" && $first == "$want_first" ]]'
done

# Cut in two at every offset, and in three at a few, with -j 1 and -j 3:
# the parts put together are the whole run's bytes, the worst status
# and as many bad lines; the first bad line is the lines before it plus
# its number in its part.
"$batch" -j 1 "$work/in.txt" >"$work/want" 2>"$work/want.err" || true
whole_first=$(sed -n 's/.*:\([0-9]*\) ([0-9]* fields*)$/\1/p' "$work/want.err")
cuts=()
for ((k = 0; k <= size + 1; k++)); do cuts+=("$k"); done
cuts+=("$(at L2-1) $(at L3+2)" "1 $(at L5)" "$(at L2) $(at L2)" "0 0 $(at L4)")
for j in 1 3; do
	bad=()
	for cut in "${cuts[@]}"; do
		: >"$work/got"
		prev=0 lines=0 first= worst=0
		for k in $cut $((size + 1)); do
			status=0
			"$batch" -j "$j" --bytes="$prev-$k" "$work/in.txt" >"$work/part" 2>"$work/err" || status=$?
			((status > worst)) && worst=$status
			f=$(sed -n 's/.*:\([0-9]*\) ([0-9]* fields*)$/\1/p' "$work/err")
			[[ -z $f || -n $first ]] || first=$((lines + f))
			lines=$((lines + $(wc -l <"$work/part")))
			cat "$work/part" >>"$work/got"
			prev=$k
		done
		cmp -s "$work/want" "$work/got" && ((worst == 1)) && [[ $first == "$whole_first" ]] ||
			bad+=("[$cut]")
	done
	row "-j $j, cut at every offset and a few pairs: the whole run's bytes, status and first bad line${bad:+; not at ${bad[*]}}" \
		eval '((${#bad[@]} == 0))'
done

# A file of many blocks, in three ranges with -j 4 (blocks read by the
# threads that turn them): the whole file's bytes.
awk 'BEGIN { for (i = 0; i < 120000; i++) printf "%d 0 0 1 2 3 1 0 %d.25\n", i % 90, i % 360 }' \
	>"$work/big.txt"
"$batch" -j 4 "$work/big.txt" >"$work/want"
big=$(stat -c %s "$work/big.txt")
: >"$work/got"
for r in "0-$((big / 3))" "$((big / 3))-$((big / 3 * 2 + 5))" "$((big / 3 * 2 + 5))-$big"; do
	"$batch" -j 4 --bytes="$r" "$work/big.txt" >>"$work/got"
done
row "a file of $big bytes in three ranges, -j 4: the whole file's bytes" cmp -s "$work/want" "$work/got"

# Refusals: a usage error each, the FILE unread.
mkfifo "$work/fifo"
# ARGUMENTS|WHAT STANDARD ERROR NAMES
refusals=(
	'--bytes=5-4 in.txt|START no more than END'
	'--bytes=5 in.txt|wants START-END'
	'--bytes=-4 in.txt|wants START-END'
	'--bytes=1-+4 in.txt|wants START-END'
	'--bytes=0-99999999999999999999 in.txt|wants START-END'
	'--bytes=0-4 -|a regular file'
	'--bytes=0-4|a regular file'
	'--bytes=0-4 in.txt in.txt|one FILE'
	'--bytes=0-4 fifo|a regular file'
	'--bytes=0-4 .|a regular file'
)
for c in "${refusals[@]}"; do
	IFS='|' read -r args said <<<"$c"
	status=0
	(cd "$work" && eval 'timeout 10 "$batch" '"$args") </dev/null >"$work/got" 2>"$work/err" || status=$?
	row "$args: refused (status $status, 2?) naming \"$said\", no output" \
		eval '((status == 2)) && grep -qF -- "$said" "$work/err" && grep -q "^usage: " "$work/err" && [[ ! -s $work/got ]]'
done
status=0
"$batch" --bytes=0-4 "$work/none.txt" >"$work/got" 2>"$work/err" || status=$?
row "--bytes on a missing FILE: status $status (2?), naming it" \
	eval '((status == 2)) && grep -qF "none.txt: No such file" "$work/err"'
exit $failed
