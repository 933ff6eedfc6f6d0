#ifndef CK_FORMULA_LINES_REFERENCE_H
#define CK_FORMULA_LINES_REFERENCE_H

/*
 * What ck_formula prints for the fields of one line, the slow way it does
 * it: strtod on each field (a C string, so it ends at any NUL), TurnPoint,
 * and printf's own formats.  The tests and the fuzzer hold AnswerLine to it.
 * ReferenceLoose is the strict reading: the first of nine fields that
 * strtod does not read in full.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "turn.h"

inline std::vector<std::string>
ReferenceFields(const std::string &line)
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
	return fields;
}

/* The position (from 1) of the first field strtod stops short in, or 0. */
inline size_t
ReferenceLoose(const std::string &line)
{
	std::vector<std::string> fields = ReferenceFields(line);
	if (fields.size() != 9)
		return 0;
	for (size_t i = 0; i < 9; i++) {
		char *stop;
		strtod(fields[i].c_str(), &stop);
		if (stop != fields[i].c_str() + fields[i].size())
			return i + 1;
	}
	return 0;
}

inline std::string
ReferenceLine(const std::string &line)
{
	std::vector<std::string> fields = ReferenceFields(line);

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
