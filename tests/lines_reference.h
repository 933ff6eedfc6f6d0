#ifndef CK_FORMULA_LINES_REFERENCE_H
#define CK_FORMULA_LINES_REFERENCE_H

/*
 * What ck_formula prints for the fields of one line, the slow way it does
 * it: strtod on each field (a C string, so it ends at any NUL), TurnPoint,
 * and printf's own formats (a NaN's sign written on Windows, as there).  The tests and the fuzzer hold AnswerLine to it.
 * ReferenceLoose is the strict reading: the first of nine fields that
 * strtod does not read in full.  With a delimiter, the fields are split
 * at it instead of at blanks, as cut -d splits them.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "turn.h"

inline std::vector<std::string>
ReferenceFields(const std::string &line, int delimiter = -1)
{
	std::string blanks = " \t\r\v\f";
	std::vector<std::string> fields;
	if (delimiter >= 0) {
		/* Split at each delimiter, the other blanks around each field cut off. */
		blanks.erase(std::remove(blanks.begin(), blanks.end(), (char)delimiter), blanks.end());
		if (line.find_first_not_of(blanks) == std::string::npos)
			return fields;
		for (size_t at = 0;; at++) {
			size_t stop = line.find((char)delimiter, at);
			std::string f = line.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
			size_t a = f.find_first_not_of(blanks), b = f.find_last_not_of(blanks);
			fields.push_back(a == std::string::npos ? "" : f.substr(a, b - a + 1));
			if (stop == std::string::npos)
				return fields;
			at = stop;
		}
	}
	for (size_t at = 0;;) {
		at = line.find_first_not_of(blanks, at);
		if (at == std::string::npos)
			break;
		size_t stop = line.find_first_of(blanks, at);
		if (stop == std::string::npos)
			stop = line.size();
		fields.push_back(line.substr(at, stop - at));
		at = stop;
	}
	return fields;
}

/*
 * The position (from 1) of the first field strtod stops short in, or 0;
 * an empty field (split at a delimiter) is no number either.
 */
inline size_t
ReferenceLoose(const std::string &line, int delimiter = -1)
{
	std::vector<std::string> fields = ReferenceFields(line, delimiter);
	if (fields.size() != 9)
		return 0;
	for (size_t i = 0; i < 9; i++) {
		char *stop;
		strtod(fields[i].c_str(), &stop);
		if (stop != fields[i].c_str() + fields[i].size() || fields[i].empty())
			return i + 1;
	}
	return 0;
}

/*
 * printf("%.14f", x) as ck_formula writes it: on Windows, whose C library
 * writes "nan" whatever the sign, it writes a NaN's sign as glibc does.
 */
inline std::string
ReferenceFixed(double x)
{
	char out[400];
#ifdef _WIN32
	if (std::isnan(x))
		return std::signbit(x) ? "-nan" : "nan";
#endif
	snprintf(out, sizeof out, "%.14f", x);
	return out;
}

inline std::string
ReferenceLine(const std::string &line, int delimiter = -1)
{
	std::vector<std::string> fields = ReferenceFields(line, delimiter);

	char out[3 * 400];
	if (fields.size() != 9) {
		snprintf(out, sizeof out, CK_FORMULA_COUNT, (int)fields.size());
		return out;
	}
	double arg[9], p[3];
	for (int i = 0; i < 9; i++)
		arg[i] = strtod(fields[i].c_str(), nullptr);
	TurnPoint(arg, p);
	return ReferenceFixed(p[0]) + "\t" + ReferenceFixed(p[1]) + "\t" + ReferenceFixed(p[2]) + "\n";
}

#endif
