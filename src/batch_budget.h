#ifndef CK_FORMULA_BATCH_BUDGET_H
#define CK_FORMULA_BATCH_BUDGET_H

/*
 * ck_formula_batch's memory policy: the budget of bytes in flight, what
 * a block's lines write for their bytes, learnt from the blocks before,
 * and from these the size of each read, the room its lines are given and
 * how many blocks are read ahead.  Decisions and counts only, with no
 * lock and no wait of its own: the pipeline (batch_pipeline.h) calls it
 * with its lock held, or with no thread besides its own, and does what
 * it says.
 */
#include <stddef.h>

#include "batch_block.h"

class Budget {
public:
	/* The blocks in flight at the most, for so many workers. */
	static size_t Ahead(size_t workers);
	/* The same where the blocks are mapped, not read. */
	static size_t AheadMapped(size_t workers);
	/* Whether a file's blocks are mapped, with so many workers. */
	static bool Maps(size_t workers);

	/*
	 * The bytes to read for a block whose lines fill 3/4 of kOutBlock,
	 * most at the most.
	 */
	size_t ReadSize(size_t most = kBlockBytes) const;
	/*
	 * The same for a block mapped, ahead blocks in flight: the budget
	 * shared among them, with room for their output.
	 */
	size_t MapSize(size_t ahead) const;
	/* The bytes written for a byte read, as learnt so far. */
	double out_per_in() const { return out_per_in_; }
	/*
	 * What b's lines wrote for their bytes, which sizes the reads and
	 * output buffers to come; a block of a few long lines says little,
	 * and is passed over.
	 */
	void Learn(const Block &b);

	/* b's memory counted as it is now (b given back, a buffer made or freed). */
	void Recount(Block *b);
	/* b's memory given back: no longer counted. */
	void Release(Block *b);

	/*
	 * b's output buffer is full and b is not first in flight: the bytes
	 * by which the buffer may grow, counted against the budget, or 0
	 * where that would go over it.  Ungrow takes them back where the
	 * memory could not be had.
	 */
	size_t Grow(Block *b);
	void Ungrow(Block *b, size_t more);

	/*
	 * The room b's lines are given before they are turned: an output
	 * buffer of at least bound bytes, made anew at grown.
	 */
	struct Room {
		size_t bound, grown;
	};
	Room RoomFor(const Block &b, double out_per_in) const;

	/*
	 * What must happen before b's bytes and room can be counted: nothing
	 * (Take them), its outsized output buffer given back, a spare
	 * block's memory given back, or a wait for blocks in flight to be
	 * written.  spare: there is a spare block; alone: no other block is
	 * in flight, so that b goes whatever its size.
	 */
	enum Step { kTake, kTrimOutput, kIdleSpare, kWait };
	Step Next(const Block &b, const Room &room, bool spare, bool alone) const;
	void Take(Block *b, const Room &room);

private:
	size_t Charge(const Block &b, const Room &room) const;

	size_t used_ = 0;	/* bytes counted: every block's memory, spare ones too */
	/* bytes written for a byte read, learnt: at first the most there can be */
	double out_per_in_ = kOutPerIn;
};

#endif
