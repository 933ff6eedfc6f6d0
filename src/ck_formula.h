#ifndef CK_FORMULA_H
#define CK_FORMULA_H

/*
 * ck_formula - the digits of the ck_formula command, in-process
 *
 * Each result is the double whose "%.14f" is the field that the command
 * prints for the same nine arguments, whatever floating-point environment
 * the caller has set: the library computes in the default one (round to
 * nearest, subnormals kept) and gives the caller's back, rounding mode,
 * flush-to-zero, denormals-are-zero and exception flags alike, before it
 * returns.
 */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Turn one point.  arg[0..8] are the command's nine arguments by position,
 * as doubles: tilt, azimuth, one that takes no part, x, y, z, rate, start
 * and end.  point[0..2] receives the turned x, y and z.
 */
void ck_formula_turn(const double arg[9], double point[3]);

/*
 * Turn n points: args holds n rows of nine, points receives n rows of
 * three, both row after row.  The environment is set once for all n.
 */
void ck_formula_turn_n(size_t n, const double *args, double *points);

/* The library's version, such as "1.0.0". */
const char *ck_formula_version(void);

#ifdef __cplusplus
}
#endif

#endif
