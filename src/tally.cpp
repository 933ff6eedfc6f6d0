#include "tally.h"

/*
 * A block's lines are numbered from 1 within the block: the first bad
 * one's place in its file is the lines of that file before the block plus
 * its number there.  Only the first block with a bad line sets the place;
 * the counts are sums.
 */
void
Tally::Add(size_t file, const LineTally &t)
{
	if (file != file_) {
		file_ = file;
		line_ = 0;
	}
	if (t.bad > 0 && bad_ == 0)
		first_bad_ = {file, line_ + t.first_bad, t.first_bad_fields};
	if (t.loose > 0 && loose_ == 0)
		first_loose_ = {file, line_ + t.first_loose, t.first_loose_field};
	bad_ += t.bad;
	loose_ += t.loose;
	line_ += t.lines;
}
