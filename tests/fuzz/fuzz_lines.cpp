/*
 * libFuzzer target: any input is a block of lines for ck_formula_batch,
 * turned by AnswerLines, the loop the command runs over a block (a last line
 * without "\n" counts too).  Each line must give byte for byte the line
 * ck_formula prints for its fields: strtod on each, TurnPoint and printf,
 * or the count message; and exactly one output line.  The tally must count
 * every line and every one without nine fields, and read strictly, every
 * line of nine with a field strtod stops short in, and where the first is.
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

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *p = reinterpret_cast<const char *>(data), *end = p + size;
	std::string want;
	uint64_t lines = 0, bad = 0, loose = 0, first_loose = 0;
	size_t first_field = 0;
	for (const char *q = p; q < end; lines++) {
		const char *nl = static_cast<const char *>(memchr(q, '\n', end - q));
		const char *stop = nl ? nl : end;
		std::string line(q, stop), ref = ReferenceLine(line);
		bad += ref.compare(0, 10, "give me 9 ") == 0;
		if (size_t field = ReferenceLoose(line)) {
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
	 * byte too many, and each call must go on where the last one stopped.
	 */
	std::unique_ptr<char[]> out(new char[kLineMax]);
	for (bool strict : {false, true}) {
		std::string got;
		LineTally tally;
		for (const char *q = p; q < end;) {
			Answered t = AnswerLines(q, end, out.get(), kLineMax, strict, &tally);
			if (t.in == q)
				abort();
			got.append(out.get(), t.out);
			q = t.in;
		}
		uint64_t want_loose = strict ? loose : 0;
		if (got != want || tally.lines != lines || tally.bad != bad ||
		    tally.loose != want_loose || (strict && (tally.first_loose != first_loose ||
		    tally.first_loose_field != first_field))) {
			fprintf(stderr, "%zu bytes, strict %d, %llu lines (%llu counted), %llu bad "
			    "(%llu counted), %llu loose (%llu counted, first %llu:%zu, counted %llu:%zu):\n"
			    "AnswerLines \"%s\"\nck_formula \"%s\"\n", size, (int)strict,
			    (unsigned long long)lines, (unsigned long long)tally.lines,
			    (unsigned long long)bad, (unsigned long long)tally.bad,
			    (unsigned long long)want_loose, (unsigned long long)tally.loose,
			    (unsigned long long)first_loose, first_field,
			    (unsigned long long)tally.first_loose, tally.first_loose_field,
			    got.c_str(), want.c_str());
			abort();
		}
	}
	return 0;
}
