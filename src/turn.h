#ifndef CK_FORMULA_TURN_H
#define CK_FORMULA_TURN_H

#include <math.h>

#ifdef CK_FORMULA_CORRECTLY_ROUNDED
#include "crsincos.h"
#endif

/*
 * The arithmetic of one argument vector, in one place for ck_formula and
 * ck_formula_batch, so that the two cannot print other digits.
 *
 * arg[0..8] are the nine arguments by position, each the double that
 * atof gives for it; arg[2] takes no part.  TurnPoint leaves the turned
 * point (x', y', z') in p.  It assumes the default floating-point
 * environment: round to nearest, subnormals kept.
 */
void TurnPoint(const double arg[9], double p[3]);

/*
 * sin x and cos x: the maths library's, or, built with
 * CK_FORMULA_CORRECTLY_ROUNDED, the project's own, rounded correctly, so
 * that the digits no longer depend on the maths library either, both from
 * one reduction of x.
 */
static inline void
SinCos(double x, double *s, double *c)
{
#ifdef CK_FORMULA_CORRECTLY_ROUNDED
	cr_sincos(x, s, c);
#else
	*s = sin(x);
	*c = cos(x);
#endif
}

/* What both commands print: a result line, or the count of a wrong vector. */
#define CK_FORMULA_RESULT "%.14f\t%.14f\t%.14f\n"
#define CK_FORMULA_COUNT "give me 9 args not %d!\n"

#endif
