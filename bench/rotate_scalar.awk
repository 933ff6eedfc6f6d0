# The rotation of ck_formula as an awk filter, for mawk or gawk:
# no arrays, the five products written out with their constant factors
# dropped, as src/turn_expanded.cpp has them (it shows why every line is
# the same double), the last product summed from 0 as the program sums it.
# Usage: mawk -f rotate_scalar.awk < lines; each line of nine fields gives
# the line ck_formula prints for them.
NF != 9 {
	printf "give me 9 args not %d!\n", NF
	bad = 1
	next
}
{
	sa = sin($1); ca = cos($1); sb = sin($2); cb = cos($2)
	th = ($9 - $8) * $7
	st = sin(th); ct = cos(th)
	a10 = (-sa) * (-st); a12 = (-sa) * ct; a20 = ca * (-st); a22 = ca * ct
	b01 = st * (-sa); b02 = st * ca
	b11 = ca * ca + a12 * (-sa); b12 = ca * sa + a12 * ca
	b21 = sa * ca + a22 * (-sa); b22 = sa * sa + a22 * ca
	c00 = cb * ct + sb * a20; c01 = cb * b01 + sb * b21; c02 = cb * b02 + sb * b22
	c20 = (-sb) * ct + cb * a20; c21 = (-sb) * b01 + cb * b21; c22 = (-sb) * b02 + cb * b22
	r00 = c00 * cb + c02 * sb; r02 = c00 * (-sb) + c02 * cb
	r10 = a10 * cb + b12 * sb; r12 = a10 * (-sb) + b12 * cb
	r20 = c20 * cb + c22 * sb; r22 = c20 * (-sb) + c22 * cb
	x = $4 + 0; y = $5 + 0; z = $6 + 0
	printf "%.14f\t%.14f\t%.14f\n", 0 + r00 * x + c01 * y + r02 * z,
		0 + r10 * x + b11 * y + r12 * z, 0 + r20 * x + c21 * y + r22 * z
}
END {
	exit bad
}
