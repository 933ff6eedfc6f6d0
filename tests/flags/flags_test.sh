#!/bin/sh
# The units that fix the digits, built with a compiler's own defaults and
# the flags a builder might give (no -ffp-contract=off, no -std, -O2 and
# -march=native, g++'s -ffp-contract=fast), print the same doubles as the
# same units built with the project's flags: each unit keeps its roundings
# itself.  unit_bits.cpp says what is printed.
#
#	flags_test.sh COMPILER SOURCE_DIR REFERENCE CORRECTLY_ROUNDED SKIP_LOG
#
# REFERENCE is unit_bits linked with the build's own objects of the units;
# CORRECTLY_ROUNDED (ON or OFF) is the build's option, which decides the
# sine and cosine in TurnPoint.  Status 77 (skipped) where COMPILER is not
# installed.
set -eu
cxx=$1 src=$2 ref=$3 cr=$4 skip_log=$5
if ! command -v "$cxx" >/dev/null 2>&1; then
	echo "flags_test.sh: $cxx is not installed" >>"$skip_log"
	exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
units="$src/src/turn.cpp $src/src/matrix.cpp $src/src/turn_expanded.cpp $src/src/turn_points.cpp
	$src/src/crsincos.cpp $src/src/crsincos_vec.cpp"
define=
case $cr in
ON | on | 1 | TRUE | true | YES | yes) define=-DCK_FORMULA_CORRECTLY_ROUNDED ;;
esac
"$ref" >"$work/want"
case $cxx in
*clang*) sets="-O2 -march=native|-O3 -march=native" ;;
*) sets="-O2 -march=native|-O3 -march=native -ffp-contract=fast" ;;
esac
status=0
IFS='|'
for flags in $sets; do
	unset IFS
	# shellcheck disable=SC2086 # the flags and units are lists of words
	"$cxx" $flags $define -I"$src/src" -o "$work/bits" "$src/tests/flags/unit_bits.cpp" $units -lm
	"$work/bits" >"$work/got"
	if ! cmp -s "$work/want" "$work/got"; then
		echo "$cxx $flags $define: other doubles than the project's build:"
		awk 'NR == FNR { if (FNR % 2 == 1) name[FNR] = $0; else a[FNR] = $0; next }
			FNR % 2 == 0 { n = split(a[FNR], x, " "); split($0, y, " "); d = 0
				for (i = 1; i <= n; i++) d += x[i] != y[i]
				if (d) printf "  %s: %d of %d doubles differ\n", name[FNR - 1], d, n }' \
			"$work/want" "$work/got"
		status=1
	fi
	IFS='|'
done
exit $status
