#ifndef CK_FORMULA_TALLY_H
#define CK_FORMULA_TALLY_H

/*
 * The summary of a whole run of ck_formula_batch: how many lines had
 * another count of fields than nine, or (when read strictly) a field that
 * is not a number in full, and where the first of each was, by file and
 * line.  Blocks come in input order, each with the LineTally of its own
 * lines numbered from 1; here they are numbered on within each file.
 */
#include <stddef.h>
#include <stdint.h>

#include "lines.h"

/* A line by its file (an index into the run's names) and number from 1. */
struct Place {
	size_t file = 0;
	uint64_t line = 0;
	size_t what = 0;	/* the count of fields, or the field's position */
};

class Tally {
public:
	/* Count the block of file that comes next in input order. */
	void Add(size_t file, const LineTally &t);

	uint64_t bad() const { return bad_; }
	uint64_t loose() const { return loose_; }
	const Place &first_bad() const { return first_bad_; }
	const Place &first_loose() const { return first_loose_; }

private:
	uint64_t bad_ = 0, loose_ = 0;
	Place first_bad_, first_loose_;
	size_t file_ = SIZE_MAX;	/* the file of the last block added */
	uint64_t line_ = 0;		/* the lines of file_ before the next block */
};

#endif
