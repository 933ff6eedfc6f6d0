#ifndef CK_FORMULA_FP_STRICT_H
#define CK_FORMULA_FP_STRICT_H

/*
 * Included first, before any other header, by every unit whose doubles
 * must be each operation rounded on its own, in the order written: the
 * unit keeps that itself, whatever flags it is compiled with.
 *
 * g++ fuses a product and a sum into one rounding under -ffp-contract=fast,
 * its default for GNU C++, the products of intrinsics too; and its
 * straight-line vectorizer pairs a*b - c*d with a*b + c*d into a fused
 * vfmsubadd where FMA is there, even under -ffp-contract=off.  clang fuses
 * within an expression by default, and across them under
 * -ffp-contract=fast.  The pragmas stand before the headers, so that the
 * intrinsics' own bodies are compiled under them as well.  Fused
 * operations that the code asks for by name (fma, _mm512_fmadd_pd) are
 * kept: they are used only where they are exact or are the method.
 */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off", "no-tree-slp-vectorize")
#endif

#include <float.h>

/*
 * Every product and sum must be rounded to double as it is formed.  Where
 * the compiler keeps intermediates wider (x87 arithmetic on 32-bit x86,
 * FLT_EVAL_METHOD 2), the digits would depend on register allocation.
 */
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "double arithmetic must be evaluated in double (FLT_EVAL_METHOD 0): on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif
/* Nor may the compiler regroup them, as -ffast-math lets it. */
#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__)
#error "the digits depend on the grouping of every sum and product: build without -ffast-math"
#endif

#endif
