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
 * products are formed in exactly that grouping, M1 = X(a) Y(theta),
 * M2 = M1 X'(a), M3 = Y(b) M2, R = M3 Y'(b) and then R P for the point P,
 * each element rounded to double after every product and every addition,
 * so that the fourteen printed decimals are the same on every build.
 */
#include "fp_strict.h"
#include <math.h>

#include "matrix.h"
#include "turn.h"

void
TurnPoint(const double arg[9], double p[3])
{
	double alpha = arg[0], beta = arg[1];
	double x = arg[3], y = arg[4], z = arg[5];
	double omega = arg[6], t0 = arg[7], t1 = arg[8];

	double theta = (t1 - t0) * omega;

	double sa, ca, sb, cb, st, ct;
	SinCos(alpha, &sa, &ca);
	SinCos(beta, &sb, &cb);
	SinCos(theta, &st, &ct);

	double yb[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
	double yb_inv[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
	double xa[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
	double xa_inv[3][3] = {{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}};
	double yt[3][3] = {{ct, 0, st}, {0, 1, 0}, {-st, 0, ct}};
	double pm[3][3] = {{x, 0, 0}, {y, 0, 0}, {z, 0, 0}};

	/*
	 * MultMatrix(a, b) leaves a b where b was: each product takes the
	 * place of its right-hand factor, so yt, xa_inv and yb_inv go on to
	 * hold the products, as each line says, and no longer what their
	 * names say.
	 */
	MultMatrix(xa, yt);		/* yt holds M1 = X(a) Y(theta) */
	MultMatrix(yt, xa_inv);		/* xa_inv holds M2 = M1 X'(a) */
	MultMatrix(yb, xa_inv);		/* xa_inv holds M3 = Y(b) M2 */
	MultMatrix(xa_inv, yb_inv);	/* yb_inv holds R = M3 Y'(b) */
	MultMatrix(yb_inv, pm);		/* pm holds R P, the point in column 0 */

	p[0] = pm[0][0];
	p[1] = pm[1][0];
	p[2] = pm[2][0];
}
