#ifndef CK_FORMULA_READ_FIELDS_H
#define CK_FORMULA_READ_FIELDS_H

/*
 * What the readers of a line's fields share: the bytes that separate and
 * end fields, one field read where it starts (read_blank.cpp), and the
 * two readers of a line split at blanks, one field after another
 * (read_blank.cpp) and with the line's bytes classified 64 at a time
 * (read_wide.cpp).
 */
#include <cstddef>

#include "cpu_lanes.h"
#include "int128.h"

/* The wide reader: AVX-512 on x86-64, with 128-bit integers to round. */
#if defined(CK_FORMULA_LANES_X86) && defined(HAVE_INT128)
#define CK_FORMULA_READ_WIDE 1
#endif

namespace parse {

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
 * One field at s, in a buffer ending at end: its value in *v and the end
 * of the field (a blank, a "\n" or end); *whole, where asked, is whether
 * strtod reads the field in full.
 */
const char *ReadField(const char *s, const char *end, double *v, bool *whole);

/* ReadArguments one byte at a time: for any line, wherever it ends. */
const char *ReadArgumentsScalar(const char *s, const char *end, double arg[9], size_t *fields,
    size_t *loose);

#ifdef CK_FORMULA_READ_WIDE
/* ReadArguments with the line's bytes classified 64 at a time (AVX-512). */
const char *ReadArgumentsWide(const char *s, const char *end, double arg[9], size_t *fields,
    size_t *loose);

/* ReadLines with the line's bytes classified 64 at a time (AVX-512). */
size_t ReadLinesWide(const char *s, const char *end, size_t max, double *rows, size_t fields[],
    size_t loose[], const char **stop);
#endif

} // namespace parse

#endif
