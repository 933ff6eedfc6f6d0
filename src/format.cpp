/*
 * printf("%.14f") exactly, fast.
 *
 * ck_formula prints each coordinate with printf.  Here a double under 2^64
 * is written in integers: its fraction's fourteen digits rounded exactly
 * as glibc rounds them, every pair of digits by one multiplication; the
 * rest (infinities, NaNs, |x| >= 2^64, and every double where the compiler
 * has no 128-bit integers) goes to snprintf itself, so every byte is the
 * same.  WritePoints writes runs of lines of three, the digits of many
 * numbers at once in AVX2 lanes where the process's path (cpu_lanes.h)
 * has them, and on the wide path eight coordinates at a time in AVX-512
 * lanes from their bits to their bytes.
 */
#include "format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "int128.h"
#include "lanes_x86.h"

namespace {

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/*
 * The digits of v < 10^8 as four pairs, by fixed point: y = v 2^48 / 10^6,
 * rounded up (281474977), holds v / 10^6 above bit 48 and the rest as a
 * fraction below it, which times 100 brings up the next pair, and so on.
 * The rounding up never reaches a pair's last unit for any v < 10^8 (all
 * were checked); each pair costs one multiplication, none a division.
 */
inline uint64_t
FirstPair(uint32_t v)
{
	return (uint64_t)v * 281474977;
}

inline uint64_t
NextPair(uint64_t y)
{
	return (y & ((UINT64_C(1) << 48) - 1)) * 100;
}

inline const char *
Pair(uint64_t y)
{
	return kDigitPairs + 2 * (y >> 48);
}

/* The seven digits of v < 10^7 at out. */
inline void
WriteSeven(uint32_t v, char *out)
{
	uint64_t y = FirstPair(v);
	out[0] = (char)('0' + (y >> 48));
	y = NextPair(y);
	memcpy(out + 1, Pair(y), 2);
	y = NextPair(y);
	memcpy(out + 3, Pair(y), 2);
	y = NextPair(y);
	memcpy(out + 5, Pair(y), 2);
}

/*
 * The count of v's decimal digits, 1 for 0.  t = floor(b log10 2) for b
 * the bit length of v (1233 / 2^12 is log10 2 to within 5 10^-6, exact
 * enough for b <= 32) is the count of digits less one or itself; one
 * comparison tells which.  All v < 10^8 were checked against counting.
 */
inline int
Digits(uint32_t v)
{
	static const uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
	    100000000, 1000000000};
	int t = ((32 - __builtin_clz(v | 1)) * 1233) >> 12;
	return t + 1 - ((v | 1) < kPow10[t]);
}

/*
 * The decimal digits of v < 10^8 at out, no leading zeros; returns the end.
 * All eight are made, and their last n copied in one go, n counted without
 * a branch: eight bytes are stored, those past the end to be overwritten.
 */
inline char *
WriteSmall(uint32_t v, char *out)
{
	char eight[16] = "";	/* eight digits, and eight bytes to copy past them */
	uint64_t y = FirstPair(v);
	memcpy(eight, Pair(y), 2);
	y = NextPair(y);
	memcpy(eight + 2, Pair(y), 2);
	y = NextPair(y);
	memcpy(eight + 4, Pair(y), 2);
	y = NextPair(y);
	memcpy(eight + 6, Pair(y), 2);
	int n = Digits(v);
	memcpy(out, eight + 8 - n, 8);
	return out + n;
}

/* The decimal digits of v at out, no leading zeros; returns the end. */
inline char *
WriteWhole(uint64_t v, char *out)
{
	int n = 1;
	for (uint64_t t = v; t >= 10; t /= 10)
		n++;
	for (char *at = out + n; at > out; v /= 10)
		*--at = (char)('0' + v % 10);
	return out + n;
}

#ifdef HAVE_INT128
/*
 * FixedParts - what printf("%.14f", x) writes, in integers: false where
 * snprintf must write it
 *
 * x = m 2^e with m an integer under 2^53.  Where x < 2^64 its integer part
 * I = m >> -e and its fraction F / 2^-e are exact, and the fraction's
 * fourteen digits are q = F 10^14 / 2^-e rounded to nearest, ties to even,
 * as glibc rounds (the exact value, in the default rounding mode).  F 10^14
 * < 2^53 2^47 = 2^100 fits in 128 bits; beyond a shift of 100 bits q is 0
 * and no tie can arise.  A q that rounds up to 10^14 carries into I.
 * Infinities, NaNs and |x| >= 2^64 are rare enough to leave to snprintf.
 */
inline bool
FixedParts(double x, uint64_t *whole, uint64_t *fraction)
{
	uint64_t bits;
	memcpy(&bits, &x, sizeof bits);
	int biased = (int)(bits >> 52 & 0x7ff);
	uint64_t m = bits & ((UINT64_C(1) << 52) - 1);
	int e = biased - 1075;
	if (biased != 0)
		m |= UINT64_C(1) << 52;
	else
		e = -1074;
	if (biased == 0x7ff || e > 11)
		return false;

	uint64_t ipart, q = 0;
	if (e >= 0) {
		ipart = m << e;			/* m < 2^53, e <= 11 */
	} else {
		int shift = -e;
		uint64_t f = m;
		ipart = 0;
		if (shift < 64) {
			ipart = m >> shift;
			f = m & ((UINT64_C(1) << shift) - 1);
		}
		if (shift <= 100) {
			/*
			 * n / 2^(shift - 1) < 2 10^14, n = F 10^14, holds q and,
			 * last, the bit worth a half; any bit below it makes more
			 * than a half.  Up past the half, or at it to an even
			 * digit.  Where shift <= 64, F shifted to the top of a word
			 * makes the quotient a fixed shift by 63 of the 128-bit
			 * product, the bits below it those of its low word.
			 */
			uint64_t q2;
			bool more;
			if (shift <= 64) {
				U128 n = (U128)(f << (64 - shift)) * UINT64_C(100000000000000);
				uint64_t hi = (uint64_t)(n >> 64), lo = (uint64_t)n;
				q2 = hi << 1 | lo >> 63;
				more = (lo << 1) != 0;
			} else {
				U128 n = (U128)f * UINT64_C(100000000000000);
				q2 = (uint64_t)(n >> (shift - 1));
				more = ((U128)q2 << (shift - 1)) != n;
			}
			q = q2 >> 1;
			q += q2 & 1 & ((uint64_t)more | q);
			if (q == UINT64_C(100000000000000)) {
				q = 0;
				ipart++;
			}
		}
	}
	*whole = ipart;
	*fraction = q;
	return true;
}
#endif

} // namespace

/*
 * WriteFixed - printf("%.14f", x), exactly
 *
 * By FixedParts where it can, by snprintf where not, and so wherever the
 * compiler has no 128-bit integers.  The sign is written for every x with
 * its sign bit set, as printf does, so a tiny negative prints as
 * -0.00000000000000; on Windows a NaN is written here, with its sign as
 * ck_formula writes it.
 */
char *
WriteFixed(double x, char *out)
{
#ifdef HAVE_INT128
	uint64_t ipart, q;
	if (FixedParts(x, &ipart, &q)) {
		/* The sign written always and kept where it is set. */
		*out = '-';
		out += std::signbit(x);
		out = ipart < 100000000 ? WriteSmall((uint32_t)ipart, out) : WriteWhole(ipart, out);
		*out++ = '.';
		WriteSeven((uint32_t)(q / 10000000), out);
		WriteSeven((uint32_t)(q % 10000000), out + 7);
		return out + 14;
	}
#endif
#ifdef _WIN32
	/* mingw-w64 writes "nan" whatever the sign; glibc, as ck_formula, "-nan". */
	if (std::isnan(x)) {
		const char *nan = std::signbit(x) ? "-nan" : "nan";
		size_t n = strlen(nan);
		memcpy(out, nan, n);
		return out + n;
	}
#endif
	char buf[kFixedMax + 1];
	int n = snprintf(buf, sizeof buf, "%.14f", x);
	memcpy(out, buf, n);
	return out + n;
}

#if defined(CK_FORMULA_LANES_X86) && defined(HAVE_INT128)
namespace {

/*
 * EightDigits - the eight decimal digits of each v[i] < 10^8, the first
 * in the lowest byte, four at a time in the lanes of an AVX2 register
 *
 * Each quotient by fixed point, exact for every dividend it gets (all
 * were checked): v / 10^4 = v 109951163 >> 40 for v < 10^8, then in each
 * half x / 100 = x 5243 >> 19 for x < 10^4, then in each quarter
 * z / 10 = z 6554 >> 16 for z < 100; each remainder by one product less,
 * so that the quotient lands in the lower, the earlier, part.
 */
__attribute__((target("avx2"))) void
EightDigits(const uint64_t *v, uint64_t *d, size_t n)
{
	const __m256i c4 = _mm256_set1_epi64x(109951163), ten4 = _mm256_set1_epi64x(10000);
	const __m256i c2 = _mm256_set1_epi32(5243), hundred = _mm256_set1_epi32(100);
	const __m256i c1 = _mm256_set1_epi16(6554), ten = _mm256_set1_epi16(10);
	const __m256i zeros = _mm256_set1_epi8('0');
	for (size_t i = 0; i < n; i += 4) {
		__m256i x = _mm256_load_si256(reinterpret_cast<const __m256i *>(v + i));
		__m256i hi = _mm256_srli_epi64(_mm256_mul_epu32(x, c4), 40);
		__m256i lo = _mm256_sub_epi64(x, _mm256_mul_epu32(hi, ten4));
		x = _mm256_or_si256(hi, _mm256_slli_epi64(lo, 32));
		hi = _mm256_srli_epi32(_mm256_mullo_epi32(x, c2), 19);
		lo = _mm256_sub_epi32(x, _mm256_mullo_epi32(hi, hundred));
		x = _mm256_or_si256(hi, _mm256_slli_epi32(lo, 16));
		hi = _mm256_mulhi_epu16(x, c1);
		lo = _mm256_sub_epi16(x, _mm256_mullo_epi16(hi, ten));
		x = _mm256_or_si256(hi, _mm256_slli_epi16(lo, 8));
		_mm256_store_si256(reinterpret_cast<__m256i *>(d + i), _mm256_add_epi8(x, zeros));
	}
}

/*
 * WritePointsLanes - WritePoints by parts: each coordinate's integer part
 * (under 10^8) and its fourteen decimals as eight and six digits, all
 * made by EightDigits for a run of points at once, then put in place; a
 * coordinate FixedParts leaves, or of a larger integer part, by
 * WriteFixed.  Eight bytes are copied where fewer are kept, the rest
 * overwritten next or beyond the line in its room.
 */
char *
WritePointsLanes(const double *p, size_t n, char *out)
{
	enum { kRun = 16, kParts = 3 * 3 * kRun };
	alignas(32) uint64_t v[kParts + 3], d[kParts + 3];
	bool fast[3 * kRun];
	for (size_t at = 0; at < n; at += kRun) {
		size_t m = 3 * (n - at < (size_t)kRun ? n - at : (size_t)kRun);
		const double *x = p + 3 * at;
		for (size_t i = 0; i < m; i++) {
			uint64_t ipart = 0, q = 0;
			fast[i] = FixedParts(x[i], &ipart, &q) && ipart < 100000000;
			v[3 * i] = fast[i] ? ipart : 0;
			v[3 * i + 1] = fast[i] ? q / 1000000 : 0;
			v[3 * i + 2] = fast[i] ? q % 1000000 : 0;
		}
		for (size_t i = 3 * m; i < 3 * m + 3; i++)
			v[i] = 0;	/* the last register's lanes past the parts */
		EightDigits(v, d, 3 * m);
		for (size_t i = 0; i < m; i++) {
			if (fast[i]) {
				const char *digits = reinterpret_cast<const char *>(d + 3 * i);
				*out = '-';
				out += std::signbit(x[i]);
				int k = Digits((uint32_t)v[3 * i]);
				memcpy(out, digits + 8 - k, 8);
				out += k;
				*out++ = '.';
				memcpy(out, digits + 8, 8);
				memcpy(out + 8, digits + 18, 8);
				out += 14;
			} else {
				out = WriteFixed(x[i], out);
			}
			*out++ = i % 3 < 2 ? '\t' : '\n';
		}
	}
	return out;
}

#define WIDE __attribute__((target(CK_FORMULA_WIDE_INTEGERS)))

/* One coordinate's slot: its sign, eight digits, the point, fourteen, the tab. */
enum { kSlot = 32, kSlotDot = 9, kSlotTab = 24 };

/*
 * The byte permutations that put two coordinates' digits in their slots,
 * one for each of the four registers of a group of eight: from takes the
 * integer parts' and the first eight decimals' digits, from2 the last six
 * decimals' (the eight digits of a number under 10^6, two of them zeros)
 * and the constant bytes, and second tells which of the two each byte of
 * a slot is.  The constant bytes are "-." and each lane's separator, a
 * tab or, for the coordinates that end a line, a newline: one set for
 * each place in its line of a group's first coordinate.
 */
struct SlotShuffle {
	alignas(64) uint8_t from[4][64], from2[4][64], constants[3][64];
	uint64_t second;

	constexpr SlotShuffle() : from(), from2(), constants(), second(0)
	{
		for (int j = 0; j < 4; j++)
			for (int b = 0; b < 64; b++) {
				int c = 2 * j + b / kSlot, at = b % kSlot;
				from[j][b] = 0;
				from2[j][b] = (uint8_t)(64 + 8 + c);	/* the separator, and past it */
				if (at == 0)
					from2[j][b] = 64 + 0;
				else if (at <= 8)
					from[j][b] = (uint8_t)(8 * c + at - 1);
				else if (at == kSlotDot)
					from2[j][b] = 64 + 1;
				else if (at <= 17)
					from[j][b] = (uint8_t)(64 + 8 * c + at - 10);
				else if (at <= 23)
					from2[j][b] = (uint8_t)(8 * c + at - 16);
			}
		for (int b = 0; b < 64; b++) {
			int at = b % kSlot;
			if (at == 0 || at == kSlotDot || at >= 18)
				second |= UINT64_C(1) << b;
		}
		for (int place = 0; place < 3; place++) {
			constants[place][0] = '-';
			constants[place][1] = '.';
			for (int c = 0; c < 8; c++)
				constants[place][8 + c] = (place + c) % 3 < 2 ? '\t' : '\n';
		}
	}
};

constexpr SlotShuffle kSlotShuffle;

/*
 * EightDigitsWide - EightDigits for eight numbers in the lanes of an
 * AVX-512 register, by the same quotients (exact for every v < 10^8).
 * In the halves and the quarters a quotient h and remainder x - d h,
 * the remainder a part up, are the one sum (x << w) + h (1 - d 2^w) in
 * the part's width w, which holds both: one product, no subtraction.
 */
WIDE inline __m512i
EightDigitsWide(__m512i x)
{
	__m512i hi = _mm512_srli_epi64(_mm512_mul_epu32(x, _mm512_set1_epi64(109951163)), 40);
	__m512i lo = _mm512_sub_epi64(x, _mm512_mul_epu32(hi, _mm512_set1_epi64(10000)));
	x = _mm512_or_si512(hi, _mm512_slli_epi64(lo, 32));
	hi = _mm512_srli_epi32(_mm512_mullo_epi32(x, _mm512_set1_epi32(5243)), 19);
	x = _mm512_add_epi32(_mm512_slli_epi32(x, 16),
	    _mm512_mullo_epi32(hi, _mm512_set1_epi32(1 - (100 << 16))));
	hi = _mm512_mulhi_epu16(x, _mm512_set1_epi16(6554));
	x = _mm512_add_epi16(_mm512_slli_epi16(x, 8), _mm512_mullo_epi16(hi, _mm512_set1_epi16(1 - (10 << 8))));
	return _mm512_add_epi8(x, _mm512_set1_epi8('0'));
}

/*
 * WritePointsWide - WritePoints for eight coordinates at a time, FixedParts
 * in the lanes of AVX-512 registers and each pair of coordinates' bytes
 * in one register, compressed
 *
 * Each lane holds x = m 2^-s, s = 1075 - max(biased exponent, 1), and
 * writes it where s >= 1: a larger x (|x| >= 2^52 > 10^8, the infinities
 * and NaNs with it) is WriteFixed's, as is one whose integer part, after
 * the carry, is 10^8 or more.  The integer part is m >> s and the fraction F = m mod 2^s (the
 * shifts give 0 past 63, so F = m where s >= 64); F < 2^53 is split at
 * bit 52, and IFMA's 52-bit products give n = F 10^14 < 2^100 as H 2^52 +
 * L.  Then n >> (s - 1) < 2 10^14 is H << (53 - s) | L >> (s - 1) |
 * H >> (s - 53), each shift out of range giving 0, its last bit the half,
 * and the bits below it (of L, and of H past s = 53) make more than a
 * half: rounded to nearest, ties to even, exactly as FixedParts rounds,
 * and q = 10^14 carries into the integer part.  q splits into its first
 * eight digits and last six by q / 10^6 = (q >> 6) M >> 65, M =
 * ceil(2^65 / 15625), exact for q >> 6 < 2^41 since M 15625 - 2^65 < 2^13.
 *
 * The digits go to fixed slots of 32 bytes, two a register, "-dddddddd."
 * and fourteen digits and the tab (or the newline at a line's end);
 * vpcompressb keeps the sign where it is set and the integer part's
 * digits from its first that is not a leading zero, and the register is
 * stored whole, 64 bytes, the bytes past those kept overwritten next or
 * left within the room.  A group with a coordinate for WriteFixed is
 * written one coordinate at a time, the others from their slots.
 */
WIDE char *
WritePointsWide(const double *p, size_t n, char *out)
{
	const __m512i one = _mm512_set1_epi64(1), zero = _mm512_setzero_si512();
	const __m512i ten14 = _mm512_set1_epi64(INT64_C(100000000000000));
	const __m512i low52 = _mm512_set1_epi64((INT64_C(1) << 52) - 1);
	const __m512i bit52 = _mm512_set1_epi64(INT64_C(1) << 52);
	const __m512i ones = _mm512_set1_epi64(-1);
	size_t total = 3 * n;
	unsigned place = 0;
	for (size_t at = 0; at < total; at += 8, place = (place + 2) % 3) {
		size_t count = total - at < 8 ? total - at : 8;
		__mmask8 valid = (__mmask8)((1u << count) - 1);
		const double *x = p + at;
		__m512i bits = _mm512_maskz_loadu_epi64(valid, x);

		__m512i biased = _mm512_and_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(0x7ff));
		__m512i m = _mm512_and_si512(bits, low52);
		m = _mm512_mask_or_epi64(m, _mm512_test_epi64_mask(biased, biased), m, bit52);
		__m512i s = _mm512_sub_epi64(_mm512_set1_epi64(1075), _mm512_max_epu64(biased, one));
		__mmask8 lanes = _mm512_mask_cmplt_epu64_mask(valid, biased, _mm512_set1_epi64(1075));
		__m512i ipart = _mm512_srlv_epi64(m, s);
		__m512i f = _mm512_andnot_si512(_mm512_sllv_epi64(ones, s), m);
		__m512i f0 = _mm512_and_si512(f, low52);
		__m512i l = _mm512_madd52lo_epu64(zero, f0, ten14);
		__m512i h = _mm512_madd52hi_epu64(zero, f0, ten14);
		h = _mm512_mask_add_epi64(h, _mm512_test_epi64_mask(f, bit52), h, ten14);
		__m512i t = _mm512_sub_epi64(s, one);
		__m512i t52 = _mm512_sub_epi64(t, _mm512_set1_epi64(52));
		__m512i q2 = _mm512_or_si512(_mm512_sllv_epi64(h, _mm512_sub_epi64(zero, t52)),
		    _mm512_or_si512(_mm512_srlv_epi64(l, t), _mm512_srlv_epi64(h, t52)));
		__m512i below = _mm512_or_si512(_mm512_andnot_si512(_mm512_sllv_epi64(ones, t), l),
		    _mm512_andnot_si512(_mm512_sllv_epi64(ones, _mm512_max_epi64(t52, zero)), h));
		__m512i q = _mm512_srli_epi64(q2, 1);
		__mmask8 up = _mm512_test_epi64_mask(q2, one) &
		    (_mm512_test_epi64_mask(below, below) | _mm512_test_epi64_mask(q, one));
		q = _mm512_mask_add_epi64(q, up, q, one);
		__mmask8 carry = _mm512_cmpeq_epu64_mask(q, ten14);
		q = _mm512_mask_mov_epi64(q, carry, zero);
		ipart = _mm512_mask_add_epi64(ipart, carry, ipart, one);
		__mmask8 fast = _mm512_mask_cmplt_epu64_mask(lanes, ipart, _mm512_set1_epi64(100000000));

		__m512i qhi = _mm512_srli_epi64(_mm512_madd52hi_epu64(zero, _mm512_srli_epi64(q, 6),
		    _mm512_set1_epi64(INT64_C(2361183241434823))), 13);
		__m512i qlo = _mm512_sub_epi64(q, _mm512_mul_epu32(qhi, _mm512_set1_epi64(1000000)));
		__m512i di = EightDigitsWide(ipart), dh = EightDigitsWide(qhi), dl = EightDigitsWide(qlo);

		__m512i consts = _mm512_load_si512(kSlotShuffle.constants[place]);
		__m512i r[4];
		for (int j = 0; j < 4; j++) {
			__m512i a = _mm512_permutex2var_epi8(di,
			    _mm512_load_si512(kSlotShuffle.from[j]), dh);
			__m512i b = _mm512_permutex2var_epi8(dl,
			    _mm512_load_si512(kSlotShuffle.from2[j]), consts);
			r[j] = _mm512_mask_blend_epi8(kSlotShuffle.second, a, b);
		}

		/*
		 * The bytes each slot keeps, two slots at once in a word, a slot
		 * in each half: the sign where set; the integer part's digits
		 * (bits 1 to 8) from its first that is not a zero, the last one
		 * always; the point, the decimals and the separator.  Of nz, the
		 * digits not '0' and the last, the lowest bit of each half is
		 * nz & ~(nz - first), first being bit 1 of each (no borrow
		 * crosses a half, each having bit 8 set), and bit 9 less it sets
		 * it and every bit above it to bit 8.
		 */
		const uint64_t digits = UINT64_C(0x000001fe000001fe), last = UINT64_C(0x0000010000000100);
		const uint64_t first = UINT64_C(0x0000000200000002), past = UINT64_C(0x0000020000000200);
		const uint64_t rest = UINT64_C(0x01fffe0001fffe00), signs = UINT64_C(0x0000000100000001);
		unsigned negative = _mm512_movepi64_mask(bits);
		uint64_t keep[4];
		for (int j = 0; j < 4; j++) {
			uint64_t nz = (_mm512_cmpneq_epi8_mask(r[j], _mm512_set1_epi8('0')) & digits) | last;
			keep[j] = (past - (nz & ~(nz - first))) | rest | _pdep_u64(negative >> 2 * j, signs);
		}
		if (fast == valid) {
			for (size_t j = 0; 2 * j < count; j++) {
				uint64_t mask = 2 * j + 1 < count ? keep[j] : (uint32_t)keep[j];
				_mm512_storeu_si512(out, _mm512_maskz_compress_epi8(mask, r[j]));
				out += __builtin_popcountll(mask);
			}
			continue;
		}
		for (size_t i = 0; i < count; i++) {
			if (fast >> i & 1) {
				uint64_t mask = keep[i / 2] & (i % 2 ? ~UINT64_C(0) << kSlot : UINT32_MAX);
				_mm512_storeu_si512(out, _mm512_maskz_compress_epi8(mask, r[i / 2]));
				out += __builtin_popcountll(mask);
			} else {
				out = WriteFixed(x[i], out);
				*out++ = (at + i) % 3 < 2 ? '\t' : '\n';
			}
		}
	}
	return out;
}

} // namespace
#endif

char *
WritePoints(const double *points, size_t n, char *out)
{
#if defined(CK_FORMULA_LANES_X86) && defined(HAVE_INT128)
	cpu_path path = CpuPath();
	if (path == CPU_PATH_AVX512_WIDE)
		return WritePointsWide(points, n, out);
	if (path >= CPU_PATH_AVX2)
		return WritePointsLanes(points, n, out);
#endif
	for (size_t i = 0; i < 3 * n; i++) {
		out = WriteFixed(points[i], out);
		*out++ = i % 3 < 2 ? '\t' : '\n';
	}
	return out;
}
