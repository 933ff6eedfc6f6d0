/*
 * cr_sincos_n - cr_sincos of many arguments, several at a time
 *
 * Method
 *	The fast stage of cr_sincos (crsincos.cpp) over the lanes of a
 *	vector register: 8 with AVX-512, 4 with AVX2 and FMA
 *	(crsincos_lanes.h), as the process's path says (cpu_lanes.h:
 *	chosen at run time by what the processor has); the functions of
 *	each set are compiled with that set as their target (lanes_x86.h),
 *	the rest of the build keeping its own flags.  A lane whose
 *	argument the fast stage does not take below 2^40 (|x| < 2^-26,
 *	|x| >= 2^40, inf or NaN: the special cases and Payne-Hanek), or
 *	whose sine or cosine fails the rounding test, is worked again by the
 *	scalar cr_sincos.  Elsewhere (another processor, another
 *	architecture, Windows, whose compilers do not align the stack for
 *	these registers) every argument goes to cr_sincos.
 *
 * Accuracy
 *	The same bits as cr_sincos for every argument, on every path: each
 *	lane performs the scalar fast stage's operations in its order, each
 *	rounded to double, and its rounding test; only TwoProd's error term
 *	is formed otherwise, by a fused multiply-add, which is exact as
 *	Dekker's form is (crsincos_lanes.h).  What the test passes is then
 *	the double the scalar fast stage gives; what it fails, cr_sincos
 *	gives.  The tests compare each path's double-doubles and results
 *	against the scalar ones.
 */
#include "fp_strict.h"
#include "crsincos.h"
#include "crsincos_stages.h"
#include "crsincos_vec.h"
#include "cpu_lanes.h"

#include <float.h>
#include <stddef.h>

#include "crsincos_guards.h"
#include "crsincos_tables.h"
#include "lanes_x86.h"

#ifdef CK_FORMULA_LANES_X86
#define CR_LANES_X86 1
#endif

namespace {

void
SinCosScalar(size_t n, const double *x, double *s, double *c)
{
	for (size_t i = 0; i < n; i++) {
		double xi = x[i];
		cr_sincos(xi, &s[i], &c[i]);
	}
}

#ifdef CR_LANES_X86

/*
 * Each set's lanes: the register and the arithmetic of lanes_x86.h,
 * plain additions, subtractions and multiplications, each rounded (g++
 * would fuse them under -ffp-contract=fast as it fuses any product and
 * sum, which fp_strict.h forbids for this unit), and below, the rest the
 * fast stage needs.  _mm*_fmsub_pd, the one fused operation, appears in
 * FmsExact alone.
 */
CK_FORMULA_TARGET_AVX512
namespace avx512 {

const int kLanes = 8;
struct M {
	__mmask8 m;
};
struct I {
	__m256i v;
};

inline V FmsExact(V a, V b, V c) { return {_mm512_fmsub_pd(a.v, b.v, c.v)}; }
inline V Abs(V a) { return {_mm512_castsi512_pd(_mm512_andnot_epi64(Sign(), _mm512_castpd_si512(a.v)))}; }
inline V
FlipIf(V a, M m)
{
	__m512i b = _mm512_castpd_si512(a.v);
	return {_mm512_castsi512_pd(_mm512_mask_xor_epi64(b, m.m, b, Sign()))};
}
inline V Select(M m, V a, V b) { return {_mm512_mask_blend_pd(m.m, b.v, a.v)}; }
inline M Lt(V a, V b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)}; }
inline M Le(V a, V b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ)}; }
inline M Ge(V a, V b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ)}; }
inline M Eq(V a, V b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)}; }
inline M Ne(V a, V b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_NEQ_OQ)}; }
inline M And(M a, M b) { return {(__mmask8)(a.m & b.m)}; }
inline M AndNot(M a, M b) { return {(__mmask8)(a.m & ~b.m)}; }
inline M Or(M a, M b) { return {(__mmask8)(a.m | b.m)}; }
inline M Xor(M a, M b) { return {(__mmask8)(a.m ^ b.m)}; }
inline unsigned Bits(M m) { return m.m; }
inline M
TestBit(V a, int bit)
{
	return {_mm512_test_epi64_mask(_mm512_castpd_si512(a.v), _mm512_set1_epi64((long long)(1ull << bit)))};
}
inline I Trunc(V a) { return {_mm512_cvttpd_epi32(a.v)}; }
inline V ToDouble(I a) { return {_mm512_cvtepi32_pd(a.v)}; }
inline I AddI(I a, int b) { return {_mm256_add_epi32(a.v, _mm256_set1_epi32(b))}; }
inline I AndI(I a, int b) { return {_mm256_and_si256(a.v, _mm256_set1_epi32(b))}; }
inline I ShrI(I a, int b) { return {_mm256_srai_epi32(a.v, b)}; }
inline I ShlI(I a, int b) { return {_mm256_slli_epi32(a.v, b)}; }
inline V Gather(I row, int j) { return {_mm512_i32gather_pd(row.v, &kSinCosTable[0][j], 8)}; }

#include "crsincos_lanes.h"

} // namespace avx512
CK_FORMULA_TARGET_END

CK_FORMULA_TARGET_AVX2
namespace avx2 {

const int kLanes = 4;
struct M {
	__m256d m; /* all ones in a lane that is set */
};
struct I {
	__m128i v;
};

inline V FmsExact(V a, V b, V c) { return {_mm256_fmsub_pd(a.v, b.v, c.v)}; }
inline V Abs(V a) { return {_mm256_andnot_pd(Sign(), a.v)}; }
inline V FlipIf(V a, M m) { return {_mm256_xor_pd(a.v, _mm256_and_pd(m.m, Sign()))}; }
inline V Select(M m, V a, V b) { return {_mm256_blendv_pd(b.v, a.v, m.m)}; }
inline M Lt(V a, V b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline M Le(V a, V b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
inline M Ge(V a, V b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
inline M Eq(V a, V b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
inline M Ne(V a, V b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_NEQ_OQ)}; }
inline M And(M a, M b) { return {_mm256_and_pd(a.m, b.m)}; }
inline M AndNot(M a, M b) { return {_mm256_andnot_pd(b.m, a.m)}; }
inline M Or(M a, M b) { return {_mm256_or_pd(a.m, b.m)}; }
inline M Xor(M a, M b) { return {_mm256_xor_pd(a.m, b.m)}; }
inline unsigned Bits(M m) { return (unsigned)_mm256_movemask_pd(m.m); }
inline M
TestBit(V a, int bit)
{
	__m256i b = _mm256_set1_epi64x((long long)(1ull << bit));
	return {_mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(a.v), b), b))};
}
inline I Trunc(V a) { return {_mm256_cvttpd_epi32(a.v)}; }
inline V ToDouble(I a) { return {_mm256_cvtepi32_pd(a.v)}; }
inline I AddI(I a, int b) { return {_mm_add_epi32(a.v, _mm_set1_epi32(b))}; }
inline I AndI(I a, int b) { return {_mm_and_si128(a.v, _mm_set1_epi32(b))}; }
inline I ShrI(I a, int b) { return {_mm_srai_epi32(a.v, b)}; }
inline I ShlI(I a, int b) { return {_mm_slli_epi32(a.v, b)}; }
inline V Gather(I row, int j) { return {_mm256_i32gather_pd(&kSinCosTable[0][j], row.v, 8)}; }

#include "crsincos_lanes.h"

} // namespace avx2
CK_FORMULA_TARGET_END

#endif /* CR_LANES_X86 */

} // namespace

void
cr_sincos_n(size_t n, const double *x, double *s, double *c)
{
	switch (CpuPath()) {
#ifdef CR_LANES_X86
	case CPU_PATH_AVX512_WIDE:
	case CPU_PATH_AVX512:
		avx512::SinCosN(n, x, s, c);
		break;
	case CPU_PATH_AVX2:
		avx2::SinCosN(n, x, s, c);
		break;
#endif
	default:
		SinCosScalar(n, x, s, c);
		break;
	}
}

bool
cr_fast_lanes(size_t n, const double *x, double (*dd)[4], bool *taken)
{
	switch (CpuPath()) {
#ifdef CR_LANES_X86
	case CPU_PATH_AVX512_WIDE:
	case CPU_PATH_AVX512:
		avx512::FastN(n, x, dd, taken);
		return true;
	case CPU_PATH_AVX2:
		avx2::FastN(n, x, dd, taken);
		return true;
#endif
	default:
		(void)n, (void)x, (void)dd, (void)taken;
		return false;
	}
}
