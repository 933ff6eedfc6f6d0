/*
 * Lines of nine fields in, the lines ck_formula prints for them out.
 *
 * Each line is read as ck_formula reads its arguments (parse.cpp), turned
 * by the written-out products (turn_expanded.cpp) and written as its
 * printf writes (format.cpp); a line without nine fields gives its count
 * message.  The loop over a block's lines stops where the room for output
 * ends and goes on from there, and keeps the tally of bad and loose lines.
 */
#include "lines.h"

#include "count_message.h"
#include "format.h"
#include "parse.h"
#include "turn.h"
#include "turn_expanded.h"

namespace {

/* The byte that separates fields, or -1 for runs of blanks. */
int delimiter = -1;

/*
 * Answer - one line in, ck_formula's line out
 *
 * The line runs from s to the first "\n" or end, where *stop is left.
 * Its fields are read first and counted after (ReadArguments, or
 * ReadDelimitedArguments where a delimiter is set); where loose is given,
 * *loose is the position of the first of nine fields that strtod does not
 * read in full, or 0.
 */
char *
Answer(const char *s, const char *end, char *out, size_t *fields, size_t *loose, const char **stop)
{
	double arg[9] = {0};
	if (delimiter < 0)
		*stop = ReadArguments(s, end, arg, fields, loose);
	else
		*stop = ReadDelimitedArguments(s, end, (unsigned char)delimiter, arg, fields, loose);
	if (*fields != 9)
		return WriteCountMessage(*fields, out);

	double x[3];
	TurnPointExpanded(arg, x);
	for (int i = 0; i < 3; i++) {
		out = WriteFixed(x[i], out);
		*out++ = i < 2 ? '\t' : '\n';
	}
	return out;
}

} // namespace

bool
SplitFieldsAt(const char *arg)
{
	if (arg == nullptr) {
		delimiter = -1;
		return true;
	}
	unsigned char c = (unsigned char)arg[0];
	if (c == '\0' || arg[1] != '\0' || c == '\n' || c == '\r' || (c >= '0' && c <= '9') ||
	    c == '+' || c == '-' || c == '.')
		return false;
	delimiter = c;
	return true;
}

char *
AnswerLine(const char *s, const char *end, char *out, size_t *fields)
{
	const char *stop;
	return Answer(s, end, out, fields, nullptr, &stop);
}

/*
 * AnswerLines - the loop over a block's lines
 *
 * A line is bad when it has not nine fields, and loose, when read
 * strictly, when it has nine but one of them is not a number in full; a
 * bad line is never also loose, since ck_formula reads none of its fields.
 */
Answered
AnswerLines(const char *s, const char *end, char *out, size_t room, bool strict, LineTally *tally)
{
	char *out_end = out + room;
	while (s < end && (size_t)(out_end - out) >= kLineMax) {
		const char *stop;
		size_t fields, loose = 0;
		out = Answer(s, end, out, &fields, strict ? &loose : nullptr, &stop);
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
