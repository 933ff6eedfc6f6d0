#ifndef CK_FORMULA_LINES_H
#define CK_FORMULA_LINES_H

/*
 * Lines of nine fields in, the lines ck_formula would print out: what
 * ck_formula_batch does to each line, in a unit of its own so that the
 * tests and the fuzzer can call it.  parse.h reads the fields, format.h
 * writes the coordinates.
 */
#include <stddef.h>
#include <stdint.h>

#include "format.h"

/* The most that AnswerLine writes: -DBL_MAX in full, thrice. */
enum { kLineMax = 3 * kFixedMax + 3 };

/* A line's fields split at runs of blanks, not at a delimiter. */
enum { kAtBlanks = -1 };

/*
 * How lines are read: their fields split at runs of the bytes space, \t,
 * \r, \v and \f (delimiter kAtBlanks), or at each byte delimiter, as cut -d
 * splits them; and whether a field that is not a number in full makes a
 * line loose (strict).
 */
struct LineRules {
	int delimiter = kAtBlanks;
	bool strict = false;
};

/*
 * The line that ck_formula prints when given the fields of [s, end), a
 * line without its "\n", split at delimiter (or kAtBlanks), as its
 * arguments: written at out, which has room for kLineMax bytes, returning
 * the end; *fields is set to their number.
 */
char *AnswerLine(const char *s, const char *end, int delimiter, char *out, size_t *fields);

/*
 * The delimiter that arg names, the one byte of it, in *delimiter; null
 * names kAtBlanks.  Refused, with false and *delimiter left as it was: no
 * byte or more than one, a byte that ends a line ("\n", or the "\r" of
 * "\r\n"), and a byte of a number (a digit, a sign, the point), which
 * would cut numbers in two.  A blank (a tab, say) may be the delimiter:
 * then that blank separates and the others are stripped.
 */
bool ParseDelimiter(const char *arg, int *delimiter);

/*
 * What a run of lines gave, for the summary on standard error: the lines
 * turned; those without nine fields, the first of them (numbered from 1
 * within the run) and its count of fields; and, when read strictly, those
 * with a field that is not a number in full, the first of them and that
 * field's position (from 1).
 */
struct LineTally {
	uint64_t lines = 0;
	uint64_t bad = 0, first_bad = 0;
	size_t first_bad_fields = 0;
	uint64_t loose = 0, first_loose = 0;
	size_t first_loose_field = 0;
};

/* Where AnswerLines stopped: the first line not answered, the end of the output. */
struct Answered {
	const char *in;
	char *out;
};

/*
 * AnswerLine for each line of [s, end), split at "\n", the last perhaps
 * without one, writing at out while at least kLineMax bytes of the room
 * are left; the lines answered are added to *tally, numbered on from
 * tally->lines.  Called again from where it stopped, it goes on as if
 * never stopped.  The fields are split as rules say; with rules.strict, a
 * line of nine fields where strtod does not read some field in full
 * (hexadecimal, inf and nan are numbers) is loose; a line without nine
 * fields is bad, and never also loose.  Either way its output line is the
 * one ck_formula prints.
 */
Answered AnswerLines(const char *s, const char *end, char *out, size_t room, const LineRules &rules,
    LineTally *tally);

#endif
