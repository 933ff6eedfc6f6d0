#ifndef CK_FORMULA_CRSINCOS_GUARDS_H
#define CK_FORMULA_CRSINCOS_GUARDS_H

/*
 * What the correctly rounded sin and cos, scalar and in lanes, refuse to
 * be built under, besides what fp_strict.h keeps out (a product fused
 * into a sum, intermediates kept wider), which would break the exact
 * steps the error bounds rest on.
 *
 * -ffast-math reassociates sums, which undoes TwoSum and the exact
 * reduction, and takes inf - inf for 0: most values in [-7, 7] would come
 * out wrong, and sin(inf) would be 0.
 */
#include "fp_strict.h"

#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__) || \
    (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the correctly rounded sin and cos cannot be built with -ffast-math, -fassociative-math or -ffinite-math-only"
#endif

#endif
