/*
 * ReadArgumentsWide - a line's fields split at blanks, the line's bytes
 * classified 64 at a time and up to eight fields' digits read at once in
 * the lanes of AVX-512 registers, with the subsets for integers (BW, VL,
 * VBMI, VBMI2, CD, DQ and IFMA: CPU_PATH_AVX512_WIDE in cpu_lanes.h).  Every double,
 * count and end is the one ReadArgumentsScalar gives; what the lanes
 * leave goes to ReadField one field at a time.
 */
#include "read_fields.h"

#ifdef CK_FORMULA_READ_WIDE
#include <cstdint>

#include "lanes_x86.h"
#include "read_number.h"

#define WIDE __attribute__((target(CK_FORMULA_WIDE_INTEGERS)))

namespace parse {

namespace {

/* A line the wide reader takes: its "\n" within kWideLine bytes. */
enum { kWideLine = 256, kWideField = 32 };

/*
 * LaneDigits - the integers of eight fields at once: the mask of those it
 * takes, their integers w and their digits after the point in the lanes of
 * two registers, and the mask of the negative ones
 *
 * The fast path's numbers, an optional sign and digits with at most one
 * point among them, 1 to 19 digits (leading zeros counted, as ScanDigits
 * counts them), each field's len bytes at at[j] with kWideField bytes
 * readable there.  Two fields' 32 bytes share a register; the masks of
 * their digits, points and signs are moved, a field a dword, into three
 * registers of eight lanes, where each field is checked and measured at
 * once: its n digits (its length less a sign and a point), the place of
 * its point, its digits after it.  From those, byte by byte, a field's n
 * digits are gathered by one permutation into the last n bytes of its
 * half, zeros before them, and summed in lanes: pairs by 10 a + b, pairs
 * of pairs by 100, quads by 10^4, which gives four groups of eight
 * digits, of which the last three hold the number.  Those groups of all
 * eight fields are then gathered into lanes by three permutations, and
 * w = g1 10^16 + g2 10^8 + g3 (below 10^19 < 2^64) made in each.  With q
 * minus the digits after the point, EiselLemire rounds w 10^q as
 * ReadDecimal does, so each double is the one that path, and strtod,
 * gives.  Anything else (an exponent, more digits, a second point, a field
 * too long, "0x", "inf") is left to ReadField: an exponent read here cost
 * more in the common fields than it saved in the few.  A field in no
 * register's reach (at[j] null, len[j] 0) is a lane of zeros, left out of
 * the mask.
 */
WIDE inline __mmask8
LaneDigits(const char *const at[8], const unsigned len[8], __m512i *w, __m512i *after,
    __mmask8 *minus)
{
	const __m512i iota = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50,
	    49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
	    27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
	    3, 2, 1, 0);
	const __m512i halves = _mm512_and_si512(iota, _mm512_set1_epi8(31));
	const __m512i zero = _mm512_set1_epi8('0'), ten = _mm512_set1_epi8(10);
	const __m512i point = _mm512_set1_epi8('.');
	static const char kNone[kWideField] = {0};
	__m512i d[4];
	uint64_t digits[4], points[4], signs[4];
	for (int p = 0; p < 4; p++) {
		const char *f0 = at[2 * p] ? at[2 * p] : kNone, *f1 = at[2 * p + 1] ? at[2 * p + 1] : kNone;
		__m512i b = _mm512_inserti64x4(_mm512_castsi256_si512(
		    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f0))),
		    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f1)), 1);
		d[p] = _mm512_sub_epi8(b, zero);
		digits[p] = _mm512_cmplt_epu8_mask(d[p], ten);
		points[p] = _mm512_cmpeq_epi8_mask(b, point);
		/* a sign in a field's first byte: bit 0 for either, bit 1 for '-' */
		const __mmask64 first = UINT64_C(0x0000000100000001);
		__mmask64 less = _mm512_mask_cmpeq_epi8_mask(first, b, _mm512_set1_epi8('-'));
		__mmask64 more = _mm512_mask_cmpeq_epi8_mask(first, b, _mm512_set1_epi8('+'));
		signs[p] = (uint64_t)(less | more) | (uint64_t)less << 1;
	}
	/* field j in dword j */
	const __m256i one = _mm256_set1_epi32(1), all = _mm256_set1_epi32(-1);
	__m256i dg = _mm256_set_epi64x((long long)digits[3], (long long)digits[2],
	    (long long)digits[1], (long long)digits[0]);
	__m256i pt = _mm256_set_epi64x((long long)points[3], (long long)points[2],
	    (long long)points[1], (long long)points[0]);
	__m256i sg = _mm256_set_epi64x((long long)signs[3], (long long)signs[2],
	    (long long)signs[1], (long long)signs[0]);
	__m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(len));
	/* the field's bytes: all but the lowest l bits clear (none for l = 32) */
	__m256i in = _mm256_andnot_si256(_mm256_sllv_epi32(all, l), all);
	__m256i mine = _mm256_and_si256(pt, in);
	__m256i sign = _mm256_and_si256(sg, one);
	__mmask8 dotted = _mm256_test_epi32_mask(mine, mine);
	__m256i n = _mm256_mask_sub_epi32(_mm256_sub_epi32(l, sign), dotted,
	    _mm256_sub_epi32(l, sign), one);
	/* past the sign nothing but digits and points, of which one at most */
	__m256i other = _mm256_srlv_epi32(_mm256_andnot_si256(_mm256_or_si256(dg, pt), in), sign);
	__mmask8 ok = _mm256_testn_epi32_mask(other, other) &
	    _mm256_testn_epi32_mask(mine, _mm256_sub_epi32(mine, one)) &
	    _mm256_cmplt_epu32_mask(_mm256_sub_epi32(n, one), _mm256_set1_epi32(19));
	/* digits before the point: its place less the sign, or all of them */
	__m256i whole = _mm256_mask_sub_epi32(n, dotted,
	    _mm256_sub_epi32(_mm256_set1_epi32(31), _mm256_lzcnt_epi32(mine)), sign);
	__m256i k = _mm256_maskz_sub_epi32(ok, n, whole);
	/*
	 * Per field, in its dword's bytes: the shift from a byte of its half to
	 * the digit it takes (sign + n - 32), the first byte past the point
	 * (whole + 32 - n), and the first byte with a digit (32 - n, or 32,
	 * none, for a field not taken).
	 */
	const __m256i thirty2 = _mm256_set1_epi32(32);
	__m256i start = _mm256_mask_sub_epi32(thirty2, ok, thirty2, n);
	__m256i ctl = _mm256_or_si256(_mm256_or_si256(
	    _mm256_and_si256(_mm256_sub_epi32(sign, start), _mm256_set1_epi32(0xff)),
	    _mm256_slli_epi32(_mm256_add_epi32(whole, start), 8)), _mm256_slli_epi32(start, 16));
	const __m512i c = _mm512_castsi256_si512(ctl);
	/* byte i of register p: the dword of field 2p + i / 32 */
	const __m512i which = _mm512_srli_epi16(_mm512_and_si512(iota, _mm512_set1_epi8(32)), 3);
	__m512i g[4];
	for (int p = 0; p < 4; p++) {
		__m512i at_p = _mm512_add_epi8(which, _mm512_set1_epi8((char)(8 * p)));
		__m512i shift = _mm512_permutexvar_epi8(at_p, c);
		__m512i past = _mm512_permutexvar_epi8(_mm512_add_epi8(at_p, _mm512_set1_epi8(1)), c);
		__m512i from = _mm512_add_epi8(iota, shift);
		__mmask64 on = _mm512_cmpge_epu8_mask(halves, past);
		from = _mm512_mask_sub_epi8(from, on, from, _mm512_set1_epi8(-1));
		__mmask64 used = _mm512_cmpge_epu8_mask(halves,
		    _mm512_permutexvar_epi8(_mm512_add_epi8(at_p, _mm512_set1_epi8(2)), c));
		__m512i x = _mm512_maskz_permutexvar_epi8(used, from, d[p]);
		x = _mm512_maddubs_epi16(x, _mm512_set1_epi16(0x010a));	  /* 10 a + b */
		x = _mm512_madd_epi16(x, _mm512_set1_epi32(0x00010064));  /* 100 a + b */
		x = _mm512_packus_epi32(x, x);
		g[p] = _mm512_madd_epi16(x, _mm512_set1_epi32(0x00012710));  /* 10^4 a + b */
	}
	/*
	 * A register's first field has its last three groups in dwords 1, 4
	 * and 5, its second in 9, 12 and 13: first those of four fields side by
	 * side, then each group of all eight in the low halves of the lanes.
	 */
	const __m512i four = _mm512_setr_epi32(1, 9, 17, 25, 4, 12, 20, 28, 5, 13, 21, 29, 0, 0, 0, 0);
	__m512i r0 = _mm512_permutex2var_epi32(g[0], four, g[1]);
	__m512i r1 = _mm512_permutex2var_epi32(g[2], four, g[3]);
	const __mmask16 low = 0x5555;
	__m512i g1 = _mm512_maskz_permutex2var_epi32(low, r0,
	    _mm512_setr_epi32(0, 0, 1, 0, 2, 0, 3, 0, 16, 0, 17, 0, 18, 0, 19, 0), r1);
	__m512i g2 = _mm512_maskz_permutex2var_epi32(low, r0,
	    _mm512_setr_epi32(4, 0, 5, 0, 6, 0, 7, 0, 20, 0, 21, 0, 22, 0, 23, 0), r1);
	__m512i g3 = _mm512_maskz_permutex2var_epi32(low, r0,
	    _mm512_setr_epi32(8, 0, 9, 0, 10, 0, 11, 0, 24, 0, 25, 0, 26, 0, 27, 0), r1);
	*w = _mm512_add_epi64(_mm512_add_epi64(
	    _mm512_mullo_epi64(g1, _mm512_set1_epi64(INT64_C(10000000000000000))),
	    _mm512_mul_epu32(g2, _mm512_set1_epi64(100000000))), g3);
	*after = _mm512_cvtepu32_epi64(k);
	*minus = _mm256_test_epi32_mask(sg, _mm256_set1_epi32(2));
	return ok;
}

/*
 * The high halves of 5^-k for k = 0 to 19, and 5^0 to fill a register,
 * for RoundLanes: copied from the table (read_number.cpp) at start-up.
 */
alignas(64) const uint64_t kFifths[24] = {
#define FIFTH(k) kPow5[-(k) - POW5_LOW][0]
	FIFTH(0), FIFTH(1), FIFTH(2), FIFTH(3), FIFTH(4), FIFTH(5), FIFTH(6), FIFTH(7), FIFTH(8),
	FIFTH(9), FIFTH(10), FIFTH(11), FIFTH(12), FIFTH(13), FIFTH(14), FIFTH(15), FIFTH(16),
	FIFTH(17), FIFTH(18), FIFTH(19), FIFTH(0), FIFTH(0), FIFTH(0), FIFTH(0)
#undef FIFTH
};

/*
 * RoundLanes - EiselLemire of eight fields at once, in the lanes of an
 * AVX-512 register
 *
 * Lane j has w (not 0) times 10^-k with k <= 19 in x and k, its sign in
 * minus; the high half t of 5^-k comes from kFifths.  The 64 x 64-bit
 * product of w, shifted to bit 63, and t is made exactly from 52-bit
 * limbs by IFMA (w = a1 2^52 + a0, t = b1 2^52 + b0; the partial
 * products' halves summed per limb, the carries moved up), and then every
 * step of EiselLemire is done in each lane as written there, but the
 * test of the exponent, which these numbers cannot fail.  The lanes
 * where EiselLemire would look at the low half of 5^-k, or return false,
 * are left out of the mask returned, and their callers read them one by
 * one; the others' doubles are in *v, the same bits.
 */

WIDE inline __mmask8
RoundLanes(__m512i x, __m512i k, __mmask8 minus, __m512d *v)
{
	const __m512i m52 = _mm512_set1_epi64((INT64_C(1) << 52) - 1), zero = _mm512_setzero_si512();
	__m512i lz = _mm512_lzcnt_epi64(x);
	x = _mm512_sllv_epi64(x, lz);
	/* 5^-k from the table's three registers */
	__m512i y = _mm512_mask_permutexvar_epi64(
	    _mm512_permutex2var_epi64(_mm512_load_si512(kFifths), k, _mm512_load_si512(kFifths + 8)),
	    _mm512_cmpge_epu64_mask(k, _mm512_set1_epi64(16)), k, _mm512_load_si512(kFifths + 16));
	__m512i a0 = _mm512_and_si512(x, m52), a1 = _mm512_srli_epi64(x, 52);
	__m512i b0 = _mm512_and_si512(y, m52), b1 = _mm512_srli_epi64(y, 52);
	/* limbs of 52 bits: l0 + l1 2^52 + l2 2^104 (a1 b1 < 2^24 has no high part) */
	__m512i l0 = _mm512_madd52lo_epu64(zero, a0, b0);
	__m512i l1 = _mm512_madd52hi_epu64(_mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, a1, b0),
	    a0, b1), a0, b0);
	__m512i l2 = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(_mm512_madd52lo_epu64(zero, a1, b1),
	    a1, b0), a0, b1);
	l2 = _mm512_add_epi64(l2, _mm512_srli_epi64(l1, 52));
	l1 = _mm512_and_si512(l1, m52);
	__m512i hi = _mm512_or_si512(_mm512_slli_epi64(l2, 40), _mm512_srli_epi64(l1, 12));
	__m512i lo = _mm512_or_si512(_mm512_slli_epi64(l1, 52), l0);
	/* floor(-k log2 10) + 63 + 1023, as EiselLemire forms it */
	__m512i base = _mm512_add_epi64(_mm512_srai_epi64(_mm512_mullo_epi64(_mm512_sub_epi64(zero, k),
	    _mm512_set1_epi64(217706)), 16), _mm512_set1_epi64(63 + 1023));

	const __m512i nine = _mm512_set1_epi64(0x1ff), one = _mm512_set1_epi64(1);
	__mmask8 fall = _mm512_cmpeq_epi64_mask(_mm512_and_si512(hi, nine), nine);
	__m512i upper = _mm512_srli_epi64(hi, 63);
	__m512i shift = _mm512_add_epi64(upper, _mm512_set1_epi64(9));
	__m512i m = _mm512_srlv_epi64(hi, shift);
	/*
	 * EiselLemire's test of e against 0 and 0x7fe is not made: here
	 * 1 <= w < 10^19 and 0 <= k <= 19, so floor(-k log2 10) >= -64,
	 * 0 <= lz <= 63 and e lies in [-64 + 63 - 63 + 1023, 63 + 1 + 1023],
	 * [959, 1087]: no subnormal and no overflow, even after the carry
	 * below.
	 */
	__m512i e = _mm512_sub_epi64(_mm512_add_epi64(base, upper), lz);
	/* perhaps an exact half below an even last bit */
	fall |= _mm512_cmple_epu64_mask(lo, one) &
	    _mm512_cmpeq_epi64_mask(_mm512_and_si512(m, _mm512_set1_epi64(3)), one) &
	    _mm512_cmpeq_epi64_mask(_mm512_sllv_epi64(m, shift), hi);
	m = _mm512_srli_epi64(_mm512_add_epi64(m, _mm512_and_si512(m, one)), 1);
	/* rounded up to 2^53: one binade up, and the 52 bits kept are 0 either way */
	e = _mm512_add_epi64(e, _mm512_srli_epi64(m, 53));
	__m512i bits = _mm512_or_si512(_mm512_slli_epi64(e, 52), _mm512_and_si512(m, m52));
	bits = _mm512_mask_or_epi64(bits, minus, bits, _mm512_set1_epi64(INT64_MIN));
	*v = _mm512_castsi512_pd(bits);
	return (__mmask8)~fall;
}

/*
 * A line between the two halves of the wide reader: where it starts, its
 * end, its count of fields, the offsets of its first nine, and the eight
 * lanes of digits that LaneDigits leaves to be rounded.
 */
struct Pending {
	__m512i w, k;
	const char *s;
	unsigned len, starts;
	size_t n;
	__mmask8 ready, minus;
	unsigned char from[16];
};

/* The fields of each lane, read strictly or not (loose given). */
const unsigned char kLaneField[2][8] = {{0, 1, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}};

/*
 * Digits - the first half of the wide reader, the line at s split and its
 * digits read in lanes (false, and nothing done, for a line it does not
 * take)
 *
 * Found one field after another, each field's start waits on the search
 * through the one before it, and that chain of loads and compares, not
 * the digits, bounds the scalar reader.  Here the blank bytes of the
 * whole line (each "\n" too, and every byte after the first) are one mask
 * first; a field starts at a byte that is not blank after one that is, and
 * ends at the next blank, so the first nine fields' bounds come from the
 * mask's bits, each field read on its own, in parallel in the core.  A
 * line whose "\n" is not within kWideLine bytes, or that ends too near
 * end for the loads, is not taken.
 */
WIDE inline bool
Digits(const char *s, const char *end, bool strict, Pending *l)
{
	if (end - s < kWideLine + kWideField)
		return false;
	const __m512i eol = _mm512_set1_epi8('\n'), space = _mm512_set1_epi8(' ');
	const __m512i tab = _mm512_set1_epi8('\t'), four = _mm512_set1_epi8('\r' - '\t');
	const __m512i iota = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50,
	    49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
	    27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
	    3, 2, 1, 0);
	/*
	 * Starts and ends of fields, a byte each (the line is shorter than 256
	 * bytes), in order: each block's offsets compressed and set after the
	 * blocks' before it, of which 16 at most are kept; and the count.
	 */
	__m512i from8 = _mm512_setzero_si512(), to8 = _mm512_setzero_si512();
	unsigned len = 0, starts = 0, ends = 0;
	size_t n = 0;
	uint64_t before = 1;	/* the line starts after a blank */
	for (int i = 0;; i++) {
		if (i == kWideLine / 64)
			return false;
		__m512i b = _mm512_loadu_si512(s + 64 * i);
		/* space, and \t to \r, "\n" among them */
		uint64_t blank = _mm512_cmpeq_epi8_mask(b, space) |
		    _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, tab), four);
		uint64_t stop = _mm512_cmpeq_epi8_mask(b, eol);
		if (stop != 0) {
			unsigned at = (unsigned)_tzcnt_u64(stop);
			len = 64 * i + at;
			blank |= ~UINT64_C(0) << at;
		}
		uint64_t prev = blank << 1 | before;
		before = blank >> 63;
		uint64_t opens = ~blank & prev, closes = blank & ~prev;
		const __m512i offset = _mm512_add_epi8(iota, _mm512_set1_epi8((char)(64 * i)));
		from8 = _mm512_mask_permutexvar_epi8(from8, ~UINT64_C(0) << starts,
		    _mm512_sub_epi8(iota, _mm512_set1_epi8((char)starts)),
		    _mm512_maskz_compress_epi8(opens, offset));
		to8 = _mm512_mask_permutexvar_epi8(to8, ~UINT64_C(0) << ends,
		    _mm512_sub_epi8(iota, _mm512_set1_epi8((char)ends)),
		    _mm512_maskz_compress_epi8(closes, offset));
		unsigned c = (unsigned)_mm_popcnt_u64(opens);
		n += c;
		starts = starts + c < 16 ? starts + c : 16;
		ends += (unsigned)_mm_popcnt_u64(closes);
		ends = ends < 16 ? ends : 16;
		if (stop != 0)
			break;
	}
	starts = starts < 9 ? starts : 9;

	/*
	 * Eight fields in lanes: those that take part, or, read strictly,
	 * the first eight (the third only to see that it is a number), the
	 * ninth then by ReadField.  A lane's field is in reach where there
	 * is one and it is no longer than kWideField.
	 */
	const unsigned char *field = kLaneField[strict];
	const __m128i pick = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(field));
	const __m128i lf = _mm512_castsi512_si128(_mm512_permutexvar_epi8(
	    _mm512_castsi128_si512(pick), from8));
	const __m128i lengths = _mm_sub_epi8(_mm512_castsi512_si128(_mm512_permutexvar_epi8(
	    _mm512_castsi128_si512(pick), to8)), lf);
	__mmask16 near = _mm_cmplt_epu8_mask(pick, _mm_set1_epi8((char)starts)) &
	    _mm_cmple_epu8_mask(lengths, _mm_set1_epi8(kWideField));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(l->from), _mm512_castsi512_si128(from8));
	const char *at[8];
	for (unsigned j = 0; j < 8; j++)
		at[j] = near >> j & 1 ? s + l->from[field[j]] : nullptr;
	alignas(32) unsigned len8[8];
	_mm256_store_si256(reinterpret_cast<__m256i *>(len8),
	    _mm256_maskz_cvtepu8_epi32((__mmask8)near, lengths));
	l->s = s;
	l->len = len;
	l->n = n;
	l->starts = starts;
	l->ready = LaneDigits(at, len8, &l->w, &l->k, &l->minus);
	return true;
}

/*
 * Round - the second half of the wide reader: the lanes of a line that
 * Digits has read rounded into arg, and those it or RoundLanes leave
 * read one by one, in order, so that the first loose one is found; its
 * count of fields in *fields, the first loose one in *loose where given,
 * and its end returned.
 */
WIDE inline const char *
Round(const Pending &l, const char *end, double arg[9], size_t *fields, size_t *loose)
{
	const unsigned char *field = kLaneField[loose != nullptr];
	const char *s = l.s;
	__m512i w = l.w, k = l.k;
	__mmask8 minus = l.minus, ready = l.ready;
	__mmask8 zeros = ready & _mm512_cmpeq_epi64_mask(w, _mm512_setzero_si512());
	ready &= (__mmask8)~zeros;
	/* a harmless lane where there is no such field, or it is left or 0 */
	__m512i x = _mm512_mask_mov_epi64(w, (__mmask8)~ready, _mm512_set1_epi64(1));
	__m512d v;
	__mmask8 done = ready & RoundLanes(x, k, minus, &v);
	/* the zeros, with their signs */
	v = _mm512_mask_mov_pd(v, zeros, _mm512_castsi512_pd(_mm512_maskz_set1_epi64(minus,
	    INT64_MIN)));
	done |= zeros;
	/* Lane j to arg[j] and, for the fields after the third, arg[j + 1]. */
	unsigned have = _bzhi_u32(0x1ff, l.starts);	/* the fields there are */
	__mmask8 present = (__mmask8)(loose != nullptr ? have : (have & 3) | (have >> 1 & 0xfc));
	done &= present;
	if (loose == nullptr) {
		_mm512_mask_storeu_pd(arg, done & 0x03, v);
		_mm512_mask_storeu_pd(arg + 1, done & 0xfc, v);
	} else {
		_mm512_mask_storeu_pd(arg, done & 0xfb, v);
	}
	size_t first = 0;
	unsigned rest = present & ~done;
	alignas(64) uint64_t wl[8], kl[8];
	if (rest != 0) {
		_mm512_store_si512(wl, w);
		_mm512_store_si512(kl, k);
	}
	for (; rest != 0; rest &= rest - 1) {
		unsigned j = (unsigned)__builtin_ctz(rest);
		size_t i = field[j];
		double third, *y = i != 2 ? &arg[i] : &third;
		if (ready >> j & 1 && EiselLemire(wl[j], -(int)kl[j], minus >> j & 1, y))
			continue;
		bool whole = true;
		ReadField(s + l.from[i], end, y, loose != nullptr ? &whole : nullptr);
		if (!whole && first == 0)
			first = i + 1;
	}
	if (loose != nullptr && l.starts == 9) {
		bool whole = true;
		ReadField(s + l.from[8], end, &arg[8], &whole);
		if (!whole && first == 0)
			first = 9;
	}
	*fields = l.n;
	if (loose != nullptr)
		*loose = l.n == 9 ? first : 0;
	return s + l.len;
}

} // namespace

/* ReadArguments with the line's bytes classified 64 at a time (Digits, Round). */
WIDE const char *
ReadArgumentsWide(const char *s, const char *end, double arg[9], size_t *fields, size_t *loose)
{
	Pending l;
	if (!Digits(s, end, loose != nullptr, &l))
		return ReadArgumentsScalar(s, end, arg, fields, loose);
	return Round(l, end, arg, fields, loose);
}

/*
 * ReadLinesWide - ReadLines on the wide path: up to kLines lines' digits
 * read first, then all rounded
 *
 * One line's fields, read and rounded, make a chain of dependent steps
 * (the bounds, the loads of the fields, the sums of their digits, the
 * products of the rounding) longer than the core can overlap with the
 * next line's; with the lines' digits all read first, each line's
 * rounding waits on nothing but its own row of lanes, and the roundings
 * of the lines run side by side.  A line that Digits does not take is
 * read by ReadArgumentsScalar where it stands, and a line without nine
 * fields is only counted: ReadLines reads the fields of no other.
 */
WIDE size_t
ReadLinesWide(const char *s, const char *end, size_t max, double *rows, size_t fields[],
    size_t loose[], const char **stop)
{
	enum { kLines = 64 };
	Pending pending[kLines];
	double *row[kLines];
	size_t line[kLines];
	size_t taken = 0, turned = 0, lines = 0;
	bool strict = loose != nullptr;
	for (; lines < max && s < end; lines++) {
		const char *e;
		double *arg = rows + 9 * turned;
		arg[2] = 0;
		if (taken < kLines && Digits(s, end, strict, &pending[taken])) {
			Pending &l = pending[taken];
			fields[lines] = l.n;
			if (strict)
				loose[lines] = 0;
			e = s + l.len;
			if (l.n == 9) {
				line[taken] = lines;
				row[taken++] = arg;
				turned++;
			}
		} else {
			e = ReadArgumentsScalar(s, end, arg, &fields[lines], strict ? &loose[lines] : nullptr);
			turned += fields[lines] == 9;
		}
		s = e < end ? e + 1 : end;
	}
	for (size_t t = 0; t < taken; t++) {
		size_t n;
		Round(pending[t], end, row[t], &n, strict ? &loose[line[t]] : nullptr);
	}
	*stop = s;
	return lines;
}

} // namespace parse

#endif /* CK_FORMULA_READ_WIDE */
