# The rotation of ck_formula written in awk, as a user might: the same
# elementary matrices multiplied in the same order, so it prints the same
# line.  Usage: awk -f rotate.awk tilt azimuth unused x y z rate start end
function mult(a, b,    t, i, j, k) {	# b = a b
	for (i = 0; i < 3; i++)
		for (j = 0; j < 3; j++) {
			t[i, j] = 0
			for (k = 0; k < 3; k++)
				t[i, j] += M[a, i, k] * M[b, k, j]
		}
	for (i = 0; i < 3; i++)
		for (j = 0; j < 3; j++)
			M[b, i, j] = t[i, j]
}
function set(m, r0, r1, r2, r3, r4, r5, r6, r7, r8) {
	M[m, 0, 0] = r0; M[m, 0, 1] = r1; M[m, 0, 2] = r2
	M[m, 1, 0] = r3; M[m, 1, 1] = r4; M[m, 1, 2] = r5
	M[m, 2, 0] = r6; M[m, 2, 1] = r7; M[m, 2, 2] = r8
}
BEGIN {
	if (ARGC - 1 != 9) {
		printf "give me 9 args not %d!\n", ARGC - 1
		exit 1
	}
	a = ARGV[1] + 0; b = ARGV[2] + 0
	x = ARGV[4] + 0; y = ARGV[5] + 0; z = ARGV[6] + 0
	w = ARGV[7] + 0; t0 = ARGV[8] + 0; t1 = ARGV[9] + 0
	th = (t1 - t0) * w
	set("yb", cos(b), 0, sin(b), 0, 1, 0, -sin(b), 0, cos(b))
	set("ybi", cos(b), 0, -sin(b), 0, 1, 0, sin(b), 0, cos(b))
	set("xa", 1, 0, 0, 0, cos(a), -sin(a), 0, sin(a), cos(a))
	set("xai", 1, 0, 0, 0, cos(a), sin(a), 0, -sin(a), cos(a))
	set("yt", cos(th), 0, sin(th), 0, 1, 0, -sin(th), 0, cos(th))
	set("p", x, 0, 0, y, 0, 0, z, 0, 0)
	mult("xa", "yt"); mult("yt", "xai"); mult("yb", "xai")
	mult("xai", "ybi"); mult("ybi", "p")
	printf "%.14f\t%.14f\t%.14f\n", M["p", 0, 0], M["p", 1, 0], M["p", 2, 0]
}
