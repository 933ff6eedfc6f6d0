#!/usr/bin/env bash
# Run a command on every row of a golden table and count the rows whose
# line differs (a NaN's sign aside) or whose exit status is not 0:
#
#	.ci/check_table.sh TABLE COMMAND [WORD...]
#
# TABLE holds rows of 12 tab-separated fields, the nine arguments and the
# three printed numbers.  The command is run as COMMAND WORD... ARG1 ...
# ARG9, so that an emulator can go before the binary.  The status is 0 only
# when no row differs, 1 when some do, 2 when the arguments are wrong.
set -euo pipefail
usage="usage: .ci/check_table.sh TABLE COMMAND [WORD...]"
die() {
	printf 'check_table.sh: %s\n%s\n' "$1" "$usage" >&2
	exit 2
}
(($# >= 2)) || die "give a table and a command"
table=$1
shift
[[ -f $table && -r $table ]] || die "$table is not a readable file"
bad=$(awk -F'\t' 'NF != 12 { print NR; exit }' "$table")
[[ -z $bad ]] || die "$table is no golden table: row $bad has not 12 tab-separated fields"
[[ -s $table ]] || die "$table is empty"
cmd=$(command -v -- "$1" || true)
[[ -n $cmd && -x $cmd && ! -d $cmd ]] || die "$1 is not an executable command"

rows=0 differ=0
while IFS=$'\t' read -r -a f; do
	rows=$((rows + 1))
	want=$(printf '%s\t%s\t%s' "${f[9]}" "${f[10]}" "${f[11]}")
	status=0
	got=$("$@" "${f[@]:0:9}") || status=$?
	if [[ ${got//-nan/nan} != "${want//-nan/nan}" || $status -ne 0 ]]; then
		differ=$((differ + 1))
		if ((differ <= 5)); then
			printf 'row %d: %s\n  want %s\n  got  %s (status %d)\n' \
				"$rows" "${f[*]:0:9}" "$want" "$got" "$status"
		fi
	fi
done <"$table"
echo "$differ of $rows rows differ"
((differ == 0))
