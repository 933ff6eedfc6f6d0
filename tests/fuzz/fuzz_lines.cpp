/*
 * libFuzzer target: any input is a block of lines for ck_formula_batch.
 * Split at '\n' (a last line without one counts too), each line goes
 * through TurnLine, which must give byte for byte the line ck_formula
 * prints for its fields: strtod on each, TurnPoint and printf, or the
 * count message.  Each input line must give exactly one output line.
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
	/* Exactly kLineMax, so that AddressSanitizer sees a byte too many. */
	std::unique_ptr<char[]> out(new char[kLineMax]);
	while (p < end) {
		const char *nl = static_cast<const char *>(memchr(p, '\n', end - p));
		const char *stop = nl ? nl : end;
		size_t fields;
		char *at = TurnLine(p, stop, out.get(), &fields);
		std::string got(out.get(), at), line(p, stop);
		std::string want = ReferenceLine(line);
		if (got != want || memchr(got.data(), '\n', got.size()) != &got.back()) {
			fprintf(stderr, "line of %zu bytes, %zu fields: TurnLine \"%s\", ck_formula \"%s\"\n",
			    line.size(), fields, got.c_str(), want.c_str());
			abort();
		}
		p = nl ? nl + 1 : end;
	}
	return 0;
}
