#ifndef CK_FORMULA_PARSE_WIDE_H
#define CK_FORMULA_PARSE_WIDE_H

/*
 * A field's common decimal form, its bytes classified and its digits
 * combined in one vector register, where the processor has AVX-512.
 */
#include <stdint.h>

/* The number read: w 10^q, negative or not, ending at end. */
struct WideDecimal {
	const char *end;
	uint64_t w;
	int q;
	bool negative;
};

/* Whether this build and this processor have the wide reader. */
bool HaveWideReader();

/*
 * The number at s, in a buffer ending at end, where it is an optional
 * sign and 1 to 19 digits with perhaps one point among them, followed by
 * end or by a byte that cannot go on a number (no "e", no "x"): true,
 * and its digits as one integer in d.  False for every other form, which
 * the scalar reader takes.  No byte at or past end is read.  Only where
 * HaveWideReader().
 */
bool ReadWideDecimal(const char *s, const char *end, WideDecimal *d);

#endif
