/*
 * ReadNumber, and the exact paths behind the fast one of read_number.h.
 *
 * ck_formula reads each argument with atof; doing the same per field of a
 * line costs more than the rotation itself.  The common forms take the
 * fast path (read_number.h), and whatever it does not cover goes to
 * from_chars, which rounds correctly, or to the very strtod ck_formula
 * uses, so every double is the same.
 */
#include "parse.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#define POW5_TABLE	/* the powers of five defined here, once */
#include "read_number.h"

namespace parse {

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

/* strtod of [s, end), on a NUL-terminated copy. */
double
StrtodCopy(const char *s, const char *end, bool *whole)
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

} // namespace parse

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
	if (parse::ReadDecimal(s, end, &v) != nullptr)
		return v;
	return parse::StrtodCopy(s, end);
}
