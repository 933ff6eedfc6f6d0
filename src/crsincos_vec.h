#ifndef CK_FORMULA_CRSINCOS_VEC_H
#define CK_FORMULA_CRSINCOS_VEC_H

#include <stddef.h>

/*
 * cr_sincos of n arguments: s[i] and c[i] are cr_sincos(x[i]), bit for
 * bit, on every processor; on the process's path (cpu_lanes.h), 8 at a
 * time with AVX-512, 4 with AVX2 and FMA, one by one on the scalar path.
 * s and c may be x itself (either one), not overlap it otherwise.  The
 * default floating-point environment, as for cr_sincos.
 */
void cr_sincos_n(size_t n, const double *x, double *s, double *c);

/*
 * The process's vector path's fast stage alone, before its rounding
 * test, for the tests: for each x, taken[i] when the lanes took it
 * (|x| in [2^-26, 2^40)), and then dd[i] = {sin hi, sin lo, cos hi,
 * cos lo}, to be compared with cr_fast.  False on the scalar path.
 */
bool cr_fast_lanes(size_t n, const double *x, double (*dd)[4], bool *taken);

#endif
