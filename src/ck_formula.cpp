/*
 * ck_formula - turn a point about an axis through the origin
 *
 * Nine arguments: tilt, azimuth, one that takes no part, the point x y z,
 * a rate and the start and end of an interval.  The arithmetic is in
 * turn.cpp, shared with ck_formula_batch; this is the process around it,
 * and costs little more than exec: no heap, no threads, no libstdc++.
 */
#include <fenv.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "turn.h"

#ifdef _WIN32
/*
 * One field of the result line as glibc's printf("%.14f") writes it:
 * mingw-w64's writes "nan" for a NaN whatever its sign, glibc "-nan"
 * where the sign bit is set.  The doubles are the same either way.
 */
static void
PrintField(double x, char end)
{
	if (isnan(x))
		fputs(signbit(x) ? "-nan" : "nan", stdout);
	else
		printf("%.14f", x);
	putchar(end);
}
#endif

int
main(int argc, char *argv[])
{
#ifdef _WIN32
	/* One "\n" ends a line, as everywhere else. */
	_setmode(_fileno(stdout), _O_BINARY);
#endif
	if (argc - 1 != 9) {
		printf(CK_FORMULA_COUNT, argc - 1);
		return 1;
	}

	/*
	 * Round to nearest, subnormals kept.  A link with -ffast-math or
	 * -Ofast starts the process with flush-to-zero set.
	 */
	fesetenv(FE_DFL_ENV);

	/*
	 * atof(s) is strtod(s, NULL) by definition; calling strtod leaves no
	 * C library a shortcut of its own in atof.
	 */
	double arg[9] = {0};
	for (int i = 0; i < 9; i++)
		if (i != 2)	/* must be there, but takes no part */
			arg[i] = strtod(argv[i + 1], NULL);

	double p[3];
	TurnPoint(arg, p);

#ifdef _WIN32
	PrintField(p[0], '\t');
	PrintField(p[1], '\t');
	PrintField(p[2], '\n');
#else
	printf(CK_FORMULA_RESULT, p[0], p[1], p[2]);
#endif
	/* A line that never reached its file (a full disk, say) is no result. */
	if (fflush(stdout) != 0 || ferror(stdout))
		return 1;
	return 0;
}
