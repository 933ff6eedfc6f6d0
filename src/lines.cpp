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

namespace {

/* The bytes that separate fields: space, \t, \v, \f and \r. */
inline bool
IsBlank(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n');
}

/*
 * The fast path of ReadNumber: the end of the number read at s, or null
 * where strtod itself must read it.  A decimal number, an optional sign
 * and then a digit or a point, goes to std::from_chars, which rounds
 * correctly (Eisel-Lemire, with big-integer arithmetic behind it for the
 * hard cases and any number of digits) and so gives the double strtod
 * gives.  from_chars reads "0x1p3" as 0 and gives no value on overflow or
 * underflow: those go to strtod, and on 32-bit x86 every field does.
 */
const char *
ReadDecimal(const char *s, const char *end, double *v)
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

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 U128;
#endif

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* The seven digits of v < 10^7 at out. */
inline void
WriteSeven(uint32_t v, char *out)
{
	out[0] = (char)('0' + v / 1000000);
	v %= 1000000;
	memcpy(out + 1, kDigitPairs + 2 * (v / 10000), 2);
	v %= 10000;
	memcpy(out + 3, kDigitPairs + 2 * (v / 100), 2);
	memcpy(out + 5, kDigitPairs + 2 * (v % 100), 2);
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
		out = WriteWhole(ipart, out);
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
 * One field at s, inside a line ending at end: its value in *v and the
 * end of the field; *whole, where asked, is whether strtod reads the field
 * in full.  Most fields are a decimal number and nothing else, read in one
 * pass, and then whole, since from_chars and strtod read the same longest
 * decimal prefix; any other goes through ReadNumber whole.
 */
const char *
ReadField(const char *s, const char *end, double *v, bool *whole)
{
	const char *p = ReadDecimal(s, end, v);
	if (p != nullptr && (p == end || IsBlank(*p))) {
		if (whole != nullptr)
			*whole = true;
		return p;
	}
	for (p = s; p < end && !IsBlank(*p); p++)
		continue;
	if (whole != nullptr)
		*v = StrtodCopy(s, p, whole);
	else
		*v = ReadNumber(s, p);
	return p;
}

/*
 * Turn - one line in, ck_formula's line out
 *
 * Each of the first nine fields is read as it is found (the third takes
 * no part and is only skipped), then counted; ck_formula converts nothing
 * when the count is wrong, but reading has no effect beyond its value, so
 * reading first changes no byte.  Where loose is given, *loose is the
 * position (from 1) of the first of the nine fields that strtod does not
 * read in full, or 0; the third field is then read too.  A line without
 * nine fields has no such position.
 */
char *
Turn(const char *s, const char *end, char *out, size_t *fields, size_t *loose)
{
	double arg[9] = {0};
	size_t n = 0, first = 0;
	for (const char *p = s;; n++) {
		while (p < end && IsBlank(*p))
			p++;
		if (p == end)
			break;
		if (n < 9 && (n != 2 || loose != nullptr)) {
			bool whole = true;
			double third;
			p = ReadField(p, end, n != 2 ? &arg[n] : &third, loose != nullptr ? &whole : nullptr);
			if (!whole && first == 0)
				first = n + 1;
		} else {
			while (p < end && !IsBlank(*p))
				p++;
		}
	}
	*fields = n;
	if (n != 9) {
		if (loose != nullptr)
			*loose = 0;
		/* The count as ck_formula prints argc - 1, an int. */
		return out + snprintf(out, kLineMax, CK_FORMULA_COUNT, (int)n);
	}
	if (loose != nullptr)
		*loose = first;

	double p[3];
	TurnPoint(arg, p);
	for (int i = 0; i < 3; i++) {
		out = WriteFixed(p[i], out);
		*out++ = i < 2 ? '\t' : '\n';
	}
	return out;
}

} // namespace

char *
TurnLine(const char *s, const char *end, char *out, size_t *fields)
{
	return Turn(s, end, out, fields, nullptr);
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
		const char *nl = static_cast<const char *>(memchr(s, '\n', end - s));
		const char *stop = nl != nullptr ? nl : end;
		size_t fields, loose = 0;
		out = Turn(s, stop, out, &fields, strict ? &loose : nullptr);
		tally->lines++;
		if (fields != 9 && tally->bad++ == 0) {
			tally->first_bad = tally->lines;
			tally->first_bad_fields = fields;
		}
		if (loose != 0 && tally->loose++ == 0) {
			tally->first_loose = tally->lines;
			tally->first_loose_field = loose;
		}
		s = nl != nullptr ? nl + 1 : end;
	}
	return {s, out};
}
