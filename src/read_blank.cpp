/*
 * ReadArguments: a line's fields split at runs of blanks, found as they
 * are read, one after another; or, where the processor has the AVX-512
 * subsets for integers, by the wide reader (read_wide.cpp), which gives
 * the same doubles, counts and ends.  ReadLines: a group of lines so, the
 * wide reader's in two passes.
 */
#include "parse.h"

#include <cstdint>

#include "read_fields.h"
#include "read_number.h"

namespace parse {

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

} // namespace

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

} // namespace parse

using namespace parse;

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
 * without nine fields has no such position.  On the wide path
 * (cpu_lanes.h) the line's fields are found all at once
 * (ReadArgumentsWide), otherwise one after another, in one pass, with no
 * search for the line's end first; both give the same doubles, counts
 * and end, the tests see to it.
 */
const char *
ReadArguments(const char *s, const char *end, double arg[9], size_t *fields, size_t *loose)
{
#ifdef CK_FORMULA_READ_WIDE
	if (CpuPath() == CPU_PATH_AVX512_WIDE)
		return ReadArgumentsWide(s, end, arg, fields, loose);
#endif
	return ReadArgumentsScalar(s, end, arg, fields, loose);
}

/*
 * ReadLines - lines one after another, the rows of nine fields side by
 * side
 *
 * Each line is read by ReadArguments into the next row, which only a line
 * of nine fields keeps.  On the wide path ReadLinesWide reads them in two
 * passes, the same doubles, counts and ends.
 */
size_t
ReadLines(const char *s, const char *end, size_t max, double *rows, size_t fields[], size_t loose[],
    const char **stop)
{
#ifdef CK_FORMULA_READ_WIDE
	if (CpuPath() == CPU_PATH_AVX512_WIDE)
		return ReadLinesWide(s, end, max, rows, fields, loose, stop);
#endif
	size_t n = 0, turned = 0;
	for (; n < max && s < end; n++) {
		double *arg = rows + 9 * turned;
		arg[2] = 0;
		const char *e = ReadArguments(s, end, arg, &fields[n], loose != nullptr ? &loose[n] : nullptr);
		turned += fields[n] == 9;
		s = e < end ? e + 1 : end;
	}
	*stop = s;
	return n;
}
