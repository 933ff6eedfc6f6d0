#ifndef CK_FORMULA_CRSINCOS_H
#define CK_FORMULA_CRSINCOS_H

/*
 * Sine and cosine rounded to nearest, correctly, for every double: the
 * double nearest to the exact value.  NaN for an infinity or a NaN.
 */
double cr_sin(double x);
double cr_cos(double x);

/* Both at once, from one reduction of x: *s = cr_sin(x), *c = cr_cos(x). */
void cr_sincos(double x, double *s, double *c);

/*
 * The two stages on their own, for the tests.  func is 0 for the sine and
 * 1 for the cosine; x is finite and not tiny (|x| >= 2^-26).
 *
 * cr_fast gives the fast stage's double-double y = hi + lo, whose relative
 * error it guarantees under cr_fast_bound, the bound its rounding test
 * assumes; false where that stage does not apply (a reduced argument under
 * 2^-64 quarter turns, which no double gives).
 *
 * cr_accurate gives the accurate stage's result at limbs 32-bit limbs of
 * fraction (8 or 16); false where it cannot decide the rounding, y then
 * being the double nearest to its approximation.
 */
extern const double cr_fast_bound;
bool cr_fast(double x, int func, double *hi, double *lo);
bool cr_accurate(double x, int func, int limbs, double *y);

#endif
