/*
 * Fields read exactly as ck_formula reads its arguments, fast.
 *
 * ck_formula reads each argument with atof; doing the same per field of a
 * line costs more than the rotation itself.  Here the common forms take a
 * fast path (decimal digits eight at a time, Eisel-Lemire rounding), and
 * whatever it does not cover goes to from_chars, which rounds correctly,
 * or to the very strtod ck_formula uses, so every double is the same.  A
 * line's fields are found as they are read, split at runs of blanks or,
 * for ck_formula_batch -d, at each delimiter.
 */
#include "parse.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "cpu_lanes.h"
#include "int128.h"

#ifdef CK_FORMULA_LANES_X86
#include <immintrin.h>
#endif

namespace {

#ifdef HAVE_INT128
#include "pow5_table.h"
#endif

/* The bytes that separate fields: space, \t, \v, \f and \r. */
inline bool
IsBlank(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n');
}

/* The bytes that end a field: those, and the "\n" that ends its line. */
inline bool
EndsField(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

/*
 * ReadHardDecimal - a decimal that the fast path leaves, correctly rounded
 *
 * The second path of ReadNumber, behind ReadDecimal: the end of the number
 * read at s, or null where strtod itself must read it.  A decimal number,
 * an optional sign and then a digit or a point, goes to std::from_chars, which rounds
 * correctly (Eisel-Lemire, with big-integer arithmetic behind it for the
 * hard cases and any number of digits) and so gives the double strtod
 * gives.  from_chars reads "0x1p3" as 0 and gives no value on overflow or
 * underflow: those go to strtod, and on 32-bit x86 every field that comes
 * here does.
 */
const char *
ReadHardDecimal(const char *s, const char *end, double *v)
{
#if defined(__i386__)
	/*
	 * libstdc++ for 32-bit x86 is itself built for x87, where from_chars's
	 * short path (digits times a power of ten, one rounding in double)
	 * rounds twice and can miss by an ulp: "3.75409328e+30" does.  strtod
	 * is exact there.
	 */
	(void)s, (void)end, (void)v;
	return nullptr;
#else
	const char *p = s + (s < end && (*s == '-' || *s == '+'));
	if (p == end || !((*p >= '0' && *p <= '9') || *p == '.') ||
	    (p + 1 < end && p[0] == '0' && (p[1] | 0x20) == 'x'))
		return nullptr;
	/* A plus changes nothing; from_chars takes only a minus. */
	std::from_chars_result r = std::from_chars(*s == '+' ? p : s, end, *v);
	return r.ec == std::errc() ? r.ptr : nullptr;
#endif
}

#ifndef HAVE_INT128
/* The powers of ten that are doubles exactly. */
const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
#endif

/*
 * EiselLemire - the double nearest w 10^q, rounding ties to even
 *
 * For w under 2^64, not 0, and q within the table: w, its leading bit
 * shifted to bit 63, times the 128-bit 5^q of the table (its high half
 * first; the low half only where the high product's last bits leave the
 * rounding in doubt) gives w 5^q to 64 good bits, and 2^q moves only the
 * exponent.  Of those bits, 54 are kept: 53 and the one that rounds.
 * Where the truncated product could still carry into the kept bits, or
 * the kept bits end in an exact half that needs the bits below to settle
 * it, or the result is subnormal or in the last binade or beyond, false
 * is returned and the caller reads the number by a slower exact path.
 * Otherwise the result is the correctly rounded double (Lemire, "Number
 * Parsing at a Gigabyte per Second", 2021, with the table that
 * tools/make_pow5_table.py makes).
 */
#ifdef HAVE_INT128
#if defined(__GNUC__)
__attribute__((always_inline))	/* into both line readers */
#endif
inline bool
EiselLemire(uint64_t w, int q, bool negative, double *v)
{
	if (q < POW5_LOW || q > POW5_HIGH)
		return false;
	const uint64_t *t = kPow5[q - POW5_LOW];
	int lz = __builtin_clzll(w);
	w <<= lz;
	U128 first = (U128)w * t[0];
	uint64_t hi = (uint64_t)(first >> 64), lo = (uint64_t)first;
	if ((hi & 0x1ff) == 0x1ff) {
		/* The 9 bits below the 54 kept are all ones: add the low half. */
		uint64_t more = (uint64_t)(((U128)w * t[1]) >> 64);
		lo += more;
		hi += lo < more;
		if ((hi & 0x1ff) == 0x1ff && lo == UINT64_MAX)
			return false;	/* a carry from further down could still come */
	}
	int upper = (int)(hi >> 63);
	int shift = upper + 9;
	uint64_t m = hi >> shift;	/* 54 bits */
	/* floor(q log2 10) + 63 for |q| <= 342; 217706 / 2^16 is log2 10. */
	int e = (int)(((int64_t)q * 217706) >> 16) + 63 + upper - lz + 1023;
	if (e <= 0 || e >= 0x7fe)
		return false;
	if (lo <= 1 && (m & 3) == 1 && (m << shift) == hi)
		return false;	/* perhaps an exact half below an even last bit */
	m = (m + (m & 1)) >> 1;
	if (m >> 53) {
		m >>= 1;
		e++;
	}
	uint64_t bits = (uint64_t)negative << 63 | (uint64_t)e << 52 | (m & ((UINT64_C(1) << 52) - 1));
	memcpy(v, &bits, sizeof *v);
	return true;
}
#endif

inline bool
IsDigit(char c)
{
	return (unsigned char)(c - '0') < 10;
}

/* 10^k for k <= 8, to append k digits to an integer. */
const uint32_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

/* Eight bytes at p, the first in the low byte, whatever the byte order. */
inline uint64_t
LoadEight(const char *p)
{
	uint64_t v;
	memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	v = __builtin_bswap64(v);
#endif
	return v;
}

/*
 * The value of eight ASCII digits, the first (most significant) in the low
 * byte: each pair of bytes, then of pairs, then of quads, combined by one
 * multiplication each, with no carry between the lanes.
 */
inline uint32_t
EightDigits(uint64_t v)
{
	v -= UINT64_C(0x3030303030303030);
	v = v * 10 + (v >> 8);
	v = ((v & UINT64_C(0x000000ff000000ff)) * UINT64_C(0x000f424000000064) +
	    ((v >> 16) & UINT64_C(0x000000ff000000ff)) * UINT64_C(0x0000271000000001)) >> 32;
	return (uint32_t)v;
}

/*
 * The digits at p, appended to *w and counted in *n; returns their end.
 * Eight bytes at a time where eight are left before end: the first byte
 * that is no digit found with one mask (a byte b is a digit when b ^ '0'
 * is at most 9, so when neither it nor it + 0x76 has the top bit set; a
 * carry out of a byte above 0x89 spoils only bytes after it), the digits
 * before it shifted to the top and led by '0's.  Once *n would pass 19,
 * *w no longer holds the value and *n says so.
 */
inline const char *
ScanDigits(const char *p, const char *end, uint64_t *w, size_t *n)
{
	while (end - p >= 8) {
		uint64_t v = LoadEight(p), x = v ^ UINT64_C(0x3030303030303030);
		uint64_t stop = ((x + UINT64_C(0x7676767676767676)) | x) & UINT64_C(0x8080808080808080);
		int k = stop == 0 ? 8 : __builtin_ctzll(stop) >> 3;
		if (k == 0)
			return p;
		if (*n + k > 19) {
			*n = 20;
			return p;
		}
		if (k < 8)
			v = v << (64 - 8 * k) | UINT64_C(0x3030303030303030) >> 8 * k;
		*w = *w * kTens[k] + EightDigits(v);
		*n += k;
		p += k;
		if (k < 8)
			return p;
	}
	for (; p < end && IsDigit(*p); p++, ++*n)
		*w = *w * 10 + (uint64_t)(*p - '0');
	return p;
}

/*
 * ReadDecimal - the fast path of ReadNumber: the end of the number read at
 * s, or null where another path must read it
 *
 * An optional sign, digits with perhaps one point among them and perhaps
 * an exponent, read in one pass as strtod reads them: w, the digits as one
 * integer, and q, the power of ten it is scaled by.  "e" without digits
 * after it (and a sign) is no exponent, and the number ends before it.
 * Then EiselLemire always, whose few branches are taken alike for most
 * numbers; without 128-bit integers, Clinger's fast path instead: where
 * w <= 2^53 and |q| <= 22 both are doubles exactly, and one product or
 * quotient rounds once, correctly.  More than 19 digits, a hexadecimal
 * "0x", no digits at all, an exponent of six digits and what the methods
 * leave go to ReadHardDecimal and strtod.
 */
#if defined(__GNUC__)
__attribute__((always_inline))	/* into the loop over a line's fields */
#endif
inline const char *
ReadDecimal(const char *s, const char *end, double *v)
{
	const char *p = s;
	bool negative = p < end && *p == '-';
	p += p < end && (*p == '-' || *p == '+');
	uint64_t w = 0;
	size_t n = 0;
	p = ScanDigits(p, end, &w, &n);
	int q = 0;
	if (p < end && *p == '.' && n <= 19) {
		const char *frac = ++p;
		p = ScanDigits(p, end, &w, &n);
		q = -(int)(p - frac);
	}
	if (n == 0 || n > 19 || (n == 1 && p < end && (*p | 0x20) == 'x' && p[-1] == '0'))
		return ReadHardDecimal(s, end, v);
	if (p < end && (*p | 0x20) == 'e') {
		const char *x = p + 1;
		bool down = false;
		if (x < end && (*x == '-' || *x == '+'))
			down = *x++ == '-';
		if (x < end && IsDigit(*x)) {
			int k = 0;
			const char *first = x;
			while (x < end && IsDigit(*x) && x - first < 5)
				k = k * 10 + (*x++ - '0');
			if (x < end && IsDigit(*x))
				return ReadHardDecimal(s, end, v);	/* beyond 99999 */
			q += down ? -k : k;
			p = x;
		}
	}
	if (w == 0) {
		*v = negative ? -0.0 : 0.0;
		return p;
	}
#ifdef HAVE_INT128
	if (EiselLemire(w, q, negative, v))
		return p;
#else
	if (w <= UINT64_C(1) << 53 && q >= -22 && q <= 22) {
		double d = (double)w;
		d = q < 0 ? d / kPow10[-q] : d * kPow10[q];
		*v = negative ? -d : d;
		return p;
	}
#endif
	return ReadHardDecimal(s, end, v);
}

/*
 * strtod of [s, end), on a NUL-terminated copy; *whole, where asked, is
 * whether strtod read every byte (a NUL inside ends it short).
 */
double
StrtodCopy(const char *s, const char *end, bool *whole = nullptr)
{
	size_t n = end - s;
	char small[128], *stop;
	double v;
	if (n < sizeof small) {
		memcpy(small, s, n);
		small[n] = '\0';
		v = strtod(small, &stop);
		if (whole != nullptr)
			*whole = stop == small + n;
		return v;
	}
	std::string copy(s, n);
	v = strtod(copy.c_str(), &stop);
	if (whole != nullptr)
		*whole = stop == copy.c_str() + n;
	return v;
}

} // namespace

/*
 * ReadNumber - atof of a field that is not NUL-terminated
 *
 * The common decimal forms take the fast path above; every other field,
 * and any that from_chars rejects, goes to strtod itself.  A NUL ends the
 * number for both, so a field holding one reads as atof reads its bytes.
 */
double
ReadNumber(const char *s, const char *end)
{
	double v;
	if (ReadDecimal(s, end, &v) != nullptr)
		return v;
	return StrtodCopy(s, end);
}

namespace {

/*
 * The end of the field at p: the first byte that ends a field, or end.
 * Eight bytes at a time where eight are left: x - 0x21 in a byte borrows
 * into its top bit, not set in x, only where the byte is below 0x21, and
 * the lowest such byte is found exactly (a borrow spoils only bytes after
 * it); every byte that ends a field is below 0x21, but not every such byte
 * ends one, so the one found is checked, and the scan goes on past it.
 */
inline const char *
SkipField(const char *p, const char *end)
{
	while (end - p >= 8) {
		uint64_t x = LoadEight(p);
		uint64_t low = (x - UINT64_C(0x2121212121212121)) & ~x & UINT64_C(0x8080808080808080);
		if (low == 0) {
			p += 8;
			continue;
		}
		p += __builtin_ctzll(low) >> 3;
		if (EndsField(*p))
			return p;
		p++;
	}
	while (p < end && !EndsField(*p))
		p++;
	return p;
}

/*
 * One field at s, in a buffer ending at end: its value in *v and the end
 * of the field (a blank, a "\n" or end); *whole, where asked, is whether
 * strtod reads the field in full.  Most fields are a decimal number and
 * nothing else, read in one pass, and then whole, since ReadDecimal reads
 * the longest decimal prefix as strtod does; any other goes through
 * ReadNumber whole.
 */
const char *
ReadField(const char *s, const char *end, double *v, bool *whole)
{
	const char *p = ReadDecimal(s, end, v);
	if (p != nullptr && (p == end || EndsField(*p))) {
		if (whole != nullptr)
			*whole = true;
		return p;
	}
	p = SkipField(s, end);
	if (whole != nullptr)
		*v = StrtodCopy(s, p, whole);
	else
		*v = ReadNumber(s, p);
	return p;
}

} // namespace

namespace {

/* ReadArguments one byte at a time: for any line, wherever it ends. */
const char *
ReadArgumentsScalar(const char *s, const char *end, double arg[9], size_t *fields, size_t *loose)
{
	size_t n = 0, first = 0;
	const char *p = s;
	for (;; n++) {
		while (p < end && IsBlank(*p))
			p++;
		if (p == end || *p == '\n')
			break;
		if (n < 9 && (n != 2 || loose != nullptr)) {
			bool whole = true;
			double third;
			p = ReadField(p, end, n != 2 ? &arg[n] : &third, loose != nullptr ? &whole : nullptr);
			if (!whole && first == 0)
				first = n + 1;
		} else {
			p = SkipField(p, end);
		}
	}
	*fields = n;
	if (loose != nullptr)
		*loose = n == 9 ? first : 0;
	return p;
}

#ifdef CK_FORMULA_LANES_X86
#if defined(__GNUC__) && !defined(__clang__)
/* GCC 12's own AVX-512 headers set it off, on their placeholder registers. */
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define WIDE __attribute__((target(CK_FORMULA_WIDE_INTEGERS)))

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
 * readable there.  Two fields' 32 bytes share a register and each is
 * checked from its masks of digits and points.  A field's n digits are
 * gathered by one permutation into the last n bytes of its half, zeros
 * before them, and summed in lanes: pairs by 10 a + b, pairs of pairs by
 * 100, quads by 10^4, which gives four groups of eight digits, of which
 * the last three hold the number.  Those groups of all eight fields are
 * then gathered into lanes by three permutations, and
 * w = g1 10^16 + g2 10^8 + g3 (below 10^19 < 2^64) made in each.  With q
 * minus the digits after the point, EiselLemire rounds w 10^q as
 * ReadDecimal does, so each double is the one that path, and strtod,
 * gives.  Anything else (an exponent, more digits, a second point, a field
 * too long, "0x", "inf") is left to ReadField: an exponent read here cost
 * more in the common fields than it saved in the few.  A field in no
 * register's reach (at[j] null) is a lane of zeros, left out of the mask.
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
	__m512i g[4], k = _mm512_setzero_si512();
	unsigned ok = 0, negative = 0;
	for (int p = 0; p < 4; p++) {
		const char *f[2] = {at[2 * p] ? at[2 * p] : kNone, at[2 * p + 1] ? at[2 * p + 1] : kNone};
		__m512i b = _mm512_inserti64x4(_mm512_castsi256_si512(
		    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f[0]))),
		    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f[1])), 1);
		__m512i d = _mm512_sub_epi8(b, zero);
		uint64_t digits = _mm512_cmplt_epu8_mask(d, ten);
		uint64_t points = _mm512_cmpeq_epi8_mask(b, point);
		unsigned char shift[2], past[2];
		uint64_t used = 0;
		for (int h = 0; h < 2; h++) {
			int j = 2 * p + h;
			uint32_t dj = (uint32_t)(digits >> 32 * h), pj = (uint32_t)(points >> 32 * h);
			unsigned char c = (unsigned char)f[h][0];
			unsigned sign = (c == '-') | (c == '+'), l = len[j];
			uint32_t mine = (uint32_t)_bzhi_u32(pj, l);
			unsigned n = l - sign - (mine != 0);
			bool good = at[j] != nullptr && (_bzhi_u32(~(dj | pj), l) >> sign) == 0 &&
			    (mine & (mine - 1)) == 0 && n - 1 < 19;
			if (!good)
				n = 1, sign = 0, mine = 0;
			unsigned whole = mine != 0 ? (unsigned)_tzcnt_u32(mine) - sign : n;
			ok |= (unsigned)good << j;
			negative |= (unsigned)(c == '-') << j;
			k = _mm512_mask_set1_epi64(k, (__mmask8)(1u << j), (long long)(n - whole));
			shift[h] = (unsigned char)(sign + n - 32);
			past[h] = (unsigned char)(whole + 32 - n);
			used |= (uint64_t)(good ? ~UINT32_C(0) << (32 - n) : 0) << 32 * h;
		}
		const __mmask64 upper = ~UINT64_C(0) << 32;
		__m512i from = _mm512_add_epi8(iota, _mm512_mask_set1_epi8(_mm512_set1_epi8((char)shift[0]),
		    upper, (char)shift[1]));
		__mmask64 on = _mm512_cmpge_epu8_mask(halves, _mm512_mask_set1_epi8(
		    _mm512_set1_epi8((char)past[0]), upper, (char)past[1]));
		from = _mm512_mask_sub_epi8(from, on, from, _mm512_set1_epi8(-1));
		__m512i x = _mm512_maskz_permutexvar_epi8(used, from, d);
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
	*after = k;
	*minus = (__mmask8)negative;
	return (__mmask8)ok;
}

/* The high halves of 5^-k for k = 0 to 19, and 5^0 to fill a register, for RoundLanes. */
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
 * step of EiselLemire is done in each lane as written there.  The lanes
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
	__m512i e = _mm512_sub_epi64(_mm512_add_epi64(base, upper), lz);
	fall |= _mm512_cmple_epi64_mask(e, zero) |
	    _mm512_cmpge_epi64_mask(e, _mm512_set1_epi64(0x7fe));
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
 * ReadArgumentsWide - ReadArguments with the line's bytes classified 64 at
 * a time
 *
 * Found one field after another, each field's start waits on the search
 * through the one before it, and that chain of loads and compares, not
 * the digits, bounds the scalar reader.  Here the blank bytes of the
 * whole line (each "\n" too, and every byte after the first) are one mask
 * first; a field starts at a byte that is not blank after one that is, and
 * ends at the next blank, so the first nine fields' bounds come from the
 * mask's bits, each field read on its own, in parallel in the core.  A
 * line whose "\n" is not within kWideLine bytes, or that ends too near
 * end for the loads, goes to ReadArgumentsScalar.
 */
WIDE const char *
ReadArgumentsWide(const char *s, const char *end, double arg[9], size_t *fields, size_t *loose)
{
	if (end - s < kWideLine + kWideField)
		return ReadArgumentsScalar(s, end, arg, fields, loose);
	const __m512i eol = _mm512_set1_epi8('\n'), space = _mm512_set1_epi8(' ');
	const __m512i tab = _mm512_set1_epi8('\t'), four = _mm512_set1_epi8('\r' - '\t');
	uint64_t blank[kWideLine / 64];
	unsigned len = 0;
	int last = 0;
	for (;; last++) {
		if (last == kWideLine / 64)
			return ReadArgumentsScalar(s, end, arg, fields, loose);
		__m512i b = _mm512_loadu_si512(s + 64 * last);
		/* space, and \t to \r, "\n" among them */
		blank[last] = _mm512_cmpeq_epi8_mask(b, space) |
		    _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, tab), four);
		uint64_t stop = _mm512_cmpeq_epi8_mask(b, eol);
		if (stop != 0) {
			unsigned at = (unsigned)_tzcnt_u64(stop);
			len = 64 * last + at;
			blank[last] |= ~UINT64_C(0) << at;
			break;
		}
	}

	/* Starts and ends of fields, the first nine of each, and the count. */
	unsigned from[9], to[9];
	size_t n = 0, starts = 0, ends = 0;
	uint64_t before = 1;	/* the line starts after a blank */
	for (int i = 0; i <= last; i++) {
		uint64_t prev = blank[i] << 1 | before;
		before = blank[i] >> 63;
		uint64_t start = ~blank[i] & prev, stop = blank[i] & ~prev;
		n += (size_t)__builtin_popcountll(start);
		for (; start != 0 && starts < 9; start = _blsr_u64(start))
			from[starts++] = 64 * i + (unsigned)_tzcnt_u64(start);
		for (; stop != 0 && ends < 9; stop = _blsr_u64(stop))
			to[ends++] = 64 * i + (unsigned)_tzcnt_u64(stop);
	}

	/*
	 * Eight fields in lanes: those that take part, or, read strictly,
	 * the first eight (the third only to see that it is a number), the
	 * ninth then by ReadField.  Lanes that LaneDigits or RoundLanes leave
	 * are read one by one, in order, so that the first loose one is found.
	 */
	static const unsigned char kLaneField[2][8] = {{0, 1, 3, 4, 5, 6, 7, 8},
	    {0, 1, 2, 3, 4, 5, 6, 7}};
	const unsigned char *field = kLaneField[loose != nullptr];
	const char *at[8];
	unsigned len8[8];
	for (unsigned j = 0; j < 8; j++) {
		size_t i = field[j];
		bool near = i < starts && to[i] - from[i] <= kWideField;
		at[j] = near ? s + from[i] : nullptr;
		len8[j] = near ? to[i] - from[i] : 0;
	}
	__m512i w, k;
	__mmask8 minus;
	__mmask8 ready = LaneDigits(at, len8, &w, &k, &minus);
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
	unsigned have = _bzhi_u32(0x1ff, (unsigned)starts);	/* the fields there are */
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
		ReadField(s + from[i], end, y, loose != nullptr ? &whole : nullptr);
		if (!whole && first == 0)
			first = i + 1;
	}
	if (loose != nullptr && starts == 9) {
		bool whole = true;
		ReadField(s + from[8], end, &arg[8], &whole);
		if (!whole && first == 0)
			first = 9;
	}
	*fields = n;
	if (loose != nullptr)
		*loose = n == 9 ? first : 0;
	return s + len;
}

const bool kWide = CpuWideIntegers();
#endif

} // namespace

bool
read_path_available(read_path path)
{
#ifdef CK_FORMULA_LANES_X86
	if (path == READ_PATH_AVX512)
		return kWide;
#endif
	return path == READ_PATH_SCALAR;
}

const char *
ReadArgumentsPath(read_path path, const char *s, const char *end, double arg[9], size_t *fields,
    size_t *loose)
{
#ifdef CK_FORMULA_LANES_X86
	if (path == READ_PATH_AVX512)
		return ReadArgumentsWide(s, end, arg, fields, loose);
#endif
	(void)path;
	return ReadArgumentsScalar(s, end, arg, fields, loose);
}

/*
 * ReadArguments - a line's fields, as ck_formula reads its arguments
 *
 * The line runs from s to the first "\n" or end, which is returned.  Each
 * of the first nine fields is read into arg (the third takes no part and
 * is only skipped), and all are counted in *fields; ck_formula converts
 * nothing when the count is wrong, but reading has no effect beyond its
 * value, so reading first changes no byte.  Where loose is given, *loose
 * is the position (from 1) of the first of the nine fields that strtod
 * does not read in full, or 0; the third field is then read too.  A line
 * without nine fields has no such position.  With AVX-512 the line's
 * fields are found all at once (ReadArgumentsWide), otherwise one after
 * another, in one pass, with no search for the line's end first; both give
 * the same doubles, counts and end, the tests see to it.
 */
const char *
ReadArguments(const char *s, const char *end, double arg[9], size_t *fields, size_t *loose)
{
#ifdef CK_FORMULA_LANES_X86
	if (kWide)
		return ReadArgumentsWide(s, end, arg, fields, loose);
#endif
	return ReadArgumentsScalar(s, end, arg, fields, loose);
}

/*
 * ReadDelimitedArguments - a line's fields split at a delimiter, as
 * ck_formula reads its arguments
 *
 * The line runs from s to the first "\n" or end, which is returned.  Each
 * delimiter ends a field, so a line of k delimiters has k + 1 fields, any
 * of them empty, a last one after a trailing delimiter too.  The blanks
 * around a field (space, \t, \r, \v and \f, but not the delimiter
 * itself) are no part of it: atof skips those before a number and stops
 * at those after it, so they change no value, only what strtod reads in
 * full.  A line of nothing but those blanks has no fields, as when fields
 * are split at blanks (ck_formula_batch's empty line is no arguments).  The first nine fields are read into arg as ReadArguments reads
 * them (the third only where loose is given); under loose, an empty field
 * is not a number in full either.
 */
const char *
ReadDelimitedArguments(const char *s, const char *end, unsigned char delimiter, double arg[9],
    size_t *fields, size_t *loose)
{
	const char *stop = static_cast<const char *>(memchr(s, '\n', end - s));
	if (stop == nullptr)
		stop = end;
	/* A blank that is not the delimiter: around a field, not in it. */
	auto pad = [delimiter](unsigned char c) { return c != delimiter && IsBlank(c); };
	const char *p = s;
	while (p < stop && pad(*p))
		p++;
	size_t n = 0, first = 0;
	for (const char *f = s, *e = s; p < stop && e < stop; f = e + 1, n++) {
		e = static_cast<const char *>(memchr(f, delimiter, stop - f));
		if (e == nullptr)
			e = stop;
		if (n >= 9 || (n == 2 && loose == nullptr))
			continue;
		const char *a = f, *b = e;
		while (a < b && pad(*a))
			a++;
		while (b > a && pad(b[-1]))
			b--;
		double third, *v = n != 2 ? &arg[n] : &third;
		bool whole = ReadDecimal(a, b, v) == b;
		if (!whole && loose != nullptr)
			*v = StrtodCopy(a, b, &whole);
		else if (!whole)
			*v = ReadNumber(a, b);
		if ((!whole || a == b) && first == 0)
			first = n + 1;
	}
	*fields = n;
	if (loose != nullptr)
		*loose = n == 9 ? first : 0;
	return stop;
}
