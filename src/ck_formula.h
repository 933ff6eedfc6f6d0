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

/*
 * The version of the library this header belongs to, for the preprocessor:
 * CK_FORMULA_VERSION is the string that ck_formula_version() returns, such
 * as "1.1.0", and CK_FORMULA_VERSION_NUM is 0xMMmmpp, one byte for each
 * number (#if CK_FORMULA_VERSION_NUM >= 0x010100).  The three numbers come
 * from ck_formula_version.h, which the build writes from its own version;
 * a build that writes none defines CK_FORMULA_VERSION_MAJOR, _MINOR and
 * _PATCH itself.
 */
#ifndef CK_FORMULA_VERSION_MAJOR
#include "ck_formula_version.h"
#endif
#define CK_FORMULA_VERSION_NUM \
	((CK_FORMULA_VERSION_MAJOR << 16) | (CK_FORMULA_VERSION_MINOR << 8) | CK_FORMULA_VERSION_PATCH)
#define CK_FORMULA_STRING_(x) #x
#define CK_FORMULA_STRING(x) CK_FORMULA_STRING_(x)
#define CK_FORMULA_VERSION CK_FORMULA_STRING(CK_FORMULA_VERSION_MAJOR) "." \
	CK_FORMULA_STRING(CK_FORMULA_VERSION_MINOR) "." CK_FORMULA_STRING(CK_FORMULA_VERSION_PATCH)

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

/* The library's version, such as "1.1.0": CK_FORMULA_VERSION of its build. */
const char *ck_formula_version(void);

/*
 * 1 when the library turns with the project's own correctly rounded sin
 * and cos, whose digits are the same on every machine; 0 when with the
 * maths library's, as the default build of the command does.  The two
 * builds give other last digits for a few arguments.
 */
int ck_formula_correctly_rounded(void);

#ifdef __cplusplus
}
#endif

#endif
