/*
 * The common decimal form of a field, read 32 bytes at a time.
 *
 * Nearly every field ck_formula_batch reads is a sign, up to 19 digits
 * and a point among them.  Here, with AVX-512 (BW and VL for the byte
 * masks and the masked load, VBMI for the permutation across the whole
 * register), the field's first 32 bytes are loaded at once, masked at the
 * buffer's end; its digits and its point are found by one comparison
 * each, and the digits, moved by one permutation to the end of the
 * register without the point, are combined by three multiply-adds into
 * groups of eight.  What remains (the rounding to a double) is the scalar
 * reader's, and so is every form this does not take; the function is
 * compiled for AVX-512 alone and called only where the processor has it.
 */
#include "parse_wide.h"

#include <stddef.h>

#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define WIDE_X86 1
#include <immintrin.h>
#endif

#ifdef WIDE_X86

#define WIDE_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2"

bool
HaveWideReader()
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
	    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
	    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

/*
 * ReadWideDecimal - a sign, digits and a point, by one register
 *
 * Method: the bytes [s, min(end, s + 32)) are loaded under a mask, which
 * reads no byte past end and gives 0 (no digit) for each lane beyond it.
 * D, the mask of the digits, and the sign at s[0] give the integer
 * digits' count a as the trailing ones of D past the sign; a point after
 * them is followed by f more digits, the trailing ones of D past the
 * point.  The n = a + f digits (n <= 19, so the number ends within 21
 * bytes) are permuted to lanes 32 - n to 31, the point's lane stepped
 * over (lane j takes byte sign + j - (32 - n), plus one from the first
 * fraction digit on), lanes below 32 - n zeroed.  Then, each lane a digit
 * value:
 *	maddubs by (10, 1): pairs, each <= 99, in 16 bits;
 *	madd by (100, 1): quads, each <= 9999, in 32 bits;
 *	packus to 16 bits (a quad fits), madd by (10000, 1): octets, each
 *	    <= 99999999 < 2^31, in 32 bits.
 * Lanes 8 to 31 are three octets g1 g2 g3, g1 < 1000 since n <= 19, and
 * w = (g1 10^8 + g2) 10^8 + g3 < 10^19 < 2^64, exactly the integer the
 * scalar reader accumulates; q = -f.  A number followed by "e" (perhaps
 * an exponent) or "x" (perhaps "0x", hexadecimal) is left to the scalar
 * reader, which knows those forms; any other byte ends the number for
 * strtod as for it.
 */
__attribute__((target(WIDE_TARGET))) bool
ReadWideDecimal(const char *s, const char *end, WideDecimal *d)
{
	size_t left = (size_t)(end - s);
	if (left == 0)
		return false;
	unsigned len = left < 32 ? (unsigned)left : 32;
	__m256i zero = _mm256_set1_epi8('0');
	__m256i v = _mm256_sub_epi8(_mm256_maskz_loadu_epi8(_bzhi_u32(~0u, len), s), zero);
	/* Digits: bytes whose value less '0' is at most 9, unsigned. */
	uint64_t digit = _mm256_cmple_epu8_mask(v, _mm256_set1_epi8(9));
	unsigned sign = s[0] == '-' || s[0] == '+';
	/* Lanes past 31 read as no digit: the complement's bits 32 to 63 set. */
	unsigned a = (unsigned)_tzcnt_u64(~(digit >> sign));
	unsigned stop = sign + a, f = 0;
	bool point = stop < len && s[stop] == '.';
	if (point) {
		f = (unsigned)_tzcnt_u64(~(digit >> (stop + 1)));
		stop += 1 + f;
	}
	unsigned n = a + f;
	if (n == 0 || n > 19)
		return false;
	if (stop < len && ((s[stop] | 0x20) == 'e' || (s[stop] | 0x20) == 'x'))
		return false;

	const __m256i iota = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
	    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
	unsigned low = 32 - n;	/* the lane of the first digit */
	__m256i from = _mm256_add_epi8(iota, _mm256_set1_epi8((char)(sign - low)));
	__mmask32 after = point ? _mm256_cmpge_epu8_mask(iota, _mm256_set1_epi8((char)(low + a))) : 0;
	from = _mm256_mask_add_epi8(from, after, from, _mm256_set1_epi8(1));
	__m256i digits = _mm256_maskz_permutexvar_epi8(~0u << low, from, v);

	__m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010a));
	__m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
	__m256i octets = _mm256_madd_epi16(_mm256_packus_epi32(quads, quads),
	    _mm256_set1_epi32(0x00012710));
	__m128i lo = _mm256_castsi256_si128(octets), hi = _mm256_extracti128_si256(octets, 1);
	uint64_t g1 = (uint32_t)_mm_extract_epi32(lo, 1);
	uint64_t g2 = (uint32_t)_mm_cvtsi128_si32(hi);
	uint64_t g3 = (uint32_t)_mm_extract_epi32(hi, 1);

	d->end = s + stop;
	d->w = (g1 * 100000000 + g2) * 100000000 + g3;
	d->q = -(int)f;
	d->negative = s[0] == '-';
	return true;
}

#else

bool
HaveWideReader()
{
	return false;
}

bool
ReadWideDecimal(const char *, const char *, WideDecimal *)
{
	return false;
}

#endif
