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
 * line's end.  On the process's wide path (cpu_lanes.h) the line's bytes
 * are classified 64 at a time with AVX-512, otherwise read field after
 * field, with the same results.
 */
const char *ReadArguments(const char *s, const char *end, double arg[9], size_t *fields,
    size_t *loose);

/*
 * Up to max lines from s, each read as ReadArguments reads it: the count
 * of each line's fields in fields[], and, where loose is given, its loose
 * position in loose[].  The lines of nine fields fill rows, nine doubles
 * each, one after another, the third of each 0; the fields of other
 * lines are not read.  Stops at end, and returns the count of lines read,
 * *stop then past the last one's "\n" (or at end).  On the wide path the
 * lines' digits are all read first, then rounded, with the same results.
 */
size_t ReadLines(const char *s, const char *end, size_t max, double *rows, size_t fields[],
    size_t loose[], const char **stop);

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
