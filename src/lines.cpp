/*
 * Reading fields and writing lines exactly as ck_formula does, fast.
 *
 * ck_formula reads each argument with atof and prints with printf; doing
 * the same per line costs more than the rotation itself.  Here the common
 * forms take a fast path, and whatever it does not cover goes to the very
 * functions ck_formula uses, so every byte is the same.
 */
#include "lines.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "turn.h"

/*
 * ReadNumber - atof of a field that is not NUL-terminated
 *
 * A decimal number, an optional minus and then a digit or a point, goes to
 * std::from_chars, which rounds correctly (Eisel-Lemire, with big-integer
 * arithmetic behind it for the hard cases and for any number of digits)
 * and so gives the double strtod gives.  It refuses a leading plus, reads
 * "0x1p3" as 0, overflows and underflows without a value, and says nothing
 * of a NaN's payload: every such field, and any that from_chars rejects,
 * goes to strtod itself, on a NUL-terminated copy.
 */
double
ReadNumber(const char *s, const char *end)
{
	const char *p = s + (s < end && *s == '-');
	bool decimal = p < end && ((*p >= '0' && *p <= '9') || *p == '.') &&
	    !(p + 1 < end && p[0] == '0' && (p[1] | 0x20) == 'x');
	if (decimal) {
		double v;
		std::from_chars_result r = std::from_chars(s, end, v);
		if (r.ec == std::errc())
			return v;
	}

	size_t n = end - s;
	char small[128];
	if (n < sizeof small) {
		memcpy(small, s, n);
		small[n] = '\0';
		return strtod(small, nullptr);
	}
	std::string copy(s, n);
	return strtod(copy.c_str(), nullptr);
}

namespace {

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 U128;
#endif

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* The n digits of v < 10^n, n even, most significant first, ending at end. */
void
WriteDigits(uint64_t v, char *end, int n)
{
	for (; n > 0; n -= 2) {
		memcpy(end - 2, kDigitPairs + 2 * (v % 100), 2);
		v /= 100;
		end -= 2;
	}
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
#ifdef __SIZEOF_INT128__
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
				if (rest > half || (rest == half && (q & 1)))
					q++;
				if (q == UINT64_C(100000000000000)) {
					q = 0;
					ipart++;
				}
			}
		}
		if (bits >> 63)
			*out++ = '-';
		char digits[20], *end = digits + sizeof digits, *at = end;
		do {
			*--at = (char)('0' + ipart % 10);
			ipart /= 10;
		} while (ipart != 0);
		memcpy(out, at, end - at);
		out += end - at;
		*out++ = '.';
		WriteDigits(q, out + 14, 14);
		return out + 14;
	}
#endif
	char buf[kFixedMax + 1];
	int n = snprintf(buf, sizeof buf, "%.14f", x);
	memcpy(out, buf, n);
	return out + n;
}

namespace {

/* The bytes that separate fields: space, \t, \v, \f and \r. */
inline bool
IsBlank(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n');
}

} // namespace

char *
TurnLine(const char *s, const char *end, char *out, size_t *fields)
{
	const char *from[9], *to[9];
	size_t n = 0;
	for (const char *p = s;;) {
		while (p < end && IsBlank(*p))
			p++;
		if (p == end)
			break;
		const char *f = p;
		while (p < end && !IsBlank(*p))
			p++;
		if (n < 9) {
			from[n] = f;
			to[n] = p;
		}
		n++;
	}
	*fields = n;
	if (n != 9) {
		/* The count as ck_formula's %d prints argc - 1. */
		return out + snprintf(out, kLineMax, CK_FORMULA_COUNT, (int)n);
	}

	double arg[9] = {0};
	for (int i = 0; i < 9; i++)
		if (i != 2)
			arg[i] = ReadNumber(from[i], to[i]);
	double p[3];
	TurnPoint(arg, p);
	for (int i = 0; i < 3; i++) {
		out = WriteFixed(p[i], out);
		*out++ = i < 2 ? '\t' : '\n';
	}
	return out;
}
