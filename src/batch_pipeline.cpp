/*
 * The pipeline: the reader's thread, the workers, the budget of bytes in
 * flight, and how every thread is stopped and joined.
 */
#include <fenv.h>

#include <algorithm>
#include <new>

#include "batch_io.h"
#include "batch_pipeline.h"

/*
 * The reader's thread first, which every worker needs, then the workers:
 * where only some threads can be had, those that started go on.  The
 * reader waits for them before it reads anything, so that with none the
 * calling thread can take the input over whole.
 */
int
Pipeline::Start(int n)
{
	try {
		reader_thread_ = std::thread([this] { ReadAll(); });
	} catch (const std::exception &) {	/* no thread, or no memory for one */
		return 0;
	}
	/*
	 * The reader's first block, made before the workers, so that where
	 * memory is short (the threads' stacks are the most of it) their
	 * stacks leave room for it: every later block can wait for it.
	 */
	try {
		Block *b = TakeSpare();
		b->in.Reserve(2 * kBlockBytes);
		b->out.Reserve(kOutBlock);
		reader_.Reserve();
		Return(b);
	} catch (const std::bad_alloc &) {
		n = 0;
	}
	{
		/*
		 * Where threads are started until no more fit, some room for
		 * the blocks besides the first, which otherwise would have to
		 * make do with the first block's memory alone.
		 */
		AddressRoom room(8u << 20);
		for (int i = 0; i < n; i++) {
			try {
				workers_.emplace_back([this] { Work(); });
			} catch (const std::exception &) {
				break;
			}
		}
	}
	{
		std::lock_guard<std::mutex> lock(mu_);
		/*
		 * alone_ is published here, under the lock the workers take
		 * for their first block, never after they may have read it.
		 */
		if (workers_.empty()) {
			stop_ = true;	/* it has read nothing */
		} else {
			go_ = true;
			alone_ = false;
		}
		/*
		 * Blocks read ahead: one turning for each worker, one waiting
		 * for half of them, and two for the writer.  More is
		 * slower, the blocks' memory colder when reused: reading as far
		 * ahead as the budget lets gave 0.89 of four processes' speed at
		 * -j 4 against 0.96, and two waiting for each worker 0.90 of
		 * fifteen processes' at -j 15 against 0.92 (medians of 21
		 * alternating rounds).
		 */
		ahead_ = workers_.size() + workers_.size() / 2 + 2;
	}
	room_cv_.notify_all();
	if (workers_.empty()) {
		reader_thread_.join();
		stop_ = false;
		return 0;
	}
	return (int)workers_.size();
}

Block *
Pipeline::NextDone()
{
	if (alone_)
		return ReadAndTurn();
	std::unique_lock<std::mutex> lock(mu_);
	done_cv_.wait(lock, [this] {
		return flight_.empty() ? read_all_ : flight_.front()->ready || flight_.front()->full;
	});
	if (flight_.empty())
		return nullptr;
	Block *b = flight_.front();
	if (!b->full)
		flight_.pop_front();
	return b;
}

void
Pipeline::Return(Block *b)
{
	std::lock_guard<std::mutex> lock(mu_);
	if (b->full) {
		b->drained += b->out.len;
		b->out.len = 0;
		b->full = false;
		part_cv_.notify_all();
		return;
	}
	b->Shrink();
	used_ -= b->charge;
	b->charge = b->in.cap + b->out.cap;
	used_ += b->charge;
	spare_.push_back(b);
	room_cv_.notify_one();
}

void
Pipeline::Finish()
{
	{
		std::lock_guard<std::mutex> lock(mu_);
		stop_ = true;
		work_.clear();
	}
	work_cv_.notify_all();
	room_cv_.notify_all();
	part_cv_.notify_all();
	/*
	 * Only after an error is the reader still there when the input is
	 * not all read; it may be waiting for input, which the stop protocol
	 * ends.
	 */
	if (reader_thread_.joinable()) {
		reader_.Stop();
		StopWaiting(reader_thread_, reader_done_);
		reader_thread_.join();
	}
	for (std::thread &t : workers_)
		t.join();
	workers_.clear();
}

/* With no thread of its own: read a block in this one and turn it. */
Block *
Pipeline::ReadAndTurn()
{
	Block *b;
	try {
		b = TakeSpare();
		if (b == nullptr || !reader_.Next(*b, ReadSize()))
			return nullptr;
	} catch (const std::bad_alloc &) {
		out_of_memory_ = true;
		return nullptr;
	}
	Turn(b);
	Learn(*b);
	return b;
}

/*
 * Turn b's lines, flagging it when memory runs out.  With threads, its
 * output buffer, when full, waits for b to come first in flight and
 * for the writer to write it.
 */
void
Pipeline::Turn(Block *b)
{
	try {
		if (alone_)
			TurnBlock(*b, rules_, nullptr);
		else
			TurnBlock(*b, rules_, [this, b] { return Drain(b); });
	} catch (const std::bad_alloc &) {
		b->failed = true;
	}
}

/*
 * b's output buffer is full: where b is not first in flight and the
 * budget has room, the buffer grows by half, so that the lines go on at
 * once; else, or where memory for that cannot be had, b waits to come
 * first in flight, and the writer writes the buffer and empties it.
 * false on a stop.
 */
bool
Pipeline::Drain(Block *b)
{
	std::unique_lock<std::mutex> lock(mu_);
	size_t more = b->out.cap / 2 + kLineMax;
	if (b != flight_.front() && used_ + more <= kBudget) {
		used_ += more;
		b->charge += more;
		lock.unlock();
		try {
			b->out.Reserve(b->out.cap - b->out.len + more);
			return true;
		} catch (const std::bad_alloc &) {
		}
		lock.lock();
		used_ -= more;
		b->charge -= more;
	}
	b->full = true;
	if (b == flight_.front())
		done_cv_.notify_one();
	part_cv_.wait(lock, [this, b] { return stop_ || !b->full; });
	return !stop_;
}

/*
 * With mu_ held, or with no thread of its own: what b's lines wrote for
 * their bytes, which sizes the reads and output buffers to come; a block
 * of a few long lines says little, and is passed over.
 */
void
Pipeline::Learn(const Block &b)
{
	if (b.in.len >= kBlockBytesLeast)
		out_per_in_ = (double)(b.drained + b.out.len) / b.in.len;
}

/*
 * With mu_ held, or with no thread of its own: the bytes to read for a
 * block whose lines fill 3/4 of kOutBlock.
 */
size_t
Pipeline::ReadSize() const
{
	double size = (kOutBlock * 3 / 4) / std::max(out_per_in_, 1e-3);
	return size >= kBlockBytes ? kBlockBytes : size <= kBlockBytesLeast ? kBlockBytesLeast : (size_t)size;
}

/* The reader's thread: blocks in, while the budget has room. */
void
Pipeline::ReadAll()
{
	HearStop();
	{
		std::unique_lock<std::mutex> lock(mu_);
		room_cv_.wait(lock, [this] { return go_ || stop_; });
	}
	for (;;) {
		{
			std::unique_lock<std::mutex> lock(mu_);
			room_cv_.wait(lock, [this] { return stop_ || flight_.size() < ahead_; });
		}
		Block *b = nullptr;
		size_t size;
		double out_per_in;
		try {
			/*
			 * Room for a read and its carry before any byte is taken
			 * from the input, so that memory that runs out here can
			 * wait for the blocks in flight to be written.
			 */
			{
				std::lock_guard<std::mutex> lock(mu_);
				size = ReadSize();
				out_per_in = out_per_in_;
			}
			try {
				b = TakeSpare();
				if (b != nullptr) {
					b->in.len = 0;
					b->in.Reserve(size + size / 4);
				}
			} catch (const std::bad_alloc &) {
				if (b != nullptr)
					Idle(b);
				if (Drained())
					continue;
				throw;
			}
			if (b == nullptr || !reader_.Next(*b, size, true))
				break;
			if (!Charge(b, out_per_in))
				break;
		} catch (const std::bad_alloc &) {
			out_of_memory_ = true;
			break;
		}
		std::lock_guard<std::mutex> lock(mu_);
		b->ready = false;
		flight_.push_back(b);
		work_.push_back(b);
		work_cv_.notify_one();
	}
	std::lock_guard<std::mutex> lock(mu_);
	read_all_ = true;
	reader_done_ = true;
	done_cv_.notify_all();
}

Block *
Pipeline::TakeSpare()
{
	std::lock_guard<std::mutex> lock(mu_);
	if (stop_)
		return nullptr;
	std::vector<Block *> &from = !spare_.empty() ? spare_ : blocks_idle_;
	if (from.empty()) {
		blocks_.emplace_back(new Block);
		return blocks_.back().get();
	}
	Block *b = from.back();
	from.pop_back();
	return b;
}

/*
 * Make room for b's lines, a quarter more than out_per_in says they
 * write, its bytes and that room counted against the budget, which
 * counts every block's memory, spare ones too; false on a stop.  Over
 * the budget, spare blocks give their memory back first; then the
 * reader waits for blocks to be written.  A block larger than the whole
 * budget waits for all others to be written and goes alone.
 */
bool
Pipeline::Charge(Block *b, double out_per_in)
{
	double want = (b->in.len + b->want) * out_per_in * 1.25 + kLineMax;
	size_t bound = want < kOutBlock ? (size_t)want : kOutBlock;
	/*
	 * A buffer made anew gets an eighth more than the bound, which moves
	 * a little with every block's lines: else one block in three made
	 * its buffer again, and fifteen threads waited on the kernel's
	 * mapping of memory.
	 */
	size_t grown = std::min(bound + bound / 8, kOutBlock);
	size_t charge = b->in.cap + (b->out.cap >= bound ? b->out.cap : grown);
	{
		std::unique_lock<std::mutex> lock(mu_);
		for (;;) {
			if (stop_)
				return false;
			if (used_ - b->charge + charge <= kBudget)
				break;
			/*
			 * Room that the first blocks took, before the lines
			 * said what they write, given back where it is wanted:
			 * kept where there is room, since memory that is short
			 * (ulimit -v) may not be had again.
			 */
			if (b->out.cap > 2 * bound) {
				b->out.Trim(0);
				charge = b->in.cap + grown;
				continue;
			}
			if (!spare_.empty()) {
				Block *s = spare_.back();
				spare_.pop_back();
				IdleLocked(s);
				continue;
			}
			if (flight_.empty())
				break;
			room_cv_.wait(lock);
		}
		used_ = used_ - b->charge + charge;
		b->charge = charge;
	}
	b->out.len = 0;
	while (b->out.cap < bound) {
		b->out.data.reset();
		b->out.cap = 0;
		try {
			b->out.data.reset(new char[grown]);
			b->out.cap = grown;
		} catch (const std::bad_alloc &) {
			if (!Drained())
				throw;
		}
	}
	return true;
}

/*
 * Memory ran out in the reader: wait until every block in flight is
 * written and give back the spare blocks' memory, so that a limit on
 * memory (ulimit -v, where the threads' stacks took much of it) slows the
 * reading instead of ending it.  false when there was none in flight, or
 * on a stop: memory ran out indeed.
 */
bool
Pipeline::Drained()
{
	std::unique_lock<std::mutex> lock(mu_);
	if (flight_.empty() && spare_.empty())
		return false;
	room_cv_.wait(lock, [this] { return stop_ || flight_.empty(); });
	if (stop_)
		return false;
	for (Block *s : spare_)
		IdleLocked(s);
	spare_.clear();
	return true;
}

/* b, with its memory given back, to the blocks without: with mu_ held, or taking it. */
void
Pipeline::IdleLocked(Block *b)
{
	used_ -= b->charge;
	b->charge = 0;
	b->in.Trim(0);
	b->out.Trim(0);
	blocks_idle_.push_back(b);
}

void
Pipeline::Idle(Block *b)
{
	std::lock_guard<std::mutex> lock(mu_);
	IdleLocked(b);
}

void
Pipeline::Work()
{
	/* Each thread has its own environment: round to nearest, no flush. */
	fesetenv(FE_DFL_ENV);
	std::unique_lock<std::mutex> lock(mu_);
	for (;;) {
		work_cv_.wait(lock, [this] { return stop_ || !work_.empty(); });
		if (stop_)
			return;
		Block *b = work_.front();
		work_.pop_front();
		lock.unlock();
		if (b->source != nullptr)
			reader_.Fill(*b);
		Turn(b);
		lock.lock();
		b->ready = true;
		Learn(*b);
		if (b == flight_.front())
			done_cv_.notify_one();
	}
}

