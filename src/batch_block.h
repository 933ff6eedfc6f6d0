#ifndef CK_FORMULA_BATCH_BLOCK_H
#define CK_FORMULA_BATCH_BLOCK_H

/*
 * ck_formula_batch's unit of work: a block of whole lines of one file, the
 * lines they give, and the bound of the bytes those can be, which the
 * pipeline's budget counts.
 */
#include <stddef.h>
#include <string.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "lines.h"

/*
 * What one read asks for, and so the size of most blocks from a file.
 * A block is the unit that the threads hand on, each hand-over a lock and
 * often a wake-up: at 512 KiB, some 3,000 lines of numbers and 1.5 ms of
 * work, the hand-overs cost little beside the lines even on many cores.
 */
const size_t kBlockBytes = 512 * 1024;
/*
 * The most a block of a file mapped into memory (batch_reader.h) takes:
 * such blocks cost no copy, only a hand-over, and so go larger, as far as
 * the budget (below) has room for as many as the threads keep in flight.
 */
const size_t kMappedBytesMost = 4 * kBlockBytes;
/*
 * The least a read asks for where the lines write much more than their
 * bytes, so that a block's output stays within its buffer (below).
 */
const size_t kBlockBytesLeast = 16 * 1024;
/*
 * The peak resident size at the most, whatever the input and -j, besides
 * about three times the longest line: the budget (below), the program, a
 * thousand threads' stacks and one block being read.  The manual page and
 * the README state it, and the tests hold the program to it.
 */
const size_t kResidentMost = 64u << 20;
/*
 * The bytes of the blocks in flight, read and to be written, at the most,
 * which keeps the peak resident size under kResidentMost; a line longer
 * than the budget is let through alone, so it costs its own length
 * besides.
 */
const size_t kBudget = 32u << 20;
/*
 * No line writes more than 47 bytes for each byte in.  The most a line
 * writes is kLineMax (978); a point of 300 integer digits needs a field
 * of at least five bytes ("1e308"), so with eight more fields and their
 * blanks the line has at least 21, 978 / 21 < 47.  A count message is 22
 * bytes for the one of an empty line.  Lines of long decimals write about
 * a third of their bytes, lines of small integers about three times them.
 */
const size_t kOutPerIn = 47;
/*
 * The most output buffer a block that threads turn is given.  Its lines
 * are sized by what the lines before wrote, to fill about three quarters
 * of it; lines that write more than that grow it where the budget has
 * room, else the writer writes what is there once the block is first in
 * flight, and the lines go on.
 */
const size_t kOutBlock = 4 * kBlockBytes + kLineMax;

/* An open regular file whose blocks their workers read (batch_reader.h). */
struct Source;
/* A regular file's pages mapped into memory, where a block's lines lie. */
struct Window;
class Reader;

/* A growable run of bytes that is never cleared: filling it costs nothing. */
struct Bytes {
	std::unique_ptr<char[]> data;
	size_t len = 0, cap = 0;

	/* Room for n more bytes after len; throws std::bad_alloc. */
	void Reserve(size_t n)
	{
		if (len + n <= cap)
			return;
		size_t want = cap + cap / 2 > len + n ? cap + cap / 2 : len + n;
		std::unique_ptr<char[]> bigger(new char[want]);
		if (len > 0)
			memcpy(bigger.get(), data.get(), len);
		data.swap(bigger);
		cap = want;
	}
	/* Give back the memory of an outsized one. */
	void Trim(size_t keep)
	{
		if (cap > keep) {
			data.reset();
			len = cap = 0;
		}
	}
};

/*
 * Whole lines of one file, and the lines they give; and where the file
 * failed after them, what standard error says of it once they are
 * written, so that every message comes in input order, whatever -j.
 */
struct Block {
	Bytes in, out;
	size_t file = 0;
	size_t charge = 0;	/* bytes held under the budget */
	LineTally tally;
	std::string note;	/* a file that could not be read or is the output */
	bool ready = false;	/* turned */
	bool full = false;	/* out is full, to be written before the lines go on */
	size_t drained = 0;	/* the bytes of out written before it was full */
	/*
	 * Where source is set, the block's lines are still in the file: want
	 * bytes at offset, for the worker to read into in's room.
	 */
	std::shared_ptr<Source> source;
	off_t offset = 0;
	size_t want = 0;
	/*
	 * Where window is set too, those want bytes are not read but mapped,
	 * at text: the lines are turned where they lie, in the file's pages.
	 */
	std::shared_ptr<Window> window;
	const char *text = nullptr;
	/*
	 * The tally of the lines before the text: those written before a
	 * mapped block whose file was cut short was read again.
	 */
	LineTally before;
	bool ended = false;	/* the file could not be read on after these lines */
	bool failed = false;	/* memory ran out while turning */

	/* The block's lines, where they are: in its own bytes, or mapped. */
	const char *Text() const { return window != nullptr ? text : in.data.get(); }
	size_t Length() const { return window != nullptr ? want : in.len; }

	/*
	 * Give back the memory of a block that held a very long line, keeping
	 * what a block of kBlockBytes and its lines take.
	 */
	void Shrink()
	{
		in.Trim(4 * kBlockBytes);
		out.Trim(kOutBlock);
	}
};

/*
 * Called when b's output buffer is full, to have it written and emptied;
 * false when it will not be (a stop).
 */
typedef std::function<bool()> Drain;

/*
 * Turn every line of b, read as rules say; the last may lack its "\n"
 * (the end of a file).
 * Without drain, b's output grows to hold all of them; with it, drain
 * empties the buffer whenever it is full.  false when drain said no and
 * b's lines are not all turned.  Lines mapped from a file that has since
 * become shorter than them are read again from it by reader, from the
 * first whose answer is not yet written, before the buffer is emptied
 * and at the end: so no answer of a page taken away is ever written.
 */
bool TurnBlock(Block &b, const LineRules &rules, const Drain &drain, const Reader &reader);

/*
 * The tally of b's first lines lines alone, as TurnBlock counts them:
 * for the summary after a write error, which counts the lines written.
 */
LineTally TallyFirstLines(const Block &b, uint64_t lines, const LineRules &rules);

#endif
