#ifndef CK_FORMULA_CRSINCOS_STAGES_H
#define CK_FORMULA_CRSINCOS_STAGES_H

/*
 * The two stages of cr_sin and cr_cos on their own, for the tests, so that
 * a fault the other stage would hide still shows.  x must be finite and
 * not tiny (|x| >= 2^-26); each returns false for any other x.
 */
enum cr_function { CR_SIN, CR_COS };

/*
 * Bounds on the relative error of the fast stage's double-double: the one
 * its proof gives, and the larger one its rounding test allows.
 */
extern const double cr_fast_proof;
extern const double cr_fast_bound;

/*
 * The fast stage's y = hi + lo, its relative error under cr_fast_proof;
 * false where that stage does not apply (a reduced argument under 2^-64
 * quarter turns, which no double gives).
 */
bool cr_fast(double x, cr_function func, double *hi, double *lo);

/*
 * The fast stage's verdict: true, with the correctly rounded result in *y,
 * where its rounding test decides; false where the accurate stage has to.
 */
bool cr_fast_round(double x, cr_function func, double *y);

/*
 * The fast stage's reduction: |x| = (4 n + quadrant) pi/2 + r for an
 * integer n, r = hi + lo with its sign; false where x is outside the
 * stages' domain, where |x| <= pi/4 (x is its own r), or where the fast
 * stage declines.
 */
bool cr_reduce_fast(double x, int *quadrant, double *hi, double *lo);

/*
 * The accurate stage's result at limbs 32-bit limbs of fraction (8 or 16);
 * false where it cannot decide the rounding, y then being the double
 * nearest to its approximation.
 */
bool cr_accurate(double x, cr_function func, int limbs, double *y);

#endif
