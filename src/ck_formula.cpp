/*
 * ck_formula - turn a point about an axis through the origin
 *
 * The axis is u = Y(beta) X(alpha) (0, 1, 0): the tilt alpha tips it from
 * +y towards +z, the azimuth beta then swings it about y from +z towards +x,
 * so u = (sin a sin b, cos a, sin a cos b).  The turn by theta about u is
 * the turn by theta about y, conjugated by those two tilts:
 *
 *	R = (Y(b) ((X(a) Y(theta)) X'(a))) Y'(b)
 *
 * with X' and Y' the inverses, written out rather than derived.  The
 * products are formed in exactly that grouping, each element rounded to
 * double after every product and every addition, so that the fourteen
 * printed decimals are the same on every build.
 */
#include <fenv.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "matrix.h"

/*
 * Built with CK_FORMULA_CORRECTLY_ROUNDED, sine and cosine are the
 * project's own, rounded correctly, so that the digits no longer depend on
 * the maths library either; both come from one reduction of the angle.
 */
#ifdef CK_FORMULA_CORRECTLY_ROUNDED
#include "crsincos.h"
#define SINCOS(x, s, c) cr_sincos((x), (s), (c))
#else
#define SINCOS(x, s, c) (*(s) = sin(x), *(c) = cos(x))
#endif

/*
 * Every product and sum must be rounded to double as it is formed.  Where
 * the compiler keeps intermediates wider (x87 arithmetic on 32-bit x86,
 * FLT_EVAL_METHOD 2), the digits would depend on register allocation.
 */
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "double arithmetic must be evaluated in double (FLT_EVAL_METHOD 0): on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

/*
 * b <- a * b.  Every element is summed from +0 over k = 0, 1, 2 into a
 * temporary, so a sum of zeros or an exact cancellation is +0 whatever the
 * signs, and b is written only when the whole product is known, which makes
 * a == b safe.  No rounding or clean-up beyond that of each operation.
 */
void
MultMatrix(double (*a)[3], double (*b)[3])
{
	double t[3][3];

	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++) {
			t[i][j] = 0.0;
			for (int k = 0; k < 3; k++)
				t[i][j] += a[i][k] * b[k][j];
		}
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			b[i][j] = t[i][j];
}

void
PareMatrix(double (*m)[3])
{
	m[0][2] = -m[0][2];
	m[2][0] = -m[2][0];
}

int
main(int argc, char *argv[])
{
	if (argc - 1 != 9) {
		printf("give me 9 args not %d!\n", argc - 1);
		return 1;
	}

	/*
	 * Round to nearest, subnormals kept.  A link with -ffast-math or
	 * -Ofast starts the process with flush-to-zero set.
	 */
	fesetenv(FE_DFL_ENV);

	/* argv[3] must be there but takes no part. */
	double alpha = atof(argv[1]);
	double beta = atof(argv[2]);
	double x = atof(argv[4]);
	double y = atof(argv[5]);
	double z = atof(argv[6]);
	double omega = atof(argv[7]);
	double t0 = atof(argv[8]);
	double t1 = atof(argv[9]);

	double theta = (t1 - t0) * omega;

	double sa, ca, sb, cb, st, ct;
	SINCOS(alpha, &sa, &ca);
	SINCOS(beta, &sb, &cb);
	SINCOS(theta, &st, &ct);

	double yb[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
	double yb_inv[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
	double xa[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
	double xa_inv[3][3] = {{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}};
	double yt[3][3] = {{ct, 0, st}, {0, 1, 0}, {-st, 0, ct}};
	double p[3][3] = {{x, 0, 0}, {y, 0, 0}, {z, 0, 0}};

	MultMatrix(xa, yt);		/* yt = X(a) Y(theta) */
	MultMatrix(yt, xa_inv);		/* xa_inv = yt X'(a) */
	MultMatrix(yb, xa_inv);		/* xa_inv = Y(b) xa_inv */
	MultMatrix(xa_inv, yb_inv);	/* yb_inv = xa_inv Y'(b) = R */
	MultMatrix(yb_inv, p);		/* p = R p */

	printf("%.14f\t%.14f\t%.14f\n", p[0][0], p[1][0], p[2][0]);
	/* A line that never reached its file (a full disk, say) is no result. */
	if (fflush(stdout) != 0 || ferror(stdout))
		return 1;
	return 0;
}
