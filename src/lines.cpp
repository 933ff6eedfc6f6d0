/*
 * Reading fields and writing lines exactly as ck_formula does, fast.
 *
 * ck_formula reads each argument with atof and prints with printf; doing
 * the same per line costs more than the rotation itself.  Here the common
 * forms take a fast path (decimal digits eight at a time, Eisel-Lemire
 * rounding, %.14f in integers), whatever it does not cover goes to the
 * very functions ck_formula uses, so every byte is the same, and a line's
 * fields are found as they are read.
 */
#include "lines.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "count_message.h"
#include "turn.h"
#include "turn_expanded.h"

/*
 * 128-bit integers where the compiler has them (not on 32-bit targets);
 * CK_FORMULA_NO_INT128 builds the paths without them on any machine.
 */
#if defined(__SIZEOF_INT128__) && !defined(CK_FORMULA_NO_INT128)
#define HAVE_INT128 1
#endif

namespace {

#ifdef HAVE_INT128
__extension__ typedef unsigned __int128 U128;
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
 * The second path of ReadNumber, behind ReadDecimal: the end of the number
 * read at s, or null where strtod itself must read it.  A decimal number, an optional sign
 * and then a digit or a point, goes to std::from_chars, which rounds
 * correctly (Eisel-Lemire, with big-integer arithmetic behind it for the
 * hard cases and any number of digits) and so gives the double strtod
 * gives.  from_chars reads "0x1p3" as 0 and gives no value on overflow or
 * underflow: those go to strtod, and on 32-bit x86 every field that comes
 * here does.
 */
const char *
FromChars(const char *s, const char *end, double *v)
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
bool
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
 * leave go to FromChars and strtod.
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
		return FromChars(s, end, v);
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
				return FromChars(s, end, v);	/* beyond 99999 */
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
	return FromChars(s, end, v);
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
	int n = 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) +
	    (v >= 1000000) + (v >= 10000000);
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

} // namespace

/*
 * WriteFixed - printf("%.14f", x), exactly
 *
 * x = m 2^e with m an integer under 2^53.  Where x < 2^64 its integer part
 * I = m >> -e and its fraction F / 2^-e are exact, and the fraction's
 * fourteen digits are q = F 10^14 / 2^-e rounded to nearest, ties to even,
 * as glibc rounds (the exact value, in the default rounding mode).  F 10^14
 * < 2^53 2^47 = 2^100 fits in 128 bits; beyond a shift of 100 bits q is 0
 * and no tie can arise.  A q that rounds up to 10^14 carries into I.  The
 * sign is written for every x with its sign bit set, as printf does, so a
 * tiny negative prints as -0.00000000000000.  Infinities, NaNs and
 * |x| >= 2^64 are rare enough to leave to snprintf itself, and so is every
 * x where the compiler has no 128-bit integers.
 */
char *
WriteFixed(double x, char *out)
{
#ifdef HAVE_INT128
	uint64_t bits;
	memcpy(&bits, &x, sizeof bits);
	int biased = (int)(bits >> 52 & 0x7ff);
	uint64_t m = bits & ((UINT64_C(1) << 52) - 1);
	int e = biased - 1075;
	if (biased != 0)
		m |= UINT64_C(1) << 52;
	else
		e = -1074;

	if (biased != 0x7ff && e <= 11) {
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
				U128 n = (U128)f * UINT64_C(100000000000000);
				U128 half = (U128)1 << (shift - 1);
				q = (uint64_t)(n >> shift);
				U128 rest = n & ((half << 1) - 1);
				/* Up past the half, or at it to an even digit. */
				q += (uint64_t)(rest > half) | ((uint64_t)(rest == half) & q);
				if (q == UINT64_C(100000000000000)) {
					q = 0;
					ipart++;
				}
			}
		}
		/* The sign written always and kept where it is set. */
		*out = '-';
		out += bits >> 63;
		out = ipart < 100000000 ? WriteSmall((uint32_t)ipart, out) : WriteWhole(ipart, out);
		*out++ = '.';
		WriteSeven((uint32_t)(q / 10000000), out);
		WriteSeven((uint32_t)(q % 10000000), out + 7);
		return out + 14;
	}
#endif
	char buf[kFixedMax + 1];
	int n = snprintf(buf, sizeof buf, "%.14f", x);
	memcpy(out, buf, n);
	return out + n;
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

/*
 * Turn - one line in, ck_formula's line out
 *
 * The line runs from s to the first "\n" or end, where *stop is left: the
 * fields are found and read in one pass, no search for the line's end
 * first.  Each of the first nine fields is read as it is found (the third
 * takes no part and is only skipped), then counted; ck_formula converts
 * nothing when the count is wrong, but reading has no effect beyond its
 * value, so reading first changes no byte.  Where loose is given, *loose
 * is the position (from 1) of the first of the nine fields that strtod
 * does not read in full, or 0; the third field is then read too.  A line
 * without nine fields has no such position.
 */
char *
Turn(const char *s, const char *end, char *out, size_t *fields, size_t *loose, const char **stop)
{
	double arg[9] = {0};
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
	*stop = p;
	*fields = n;
	if (n != 9) {
		if (loose != nullptr)
			*loose = 0;
		return WriteCountMessage(n, out);
	}
	if (loose != nullptr)
		*loose = first;

	double x[3];
	TurnPointExpanded(arg, x);
	for (int i = 0; i < 3; i++) {
		out = WriteFixed(x[i], out);
		*out++ = i < 2 ? '\t' : '\n';
	}
	return out;
}

} // namespace

char *
TurnLine(const char *s, const char *end, char *out, size_t *fields)
{
	const char *stop;
	return Turn(s, end, out, fields, nullptr, &stop);
}

/*
 * TurnLines - the loop over a block's lines
 *
 * A line is bad when it has not nine fields, and loose, when read
 * strictly, when it has nine but one of them is not a number in full; a
 * bad line is never also loose, since ck_formula reads none of its fields.
 */
Turned
TurnLines(const char *s, const char *end, char *out, size_t room, bool strict, LineTally *tally)
{
	char *out_end = out + room;
	while (s < end && (size_t)(out_end - out) >= kLineMax) {
		const char *stop;
		size_t fields, loose = 0;
		out = Turn(s, end, out, &fields, strict ? &loose : nullptr, &stop);
		tally->lines++;
		if (fields != 9 && tally->bad++ == 0) {
			tally->first_bad = tally->lines;
			tally->first_bad_fields = fields;
		}
		if (loose != 0 && tally->loose++ == 0) {
			tally->first_loose = tally->lines;
			tally->first_loose_field = loose;
		}
		s = stop < end ? stop + 1 : end;
	}
	return {s, out};
}
