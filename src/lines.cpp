/*
 * Lines of nine fields in, the lines ck_formula prints for them out.
 *
 * Each line is read as ck_formula reads its arguments (parse.h), turned
 * by the written-out products (turn_expanded.cpp; in a block's loop the
 * lines of a group together, eight at a time, by turn_points.cpp, with the
 * same bits) and written as its printf writes (format.cpp); a line
 * without nine fields gives its count message.  The loop over a block's
 * lines stops where the room for output ends and goes on from there, and
 * keeps the tally of bad and loose lines.
 */
#include "lines.h"

#include "count_message.h"
#include "format.h"
#include "parse.h"
#include "turn.h"
#include "turn_expanded.h"
#include "turn_points.h"

namespace {

/*
 * ReadLine - the fields of the line at s, split at delimiter
 *
 * The line runs from s to the first "\n" or end, which is returned.  Its
 * fields are read first and counted after (ReadArguments, or
 * ReadDelimitedArguments where there is a delimiter); where loose is
 * given, *loose is the position of the first of nine fields that strtod
 * does not read in full, or 0.
 */
const char *
ReadLine(const char *s, const char *end, int delimiter, double arg[9], size_t *fields, size_t *loose)
{
	arg[2] = 0;	/* the third, which no one reads, read only when strict */
	if (delimiter == kAtBlanks)
		return ReadArguments(s, end, arg, fields, loose);
	return ReadDelimitedArguments(s, end, (unsigned char)delimiter, arg, fields, loose);
}

/* Answer - one line in, ck_formula's line out; *stop is left at its end. */
char *
Answer(const char *s, const char *end, int delimiter, char *out, size_t *fields, const char **stop)
{
	double arg[9];
	*stop = ReadLine(s, end, delimiter, arg, fields, nullptr);
	if (*fields != 9)
		return WriteCountMessage(*fields, out);

	double x[3];
	TurnPointExpanded(arg, x);
	return WritePoints(x, 1, out);
}

/* Lines answered together: read, turned by TurnPoints, then written. */
enum { kGroup = 64 };

} // namespace

bool
ParseDelimiter(const char *arg, int *delimiter)
{
	if (arg == nullptr) {
		*delimiter = kAtBlanks;
		return true;
	}
	unsigned char c = (unsigned char)arg[0];
	if (c == '\0' || arg[1] != '\0' || c == '\n' || c == '\r' || (c >= '0' && c <= '9') ||
	    c == '+' || c == '-' || c == '.')
		return false;
	*delimiter = c;
	return true;
}

char *
AnswerLine(const char *s, const char *end, int delimiter, char *out, size_t *fields)
{
	const char *stop;
	return Answer(s, end, delimiter, out, fields, &stop);
}

/*
 * AnswerLines - the loop over a block's lines
 *
 * A line is bad when it has not nine fields, and loose, when read
 * strictly, when it has nine but one of them is not a number in full; a
 * bad line is never also loose, since ck_formula reads none of its fields.
 * Lines go in groups of up to kGroup, no more than the room can take at
 * kLineMax each: all read first, the rows of nine fields turned in one
 * call of TurnPoints (in lanes, eight at a time where the processor has
 * them, and in the correctly rounded build the sines and cosines too),
 * then all written in order.  Each line's bytes are those AnswerLine
 * gives, since TurnPoints gives TurnPoint's bits, as TurnPointExpanded
 * does.
 */
Answered
AnswerLines(const char *s, const char *end, char *out, size_t room, const LineRules &rules, LineTally *tally)
{
	char *out_end = out + room;
	double rows[kGroup * 9], points[kGroup * 3];
	size_t fields[kGroup], loose[kGroup];
	while (s < end && (size_t)(out_end - out) >= kLineMax) {
		/*
		 * As many lines as the room has kLineMax for, up to a group: the
		 * rows of nine fields side by side, the counts of the others.
		 */
		size_t fit = (size_t)(out_end - out) / kLineMax, n, turned = 0;
		size_t most = fit < (size_t)kGroup ? fit : (size_t)kGroup;
		if (rules.delimiter == kAtBlanks) {
			n = ReadLines(s, end, most, rows, fields, rules.strict ? loose : nullptr, &s);
		} else {
			for (n = 0; n < most && s < end; n++) {
				const char *stop = ReadLine(s, end, rules.delimiter, rows + 9 * turned,
				    &fields[n], rules.strict ? &loose[n] : nullptr);
				turned += fields[n] == 9;
				s = stop < end ? stop + 1 : end;
			}
		}
		turned = 0;
		for (size_t i = 0; i < n; i++) {
			tally->lines++;
			if (fields[i] == 9)
				turned++;
			else if (tally->bad++ == 0) {
				tally->first_bad = tally->lines;
				tally->first_bad_fields = fields[i];
			}
			if (rules.strict && loose[i] != 0 && tally->loose++ == 0) {
				tally->first_loose = tally->lines;
				tally->first_loose_field = loose[i];
			}
		}
		TurnPoints(turned, rows, points);
		/* Runs of turned lines, each line between them a count. */
		for (size_t i = 0, t = 0; i < n; i++) {
			size_t run = 0;
			while (i + run < n && fields[i + run] == 9)
				run++;
			out = WritePoints(points + 3 * t, run, out);
			t += run;
			i += run;
			if (i < n)
				out = WriteCountMessage(fields[i], out);
		}
	}
	return {s, out};
}
