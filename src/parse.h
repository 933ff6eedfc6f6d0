#ifndef CK_FORMULA_PARSE_H
#define CK_FORMULA_PARSE_H

/*
 * Fields read as ck_formula reads its arguments: each the double that
 * atof gives for its bytes.
 */
#include <stddef.h>

/* The double that atof gives for the bytes [s, end), read up to any NUL. */
double ReadNumber(const char *s, const char *end);

/*
 * The fields of the line at s, a line ending at the first "\n" or at end,
 * as ck_formula reads its arguments: the first nine read into arg (the
 * third left as it was), their number in *fields.  Fields are the runs of
 * bytes other than space, \t, \r, \v and \f.  Where loose is given, *loose
 * is the position (from 1) of the first of nine fields that strtod does
 * not read in full, or 0, and 0 for a line without nine.  Returns the
 * line's end.
 */
const char *ReadArguments(const char *s, const char *end, double arg[9], size_t *fields,
    size_t *loose);

/*
 * The two ways ReadArguments reads a line, for the tests: field after
 * field, or the line's bytes classified 64 at a time with AVX-512 and its
 * subsets for integers (the ten features CpuWideIntegers asks for, in
 * cpu_lanes.h).  A path that is not available must not be asked for;
 * ReadArguments takes the wide one where it is.
 */
enum read_path { READ_PATH_SCALAR, READ_PATH_AVX512 };
bool read_path_available(read_path path);
const char *ReadArgumentsPath(read_path path, const char *s, const char *end, double arg[9],
    size_t *fields, size_t *loose);

/*
 * The same with the fields split at each delimiter instead of at runs of
 * blanks: k delimiters make k + 1 fields, empty ones among them, and the
 * blanks around a field (but the delimiter) are no part of it.  A line
 * of those blanks alone has no fields.  Under loose an empty field is
 * loose.
 */
const char *ReadDelimitedArguments(const char *s, const char *end, unsigned char delimiter,
    double arg[9], size_t *fields, size_t *loose);

#endif
