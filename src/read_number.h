#ifndef CK_FORMULA_READ_NUMBER_H
#define CK_FORMULA_READ_NUMBER_H

/*
 * One number read as atof reads it: the fast path, written here to be
 * inlined into each reader of a line's fields (decimal digits eight at a
 * time, Eisel-Lemire rounding), and the declarations of the exact paths
 * behind it, in read_number.cpp (from_chars, and the very strtod that
 * ck_formula uses).
 */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "int128.h"

namespace parse {

#ifdef HAVE_INT128
#include "pow5_table.h"
#endif

/*
 * The second path of ReadDecimal: the end of the decimal number read at s
 * by from_chars, or null where strtod itself must read it.
 */
const char *ReadHardDecimal(const char *s, const char *end, double *v);

/*
 * strtod of [s, end), on a NUL-terminated copy; *whole, where asked, is
 * whether strtod read every byte (a NUL inside ends it short).
 */
double StrtodCopy(const char *s, const char *end, bool *whole = nullptr);

#ifndef HAVE_INT128
/* The powers of ten that are doubles exactly. */
inline constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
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
__attribute__((always_inline))	/* into each line reader */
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
inline constexpr uint32_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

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

} // namespace parse

#endif
