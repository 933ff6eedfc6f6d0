#ifndef CK_FORMULA_FORMAT_H
#define CK_FORMULA_FORMAT_H

/* The coordinates written as ck_formula's printf writes them. */

/* printf("%.14f", x) at out, without the NUL; returns the end. */
char *WriteFixed(double x, char *out);

/* The most that WriteFixed writes: -DBL_MAX in full. */
enum { kFixedMax = 1 + 309 + 1 + 14 };

#endif
