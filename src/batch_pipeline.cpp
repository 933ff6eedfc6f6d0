/*
 * The pipeline: the reader's thread, the workers, the blocks handed
 * between them under one lock, and how every thread is stopped and
 * joined.  What the budget of bytes in flight allows is Budget's to say.
 */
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
		ahead_ = Budget::Ahead(workers_.size());
		ahead_mapped_ = Budget::AheadMapped(workers_.size());
		if (!Budget::Maps(workers_.size()))
			reader_.ReadNotMap();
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
	/* A mapped block's pages unmapped, its file closed if it was the last. */
	b->window.reset();
	b->source.reset();
	b->Shrink();
	budget_.Recount(b);
	spare_.push_back(b);
	if (flight_.size() <= room_at_)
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
		if (b == nullptr || !reader_.Next(*b, budget_.ReadSize(), false, budget_.MapSize(ahead_mapped_)))
			return nullptr;
	} catch (const std::bad_alloc &) {
		out_of_memory_ = true;
		return nullptr;
	}
	Turn(b);
	budget_.Learn(*b);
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
			TurnBlock(*b, rules_, nullptr, reader_);
		else
			TurnBlock(*b, rules_, [this, b] { return Drain(b); }, reader_);
	} catch (const std::bad_alloc &) {
		b->failed = true;
	}
}

/*
 * b's output buffer is full: where b is not first in flight and the
 * budget lets it, the buffer grows, so that the lines go on at once;
 * else, or where memory for that cannot be had, b waits to come first in
 * flight, and the writer writes the buffer and empties it.  false on a
 * stop.
 */
bool
Pipeline::Drain(Block *b)
{
	std::unique_lock<std::mutex> lock(mu_);
	size_t more = b != flight_.front() ? budget_.Grow(b) : 0;
	if (more > 0) {
		lock.unlock();
		try {
			b->out.Reserve(b->out.cap - b->out.len + more);
			return true;
		} catch (const std::bad_alloc &) {
		}
		lock.lock();
		budget_.Ungrow(b, more);
	}
	b->full = true;
	if (b == flight_.front())
		done_cv_.notify_one();
	part_cv_.wait(lock, [this, b] { return stop_ || !b->full; });
	return !stop_;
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
	/* Whether the last block was mapped: so, most likely, is the next. */
	bool mapping = false;
	for (;;) {
		{
			/*
			 * Full, the reader waits for room; mapping, for half the
			 * blocks to be written, and then maps the rest in one go:
			 * a wake-up a block, where the workers hold every core,
			 * waited for one.
			 */
			std::unique_lock<std::mutex> lock(mu_);
			size_t most = mapping ? ahead_mapped_ : ahead_;
			if (flight_.size() >= most) {
				room_at_ = mapping ? most / 2 : most - 1;
				room_cv_.wait(lock, [this] { return stop_ || flight_.size() <= room_at_; });
				room_at_ = SIZE_MAX;
			}
		}
		Block *b = nullptr;
		size_t size, mapped;
		double out_per_in;
		try {
			/*
			 * Room for a read and its carry before any byte is taken
			 * from the input, so that memory that runs out here can
			 * wait for the blocks in flight to be written.
			 */
			{
				std::lock_guard<std::mutex> lock(mu_);
				size = budget_.ReadSize();
				mapped = budget_.MapSize(ahead_mapped_);
				out_per_in = budget_.out_per_in();
			}
			try {
				b = TakeSpare();
				if (b != nullptr) {
					b->in.len = 0;
					if (!reader_.Mappable(mapped))
						b->in.Reserve(size + size / 4);
				}
			} catch (const std::bad_alloc &) {
				if (b != nullptr)
					Idle(b);
				if (Drained())
					continue;
				throw;
			}
			if (b == nullptr || !reader_.Next(*b, size, true, mapped))
				break;
			mapping = b->window != nullptr;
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
 * Make room for b's lines as the budget says, counted against it once
 * it has room, doing what it asks for that meanwhile; false on a stop.
 */
bool
Pipeline::Charge(Block *b, double out_per_in)
{
	Budget::Room room = budget_.RoomFor(*b, out_per_in);
	{
		std::unique_lock<std::mutex> lock(mu_);
		for (bool taken = false; !taken;) {
			if (stop_)
				return false;
			switch (budget_.Next(*b, room, !spare_.empty(), flight_.empty())) {
			case Budget::kTake:
				budget_.Take(b, room);
				taken = true;
				break;
			case Budget::kTrimOutput:
				b->out.Trim(0);
				break;
			case Budget::kIdleSpare:
				IdleLocked(spare_.back());
				spare_.pop_back();
				break;
			case Budget::kWait:
				room_cv_.wait(lock);
				break;
			}
		}
	}
	b->out.len = 0;
	while (b->out.cap < room.bound) {
		b->out.data.reset();
		b->out.cap = 0;
		try {
			b->out.data.reset(new char[room.grown]);
			b->out.cap = room.grown;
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
	budget_.Release(b);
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
	DefaultFloatingPoint();
	std::unique_lock<std::mutex> lock(mu_);
	for (;;) {
		work_cv_.wait(lock, [this] { return stop_ || !work_.empty(); });
		if (stop_)
			return;
		Block *b = work_.front();
		work_.pop_front();
		lock.unlock();
		if (b->source != nullptr && b->window == nullptr)
			reader_.Fill(*b);
		Turn(b);
		lock.lock();
		b->ready = true;
		budget_.Learn(*b);
		if (b == flight_.front())
			done_cv_.notify_one();
	}
}

