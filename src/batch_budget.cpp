/*
 * The memory policy: how much is read, what room the lines get, and what
 * gives way when the budget is met.  The figures behind the choices are
 * in docs/benchmarks.md.
 */
#include <algorithm>

#include "batch_budget.h"

/*
 * One block turning for each worker, one waiting for every two, and two
 * for the writer.  More is slower, the blocks' memory colder when reused.
 */
size_t
Budget::Ahead(size_t workers)
{
	return workers + workers / 2 + 2;
}

/*
 * Twice as many: a mapped block's memory is its file's pages, never
 * reused, and the reader and the writer, woken for each block, often wait
 * for a core the workers hold; the queue then keeps the workers going.
 */
size_t
Budget::AheadMapped(size_t workers)
{
	return 2 * Ahead(workers);
}

/*
 * A mapping spares the copy of a block's bytes, but in one address space
 * all the threads pay for every mapping and unmapping (the page tables'
 * locks, and an interrupt of each core the program runs on for every
 * unmapping), where a copy costs only the worker that makes it: with
 * two workers mapping is the faster, with three the two are even, and
 * with more the copies are, the more the more workers (docs/benchmarks.md).
 * Alone, with no thread but its own, the program always maps.
 */
bool
Budget::Maps(size_t workers)
{
	return workers <= 3;
}

size_t
Budget::ReadSize(size_t most) const
{
	double size = (kOutBlock * 3 / 4) / std::max(out_per_in_, 1e-3);
	return size >= most ? most : size <= kBlockBytesLeast ? kBlockBytesLeast : (size_t)size;
}

size_t
Budget::MapSize(size_t ahead) const
{
	size_t share = kBudget * 2 / (3 * std::max(ahead, (size_t)1));
	return ReadSize(std::min(std::max(share, kBlockBytes), kMappedBytesMost));
}

void
Budget::Learn(const Block &b)
{
	if (b.Length() >= kBlockBytesLeast)
		out_per_in_ = (double)(b.drained + b.out.len) / b.Length();
}

void
Budget::Recount(Block *b)
{
	used_ -= b->charge;
	b->charge = b->in.cap + b->out.cap + (b->window != nullptr ? b->want : 0);
	used_ += b->charge;
}

void
Budget::Release(Block *b)
{
	used_ -= b->charge;
	b->charge = 0;
}

/* By half, so that the lines go on at once, while the budget has room. */
size_t
Budget::Grow(Block *b)
{
	size_t more = b->out.cap / 2 + kLineMax;
	if (used_ + more > kBudget)
		return 0;
	used_ += more;
	b->charge += more;
	return more;
}

void
Budget::Ungrow(Block *b, size_t more)
{
	used_ -= more;
	b->charge -= more;
}

/*
 * A quarter more than out_per_in says b's lines write.  A buffer made
 * anew gets an eighth more than the bound, which moves a little with
 * every block's lines: else many blocks made their buffers again, and the
 * threads waited on the kernel's mapping of memory.
 */
Budget::Room
Budget::RoomFor(const Block &b, double out_per_in) const
{
	double want = (b.in.len + b.want) * out_per_in * 1.25 + kLineMax;
	size_t bound = want < kOutBlock ? (size_t)want : kOutBlock;
	return {bound, std::min(bound + bound / 8, kOutBlock)};
}

/*
 * b's input, its pages where mapped, and its output buffer as it is where
 * large enough, else as it will be made.
 */
size_t
Budget::Charge(const Block &b, const Room &room) const
{
	return b.in.cap + (b.window != nullptr ? b.want : 0) +
	    (b.out.cap >= room.bound ? b.out.cap : room.grown);
}

/*
 * Over the budget, room that the first blocks took, before the lines
 * said what they write, is given back where it is wanted (kept where
 * there is room, since memory that is short, under ulimit -v, may not be
 * had again); then the spare blocks' memory; then the reader waits for
 * blocks to be written.  A block larger than the whole budget waits for
 * all others to be written and goes alone.
 */
Budget::Step
Budget::Next(const Block &b, const Room &room, bool spare, bool alone) const
{
	if (used_ - b.charge + Charge(b, room) <= kBudget)
		return kTake;
	if (b.out.cap > 2 * room.bound)
		return kTrimOutput;
	if (spare)
		return kIdleSpare;
	if (alone)
		return kTake;
	return kWait;
}

void
Budget::Take(Block *b, const Room &room)
{
	size_t charge = Charge(*b, room);
	used_ = used_ - b->charge + charge;
	b->charge = charge;
}
