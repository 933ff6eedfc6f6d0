#!/usr/bin/env bash
# Run a command on every row of a golden table and count the rows whose
# line differs (a NaN's sign aside) or whose exit status is not 0:
#
#	.ci/check_table.sh TABLE COMMAND [WORD...]
#
# The command is run as COMMAND WORD... ARG1 ... ARG9, so that an emulator
# can go before the binary.  The status is 0 only when no row differs.
set -euo pipefail
if (($# < 2)); then
	echo "usage: check_table.sh TABLE COMMAND [WORD...]" >&2
	exit 2
fi
table=$1
shift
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
((rows > 0 && differ == 0))
