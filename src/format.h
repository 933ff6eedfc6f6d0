#ifndef CK_FORMULA_FORMAT_H
#define CK_FORMULA_FORMAT_H

/* The coordinates written as ck_formula's printf writes them. */
#include <stddef.h>

/* printf("%.14f", x) at out, without the NUL; returns the end. */
char *WriteFixed(double x, char *out);

/* The most that WriteFixed writes: -DBL_MAX in full. */
enum { kFixedMax = 1 + 309 + 1 + 14 };

/*
 * n points of three coordinates, row after row, as n lines of
 * "%.14f\t%.14f\t%.14f\n" at out, which has room for 3 kFixedMax + 3
 * bytes a line; returns the end.  Bytes past the end, within that room,
 * may be written as well (the digits are copied eight bytes at a time,
 * and on the wide path two coordinates' bytes stored as 64).
 */
char *WritePoints(const double *points, size_t n, char *out);

#endif
