#ifndef CK_FORMULA_CRSINCOS_GUARDS_H
#define CK_FORMULA_CRSINCOS_GUARDS_H

/*
 * What the correctly rounded sin and cos, scalar and in lanes, refuse to
 * be built under.  Every operation must be rounded to double as it is
 * formed: a product fused into a sum, or intermediates kept wider (x87
 * arithmetic on 32-bit x86, FLT_EVAL_METHOD 2), break the exact steps
 * the error bounds rest on.  g++ knows no pragma for contraction and
 * takes -ffp-contract=off from the build; clang takes the pragma below,
 * for the rest of the unit that includes this header.
 */
#include <float.h>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "double arithmetic must be evaluated in double (FLT_EVAL_METHOD 0): on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif
/*
 * -ffast-math reassociates sums, which undoes TwoSum and the exact
 * reduction, and takes inf - inf for 0: most values in [-7, 7] would come
 * out wrong, and sin(inf) would be 0.
 */
#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__) || \
    (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the correctly rounded sin and cos cannot be built with -ffast-math, -fassociative-math or -ffinite-math-only"
#endif
#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

#endif
