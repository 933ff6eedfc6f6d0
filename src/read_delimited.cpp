/*
 * ReadDelimitedArguments: a line's fields split at each delimiter
 * (ck_formula_batch -d), the blanks around each field no part of it,
 * each field read as ReadArguments reads it.
 */
#include "parse.h"

#include <cstring>

#include "read_fields.h"
#include "read_number.h"

using namespace parse;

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
 * are split at blanks (ck_formula_batch's empty line is no arguments).
 * The first nine fields are read into arg as ReadArguments reads them
 * (the third only where loose is given); under loose, an empty field is
 * not a number in full either.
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
