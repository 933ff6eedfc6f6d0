#ifndef CK_FORMULA_TURN_H
#define CK_FORMULA_TURN_H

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

/* What both commands print: a result line, or the count of a wrong vector. */
#define CK_FORMULA_RESULT "%.14f\t%.14f\t%.14f\n"
#define CK_FORMULA_COUNT "give me 9 args not %d!\n"

#endif
