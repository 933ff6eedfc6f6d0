#ifndef CK_FORMULA_CRSINCOS_VEC_H
#define CK_FORMULA_CRSINCOS_VEC_H

#include <stddef.h>

/*
 * cr_sincos of n arguments: s[i] and c[i] are cr_sincos(x[i]), bit for
 * bit, on every processor; where it has AVX-512 or AVX2 with FMA, 8 or 4
 * at a time.  s and c may be x itself (either one), not overlap it
 * otherwise.  The default floating-point environment, as for cr_sincos.
 */
void cr_sincos_n(size_t n, const double *x, double *s, double *c);

/*
 * The paths on their own, for the tests and for callers that keep one
 * choice for many calls: CR_LANES_SCALAR is cr_sincos one argument at a
 * time.  cr_lanes_best is the path cr_sincos_n takes; a path that is
 * not available must not be asked for.
 */
enum cr_lanes { CR_LANES_SCALAR, CR_LANES_AVX2, CR_LANES_AVX512 };
bool cr_lanes_available(cr_lanes path);
cr_lanes cr_lanes_best(void);
void cr_sincos_n_lanes(cr_lanes path, size_t n, const double *x, double *s, double *c);

/*
 * A vector path's fast stage alone, before its rounding test: for each
 * x, taken[i] when the lanes took it (|x| in [2^-26, 2^17)), and then
 * dd[i] = {sin hi, sin lo, cos hi, cos lo}, to be compared with cr_fast.
 * False for the scalar path or one this build does not have.
 */
bool cr_fast_lanes(cr_lanes path, size_t n, const double *x, double (*dd)[4], bool *taken);

#endif
