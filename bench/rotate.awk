# The rotation of ck_formula written in awk, as a user might: the same
# elementary matrices multiplied in the same order, so it prints the same
# line.  Usage: awk -f rotate.awk tilt azimuth unused x y z rate start end
# With no arguments it is a filter, as ck_formula_batch is: each line of
# standard input is one call's arguments, and gives the line that call
# prints.
# Matrix m is M[9 m + 3 i + j], element (i, j); numbers rather than names
# as subscripts, which awk hashes far faster.
function mult(a, b,    i, j, k, s) {	# b = a b
	a *= 9; b *= 9
	for (i = 0; i < 9; i += 3)
		for (j = 0; j < 3; j++) {
			s = 0
			for (k = 0; k < 3; k++)
				s += M[a + i + k] * M[b + 3 * k + j]
			T[i + j] = s
		}
	for (i = 0; i < 9; i++)
		M[b + i] = T[i]
}
function set(m, r0, r1, r2, r3, r4, r5, r6, r7, r8) {
	m *= 9
	M[m] = r0; M[m + 1] = r1; M[m + 2] = r2
	M[m + 3] = r3; M[m + 4] = r4; M[m + 5] = r5
	M[m + 6] = r6; M[m + 7] = r7; M[m + 8] = r8
}
# The line for one call; n is the count of its arguments, in A[1..n].
function turn(n,    a, b, x, y, z, w, t0, t1, th) {
	if (n != 9) {
		printf "give me 9 args not %d!\n", n
		return 1
	}
	a = A[1] + 0; b = A[2] + 0
	x = A[4] + 0; y = A[5] + 0; z = A[6] + 0
	w = A[7] + 0; t0 = A[8] + 0; t1 = A[9] + 0
	th = (t1 - t0) * w
	set(YB, cos(b), 0, sin(b), 0, 1, 0, -sin(b), 0, cos(b))
	set(YBI, cos(b), 0, -sin(b), 0, 1, 0, sin(b), 0, cos(b))
	set(XA, 1, 0, 0, 0, cos(a), -sin(a), 0, sin(a), cos(a))
	set(XAI, 1, 0, 0, 0, cos(a), sin(a), 0, -sin(a), cos(a))
	set(YT, cos(th), 0, sin(th), 0, 1, 0, -sin(th), 0, cos(th))
	set(P, x, 0, 0, y, 0, 0, z, 0, 0)
	mult(XA, YT); mult(YT, XAI); mult(YB, XAI)
	mult(XAI, YBI); mult(YBI, P)
	printf "%.14f\t%.14f\t%.14f\n", M[9 * P], M[9 * P + 3], M[9 * P + 6]
	return 0
}
BEGIN {
	YB = 0; YBI = 1; XA = 2; XAI = 3; YT = 4; P = 5
	if (ARGC > 1) {
		for (i = 1; i < ARGC; i++)
			A[i] = ARGV[i]
		bad = turn(ARGC - 1)
		exit	# to END, which keeps the status

	}
}
{
	for (i = 1; i <= NF; i++)
		A[i] = $i
	if (turn(NF))
		bad = 1
}
END {
	exit bad
}
