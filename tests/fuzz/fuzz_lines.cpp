/*
 * libFuzzer target: any input is a block of lines for ck_formula_batch,
 * turned by AnswerLines, the loop the command runs over a block (a last line
 * without "\n" counts too).  Each line must give byte for byte the line
 * ck_formula prints for its fields: strtod on each, TurnPoint and printf,
 * or the count message; and exactly one output line.  The tally must count
 * every line and every one without nine fields, and read strictly, every
 * line of nine with a field strtod stops short in, and where the first is.
 * The same with the fields split at a delimiter (ParseDelimiter).
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lines.h"
#include "lines_reference.h"

namespace {

/* The checks above, with the fields split at blanks or at a delimiter. */
void
Check(const char *p, const char *end, const char *delimiter)
{
	size_t size = end - p;
	int d;
	if (!ParseDelimiter(delimiter, &d))
		return;
	std::string want;
	uint64_t lines = 0, bad = 0, loose = 0, first_loose = 0;
	size_t first_field = 0;
	for (const char *q = p; q < end; lines++) {
		const char *nl = static_cast<const char *>(memchr(q, '\n', end - q));
		const char *stop = nl ? nl : end;
		std::string line(q, stop), ref = ReferenceLine(line, d);
		bad += ref.compare(0, 10, "give me 9 ") == 0;
		if (size_t field = ReferenceLoose(line, d)) {
			if (loose++ == 0) {
				first_loose = lines + 1;
				first_field = field;
			}
		}
		want += ref;
		q = nl ? nl + 1 : end;
	}
	/*
	 * Room for exactly one line a call, so that AddressSanitizer sees a
	 * byte too many, and each call must go on where the last one stopped;
	 * and room for a group of lines, read together.
	 */
	for (size_t room : {(size_t)kLineMax, (size_t)kLineMax * 64})
	for (bool strict : {false, true}) {
		std::unique_ptr<char[]> out(new char[room]);
		std::string got;
		LineTally tally;
		for (const char *q = p; q < end;) {
			Answered t = AnswerLines(q, end, out.get(), room, {d, strict}, &tally);
			if (t.in == q)
				abort();
			got.append(out.get(), t.out);
			q = t.in;
		}
		uint64_t want_loose = strict ? loose : 0;
		if (got != want || tally.lines != lines || tally.bad != bad ||
		    tally.loose != want_loose || (strict && (tally.first_loose != first_loose ||
		    tally.first_loose_field != first_field))) {
			fprintf(stderr, "%zu bytes, room %zu, delimiter %d, strict %d, %llu lines "
			    "(%llu counted), %llu bad (%llu counted), %llu loose (%llu counted, first "
			    "%llu:%zu, counted "
			    "%llu:%zu):\nAnswerLines \"%s\"\nck_formula \"%s\"\n", size, room, d,
			    (int)strict,
			    (unsigned long long)lines, (unsigned long long)tally.lines,
			    (unsigned long long)bad, (unsigned long long)tally.bad,
			    (unsigned long long)want_loose, (unsigned long long)tally.loose,
			    (unsigned long long)first_loose, first_field,
			    (unsigned long long)tally.first_loose, tally.first_loose_field,
			    got.c_str(), want.c_str());
			abort();
		}
	}
}

} // namespace

/*
 * Each input three times: split at blanks, at commas, and, the bytes
 * after its first, at that first byte where the command takes it as a
 * delimiter (a blank, a letter, any byte but a line end or one of a
 * number).
 */
extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *p = reinterpret_cast<const char *>(data), *end = p + size;
	Check(p, end, nullptr);
	Check(p, end, ",");
	if (size > 0 && data[0] != ',') {
		char own[2] = {static_cast<char>(data[0]), '\0'};
		if (own[0] != '\0')
			Check(p + 1, end, own);
	}
	return 0;
}
