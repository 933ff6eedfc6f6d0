/*
 * libFuzzer target: any input is a block of lines for ck_formula_batch,
 * turned by TurnLines, the loop the command runs over a block (a last line
 * without "\n" counts too).  Each line must give byte for byte the line
 * ck_formula prints for its fields: strtod on each, TurnPoint and printf,
 * or the count message; and exactly one output line.  The tally must count
 * every line and every one without nine fields.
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
	uint64_t lines = 0, bad = 0;
	for (const char *q = p; q < end; lines++) {
		const char *nl = static_cast<const char *>(memchr(q, '\n', end - q));
		const char *stop = nl ? nl : end;
		std::string line(q, stop), ref = ReferenceLine(line);
		bad += ref.compare(0, 10, "give me 9 ") == 0;
		want += ref;
		q = nl ? nl + 1 : end;
	}
	/*
	 * Room for exactly one line a call, so that AddressSanitizer sees a
	 * byte too many, and each call must go on where the last one stopped.
	 */
	std::unique_ptr<char[]> out(new char[kLineMax]);
	std::string got;
	LineTally tally;
	for (const char *q = p; q < end;) {
		Turned t = TurnLines(q, end, out.get(), kLineMax, false, &tally);
		if (t.in == q)
			abort();
		got.append(out.get(), t.out);
		q = t.in;
	}
	if (got != want || tally.lines != lines || tally.bad != bad) {
		fprintf(stderr, "%zu bytes, %llu lines (%llu counted), %llu bad (%llu counted):\n"
		    "TurnLines \"%s\"\nck_formula \"%s\"\n", size, (unsigned long long)lines,
		    (unsigned long long)tally.lines, (unsigned long long)bad, (unsigned long long)tally.bad,
		    got.c_str(), want.c_str());
		abort();
	}
	return 0;
}
