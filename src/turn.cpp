/*
 * TurnPoint - turn a point about an axis through the origin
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
#include <float.h>
#include <math.h>

#include "matrix.h"
#include "turn.h"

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

void
TurnPoint(const double arg[9], double p[3])
{
	double alpha = arg[0], beta = arg[1];
	double x = arg[3], y = arg[4], z = arg[5];
	double omega = arg[6], t0 = arg[7], t1 = arg[8];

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
	double pm[3][3] = {{x, 0, 0}, {y, 0, 0}, {z, 0, 0}};

	MultMatrix(xa, yt);		/* yt = X(a) Y(theta) */
	MultMatrix(yt, xa_inv);		/* xa_inv = yt X'(a) */
	MultMatrix(yb, xa_inv);		/* xa_inv = Y(b) xa_inv */
	MultMatrix(xa_inv, yb_inv);	/* yb_inv = xa_inv Y'(b) = R */
	MultMatrix(yb_inv, pm);		/* pm = R pm */

	p[0] = pm[0][0];
	p[1] = pm[1][0];
	p[2] = pm[2][0];
}
