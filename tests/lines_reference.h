#ifndef CK_FORMULA_LINES_REFERENCE_H
#define CK_FORMULA_LINES_REFERENCE_H

/*
 * What ck_formula prints for the fields of one line, the slow way it does
 * it: strtod on each field (a C string, so it ends at any NUL), TurnPoint,
 * and printf's own formats.  The tests and the fuzzer hold TurnLine to it.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "turn.h"

inline std::string
ReferenceLine(const std::string &line)
{
	static const char kBlanks[] = " \t\r\v\f";
	std::vector<std::string> fields;
	for (size_t at = 0;;) {
		at = line.find_first_not_of(kBlanks, at);
		if (at == std::string::npos)
			break;
		size_t stop = line.find_first_of(kBlanks, at);
		if (stop == std::string::npos)
			stop = line.size();
		fields.push_back(line.substr(at, stop - at));
		at = stop;
	}

	char out[3 * 400];
	if (fields.size() != 9) {
		snprintf(out, sizeof out, CK_FORMULA_COUNT, (int)fields.size());
		return out;
	}
	double arg[9], p[3];
	for (int i = 0; i < 9; i++)
		arg[i] = strtod(fields[i].c_str(), nullptr);
	TurnPoint(arg, p);
	snprintf(out, sizeof out, CK_FORMULA_RESULT, p[0], p[1], p[2]);
	return out;
}

#endif
