/*
 * TurnPointExpanded - TurnPoint, its products written out
 *
 * TurnPoint forms R = (Y(b) ((X(a) Y(theta)) X'(a))) Y'(b) with MultMatrix,
 * each element summed from +0 over k = 0, 1, 2, though a third of the
 * factors are the constants 0 and 1 of the elementary matrices.  Here the
 * same sums are written out with those factors dropped, and the result is
 * the same double, for this reason.  Let every factor be finite; the sines
 * and cosines of finite angles are, and so is every element formed from
 * them (at most 3 in magnitude).  Then:
 *
 *  - a * 1 is a, exactly;
 *  - a * 0 is a zero, and adding a zero to s gives s itself where s is
 *    not zero, and a zero where it is; a zero times a finite factor is a
 *    zero.  So dropping such a term, or the starting +0, leaves the value
 *    of every partial sum and of every element as it was, and can change
 *    only the sign of a zero;
 *  - the last product, R times the point, has no constant factors and is
 *    summed from +0 as MultMatrix sums it.  Such a sum is never -0 when
 *    rounding to nearest (x + -x is +0, and -0 needs two -0 addends), so
 *    the sign of a zero among its terms never shows: with finite x, y, z
 *    each coordinate is the same double.
 *
 * Every sum is left in MultMatrix's order, each operation rounded to double
 * as written (the build forbids contraction).  Where an input is not
 * finite (or theta overflows) the zeros could meet an infinity, and the
 * sign of a NaN could show, so TurnPoint itself turns the point.  Like
 * TurnPoint, this assumes rounding to nearest: in other modes x + -x is -0.
 */
#include "fp_strict.h"
#include <math.h>

#include "turn.h"
#include "turn_expanded.h"

void
TurnPointExpanded(const double arg[9], double p[3])
{
	double alpha = arg[0], beta = arg[1];
	double x = arg[3], y = arg[4], z = arg[5];
	double omega = arg[6], t0 = arg[7], t1 = arg[8];
	double theta = (t1 - t0) * omega;
	if (!isfinite(alpha) || !isfinite(beta) || !isfinite(theta) || !isfinite(x) ||
	    !isfinite(y) || !isfinite(z)) {
		TurnPoint(arg, p);
		return;
	}

	double sa, ca, sb, cb, st, ct;
	SinCos(alpha, &sa, &ca);
	SinCos(beta, &sb, &cb);
	SinCos(theta, &st, &ct);

	/* a = X(a) Y(theta): row 0 is (ct, 0, st), column 1 (0, ca, sa). */
	double a10 = -sa * -st, a12 = -sa * ct;
	double a20 = ca * -st, a22 = ca * ct;

	/* b = a X'(a): column 0 is a's. */
	double b01 = st * -sa, b02 = st * ca;
	double b11 = ca * ca + a12 * -sa, b12 = ca * sa + a12 * ca;
	double b21 = sa * ca + a22 * -sa, b22 = sa * sa + a22 * ca;

	/* c = Y(b) b: row 1 is b's. */
	double c00 = cb * ct + sb * a20;
	double c01 = cb * b01 + sb * b21;
	double c02 = cb * b02 + sb * b22;
	double c20 = -sb * ct + cb * a20;
	double c21 = -sb * b01 + cb * b21;
	double c22 = -sb * b02 + cb * b22;

	/* R = c Y'(b): column 1 is c's. */
	double r00 = c00 * cb + c02 * sb, r02 = c00 * -sb + c02 * cb;
	double r10 = a10 * cb + b12 * sb, r12 = a10 * -sb + b12 * cb;
	double r20 = c20 * cb + c22 * sb, r22 = c20 * -sb + c22 * cb;
	double r01 = c01, r11 = b11, r21 = c21;

	/* The point, summed from +0 as MultMatrix sums it. */
	p[0] = ((0.0 + r00 * x) + r01 * y) + r02 * z;
	p[1] = ((0.0 + r10 * x) + r11 * y) + r12 * z;
	p[2] = ((0.0 + r20 * x) + r21 * y) + r22 * z;
}
