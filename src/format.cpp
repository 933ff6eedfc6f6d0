/*
 * printf("%.14f") exactly, fast.
 *
 * ck_formula prints each coordinate with printf.  Here a double under 2^64
 * is written in integers: its fraction's fourteen digits rounded exactly
 * as glibc rounds them, every pair of digits by one multiplication; the
 * rest (infinities, NaNs, |x| >= 2^64, and every double where the compiler
 * has no 128-bit integers) goes to snprintf itself, so every byte is the
 * same.
 */
#include "format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "int128.h"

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
 * x where the compiler has no 128-bit integers; on Windows a NaN is written
 * here, with its sign as ck_formula writes it.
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
				/*
				 * n / 2^(shift - 1) < 2 10^14 holds q and, last, the
				 * bit worth a half; any bit below it makes more than
				 * a half.  Up past the half, or at it to an even digit.
				 */
				U128 n = (U128)f * UINT64_C(100000000000000);
				uint64_t q2 = (uint64_t)(n >> (shift - 1));
				bool more = ((U128)q2 << (shift - 1)) != n;
				q = q2 >> 1;
				q += q2 & 1 & ((uint64_t)more | q);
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
