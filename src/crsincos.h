#ifndef CK_FORMULA_CRSINCOS_H
#define CK_FORMULA_CRSINCOS_H

/*
 * Sine and cosine rounded to nearest, correctly, for every double: the
 * double nearest to the exact value.  NaN for an infinity or a NaN.
 *
 * They assume the default floating-point environment: rounding to nearest
 * and no flushing of subnormals to zero.  A caller that changes it (or a
 * program linked with -ffast-math, which flushes subnormals) restores it,
 * fesetenv(FE_DFL_ENV), before calling them.
 */
double cr_sin(double x);
double cr_cos(double x);

/* Both at once, from one reduction of x: *s = cr_sin(x), *c = cr_cos(x). */
void cr_sincos(double x, double *s, double *c);

#endif
