#ifndef CK_FORMULA_LINES_H
#define CK_FORMULA_LINES_H

/*
 * Lines of nine fields in, the lines ck_formula would print out: what
 * ck_formula_batch does to each line, in a unit of its own so that the
 * tests and the fuzzer can call it.
 */
#include <stddef.h>

/* The double that atof gives for the bytes [s, end), read up to any NUL. */
double ReadNumber(const char *s, const char *end);

/* printf("%.14f", x) at out, without the NUL; returns the end. */
char *WriteFixed(double x, char *out);

/* The most that WriteFixed or TurnLine writes: -DBL_MAX in full, thrice. */
enum { kFixedMax = 1 + 309 + 1 + 14, kLineMax = 3 * kFixedMax + 3 };

/*
 * The line that ck_formula prints when given the fields of [s, end), a
 * line without its "\n", as its arguments: written at out, which has room
 * for kLineMax bytes, returning the end.  Fields are the runs of bytes
 * other than space, \t, \r, \v and \f; *fields is set to their number.
 */
char *TurnLine(const char *s, const char *end, char *out, size_t *fields);

#endif
