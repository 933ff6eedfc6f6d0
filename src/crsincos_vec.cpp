/*
 * cr_sincos_n - cr_sincos of many arguments, several at a time
 *
 * Method
 *	The fast stage of cr_sincos (crsincos.cpp) over the lanes of
 *	vector registers: 8 a register with AVX-512, 4 with AVX2 and FMA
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
 *	The arguments go three registers at a time, 24 with AVX-512 and
 *	12 with AVX2 (crsincos_several.h), each step of the fast stage
 *	taken for the three registers before the next step.  The fast
 *	stage is one long chain of dependent operations (the reduction,
 *	the table's index and rows, the series, the double-double sums and
 *	the rounding test), and with one register in flight the processor
 *	mostly waits on the result before; three chains side by side keep
 *	its units busy.  What is left of an array after the blocks of
 *	three goes through one more block of three registers padded with
 *	1 if it is more than one register's worth, else through one
 *	register padded (InBlocks).  Full blocks are loaded from x and
 *	stored to s and c directly; only a padded block, or one with a lane
 *	left to cr_sincos, goes through the stack.
 *
 *	Each set reads the table of sin(i/256) and cos(i/256) a row of four
 *	doubles for each lane, loaded whole and transposed into the four
 *	registers of sin a hi, lo and cos a hi, lo (Rows): on the
 *	processors measured (docs/benchmarks.md) that costs less than
 *	four gathers, one for each column.  The block functions
 *	(SinCosBlock and FastBlock) have every function they call inlined
 *	into them (flatten), so that no register passes through memory on
 *	a call.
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

/* One block of arguments: every function it calls inlined, itself never. */
#define CR_BLOCK __attribute__((noinline, flatten))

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

/*
 * The rows r_l = kSinCosTable[i[l]], l = 0..7, each four doubles (sin a
 * hi, lo, cos a hi, lo), as four registers: lane l of tj is r_l[j].  The
 * rows are loaded whole, r_l and r_(l+4) into the low and high halves of
 * zl, and transposed: unpacklo and unpackhi take the first and the second
 * double of each 128-bit quarter of two registers, so that
 *
 *	lo01 = r0[0] r1[0] r0[2] r1[2] r4[0] r5[0] r4[2] r5[2]
 *	hi01 = r0[1] r1[1] r0[3] r1[3] r4[1] r5[1] r4[3] r5[3]
 *
 * and lo23, hi23 the same of rows 2, 3, 6 and 7; permutex2var of two of
 * them takes each double to its lane, "even" picking the doubles 0 and 1,
 * "odd" the doubles 2 and 3.  Only loads and moves: each lane gets the
 * table's doubles.  Every i is a row of the table (Kernel), the lanes
 * that the fast stage does not take worked as x = 1.
 */
inline __m512d
RowPair(int a, int b)
{
	__m256d lo = _mm256_loadu_pd(kSinCosTable[a]), hi = _mm256_loadu_pd(kSinCosTable[b]);
	return _mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1);
}
inline void
Rows(I i, V *t0, V *t1, V *t2, V *t3)
{
	alignas(32) int k[8];
	_mm256_store_si256((__m256i *)k, i.v);
	__m512d z0 = RowPair(k[0], k[4]), z1 = RowPair(k[1], k[5]);
	__m512d z2 = RowPair(k[2], k[6]), z3 = RowPair(k[3], k[7]);
	__m512d lo01 = _mm512_unpacklo_pd(z0, z1), hi01 = _mm512_unpackhi_pd(z0, z1);
	__m512d lo23 = _mm512_unpacklo_pd(z2, z3), hi23 = _mm512_unpackhi_pd(z2, z3);
	__m512i even = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
	__m512i odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
	t0->v = _mm512_permutex2var_pd(lo01, even, lo23);
	t1->v = _mm512_permutex2var_pd(hi01, even, hi23);
	t2->v = _mm512_permutex2var_pd(lo01, odd, lo23);
	t3->v = _mm512_permutex2var_pd(hi01, odd, hi23);
}

#include "crsincos_lanes.h"

namespace several {
namespace one = avx512;
const int kRegisters = 3;
#include "crsincos_several.h"
#include "crsincos_lanes.h"
} // namespace several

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

/*
 * The rows r_l = kSinCosTable[i[l]], l = 0..3, as four registers, lane l
 * of tj r_l[j]: the rows loaded whole and transposed, unpacklo and
 * unpackhi pairing rows 0 and 1, and 2 and 3, within each 128-bit half
 * (lo01 = r0[0] r1[0] r0[2] r1[2]), and permute2f128 taking the halves
 * to their lanes.
 */
inline void
Rows(I i, V *t0, V *t1, V *t2, V *t3)
{
	alignas(16) int k[4];
	_mm_store_si128((__m128i *)k, i.v);
	__m256d r0 = _mm256_loadu_pd(kSinCosTable[k[0]]), r1 = _mm256_loadu_pd(kSinCosTable[k[1]]);
	__m256d r2 = _mm256_loadu_pd(kSinCosTable[k[2]]), r3 = _mm256_loadu_pd(kSinCosTable[k[3]]);
	__m256d lo01 = _mm256_unpacklo_pd(r0, r1), hi01 = _mm256_unpackhi_pd(r0, r1);
	__m256d lo23 = _mm256_unpacklo_pd(r2, r3), hi23 = _mm256_unpackhi_pd(r2, r3);
	t0->v = _mm256_permute2f128_pd(lo01, lo23, 0x20);
	t1->v = _mm256_permute2f128_pd(hi01, hi23, 0x20);
	t2->v = _mm256_permute2f128_pd(lo01, lo23, 0x31);
	t3->v = _mm256_permute2f128_pd(hi01, hi23, 0x31);
}

#include "crsincos_lanes.h"

namespace several {
namespace one = avx2;
const int kRegisters = 3;
#include "crsincos_several.h"
#include "crsincos_lanes.h"
} // namespace several

} // namespace avx2
CK_FORMULA_TARGET_END

/*
 * n arguments, with their results, in blocks (p each point at the first
 * of theirs): full blocks of wide_lanes as long as they last, then the
 * rest in one more of those, padded, if it is more than one_lanes, else
 * in one of one_lanes.
 */
template <class... P>
void
InBlocks(size_t n, int wide_lanes, void (*wide)(size_t, P...), int one_lanes, void (*one)(size_t, P...),
    P... p)
{
	size_t i = 0;
	for (; n - i >= (size_t)wide_lanes; i += wide_lanes)
		wide(wide_lanes, (p + i)...);
	if (n - i > (size_t)one_lanes)
		wide(n - i, (p + i)...);
	else if (n > i)
		one(n - i, (p + i)...);
}

#endif /* CR_LANES_X86 */

} // namespace

void
cr_sincos_n(size_t n, const double *x, double *s, double *c)
{
	switch (CpuPath()) {
#ifdef CR_LANES_X86
	case CPU_PATH_AVX512_WIDE:
	case CPU_PATH_AVX512:
		InBlocks(n, avx512::several::kLanes, avx512::several::SinCosBlock, avx512::kLanes,
		    avx512::SinCosBlock, x, s, c);
		break;
	case CPU_PATH_AVX2:
		InBlocks(n, avx2::several::kLanes, avx2::several::SinCosBlock, avx2::kLanes, avx2::SinCosBlock,
		    x, s, c);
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
		InBlocks(n, avx512::several::kLanes, avx512::several::FastBlock, avx512::kLanes,
		    avx512::FastBlock, x, dd, taken);
		return true;
	case CPU_PATH_AVX2:
		InBlocks(n, avx2::several::kLanes, avx2::several::FastBlock, avx2::kLanes, avx2::FastBlock, x,
		    dd, taken);
		return true;
#endif
	default:
		(void)n, (void)x, (void)dd, (void)taken;
		return false;
	}
}
