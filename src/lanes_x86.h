#ifndef CK_FORMULA_LANES_X86_H
#define CK_FORMULA_LANES_X86_H

/*
 * What the units with x86-64 lanes share, written once: the intrinsics,
 * with g++ 12's false warnings on them off; the blocks that compile a
 * unit's functions for one instruction set, AVX-512 (with AVX2 and FMA
 * beside it) or AVX2 with FMA, the sets of cpu_lanes.h's paths; and, in
 * the namespaces avx512 and avx2, a register of doubles V with the
 * operations that both the sines and cosines (crsincos_vec.cpp) and the
 * turn's products (turn_points.cpp) use.  + - and * are each rounded to
 * double: an arithmetic unit includes fp_strict.h first, which keeps the
 * compiler from fusing them, in these functions as in its own.  A unit
 * adds its own operations to a set inside the same block:
 *
 *	CK_FORMULA_TARGET_AVX512
 *	namespace avx512 { ... }
 *	CK_FORMULA_TARGET_END
 */
#include "cpu_lanes.h"

#ifdef CK_FORMULA_LANES_X86

/*
 * g++ 12's headers start a few intrinsics from a register left undefined
 * on purpose, and -Wuninitialized and -Wmaybe-uninitialized take that for
 * a fault (fixed in g++ 13).
 */
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#ifdef __clang__
#define CK_FORMULA_TARGET_AVX512 \
	_Pragma("clang attribute push(__attribute__((target(\"avx512f,avx2,fma\"))), apply_to = function)")
#define CK_FORMULA_TARGET_AVX2 \
	_Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define CK_FORMULA_TARGET_END _Pragma("clang attribute pop")
#else
#define CK_FORMULA_TARGET_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx2,fma\")")
#define CK_FORMULA_TARGET_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define CK_FORMULA_TARGET_END _Pragma("GCC pop_options")
#endif

namespace {

CK_FORMULA_TARGET_AVX512
namespace avx512 {

struct V {
	__m512d v;
};

inline V operator+(V a, V b) { return {_mm512_add_pd(a.v, b.v)}; }
inline V operator-(V a, V b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline V operator*(V a, V b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline V Splat(double a) { return {_mm512_set1_pd(a)}; }
inline V Load(const double *p) { return {_mm512_loadu_pd(p)}; }
inline void Store(double *p, V a) { _mm512_storeu_pd(p, a.v); }
/* The sign bit of each lane. */
inline __m512i Sign() { return _mm512_set1_epi64((long long)0x8000000000000000ull); }
/* The sign flipped, exactly (a NaN's too). */
inline V Neg(V a) { return {_mm512_castsi512_pd(_mm512_xor_epi64(_mm512_castpd_si512(a.v), Sign()))}; }

} // namespace avx512
CK_FORMULA_TARGET_END

CK_FORMULA_TARGET_AVX2
namespace avx2 {

struct V {
	__m256d v;
};

inline V operator+(V a, V b) { return {_mm256_add_pd(a.v, b.v)}; }
inline V operator-(V a, V b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline V operator*(V a, V b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline V Splat(double a) { return {_mm256_set1_pd(a)}; }
inline V Load(const double *p) { return {_mm256_loadu_pd(p)}; }
inline void Store(double *p, V a) { _mm256_storeu_pd(p, a.v); }
inline __m256d Sign() { return _mm256_set1_pd(-0.0); }
inline V Neg(V a) { return {_mm256_xor_pd(a.v, Sign())}; }

} // namespace avx2
CK_FORMULA_TARGET_END

} // namespace

#endif /* CK_FORMULA_LANES_X86 */

#endif
