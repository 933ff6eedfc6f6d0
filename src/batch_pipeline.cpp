/*
 * The pipeline: the reader's thread, the workers, the budget of bytes in
 * flight, and how every thread is stopped and joined.
 */
#include <fenv.h>
#include <unistd.h>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <algorithm>
#include <new>

#include "batch_io.h"
#include "batch_pipeline.h"

int
Pipeline::Start(int n)
{
	for (int i = 0; i < n; i++) {
		try {
			workers_.emplace_back([this] { Work(); });
		} catch (const std::exception &) {	/* no thread, or no memory for one */
			break;
		}
	}
	if (workers_.empty())
		return 0;
#ifndef _WIN32
	if (pipe(wake_) != 0)
		wake_[0] = wake_[1] = -1;
	reader_.StopOnWait(wake_[0]);
#endif
	try {
		reader_thread_ = std::thread([this] { ReadAll(); });
	} catch (const std::exception &) {
		Finish();
		reader_.StopOnWait(-1);	/* this thread reads alone, with nothing to wake it */
		return 0;
	}
	return (int)workers_.size();
}

Block *
Pipeline::NextDone()
{
	std::unique_lock<std::mutex> lock(mu_);
	done_cv_.wait(lock, [this] { return (!flight_.empty() && flight_.front()->ready) || (flight_.empty() && read_all_); });
	if (flight_.empty())
		return nullptr;
	Block *b = flight_.front();
	flight_.pop_front();
	return b;
}

void
Pipeline::Return(Block *b)
{
	std::lock_guard<std::mutex> lock(mu_);
	b->in.Trim(4 * kBlockBytes);
	b->out.Trim(kOutPerIn * kBlockBytes + 2 * kLineMax);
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
	if (wake_[1] >= 0)
		(void)!write(wake_[1], "", 1);
	if (reader_thread_.joinable()) {
		Interrupt();
		reader_thread_.join();
	}
	for (std::thread &t : workers_)
		t.join();
	workers_.clear();
	for (int &fd : wake_)
		if (fd >= 0) {
			close(fd);
			fd = -1;
		}
}

/*
 * The one wait the wake pipe cannot end is open's, for a named pipe's
 * writer: a signal without SA_RESTART does, sent until the reader has
 * seen it (it may come just before the open).  Only after an error
 * is the reader still there when the input is not all read.
 */
void
Pipeline::Interrupt()
{
	reader_.Stop();
#ifndef _WIN32
	struct sigaction sa = {};
	sa.sa_handler = [](int) {};
	sigemptyset(&sa.sa_mask);
	sigaction(SIGUSR1, &sa, nullptr);
	while (!reader_done_) {
		pthread_kill(reader_thread_.native_handle(), SIGUSR1);
		usleep(10000);
	}
#endif
}

/* The reader's thread: blocks in, while the budget has room. */
void
Pipeline::ReadAll()
{
	for (;;) {
		Block *b = nullptr;
		try {
			b = TakeSpare();
			if (b == nullptr || !reader_.Next(*b))
				break;
			if (!Charge(b))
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
 * Make room for b's lines, its bytes and that room counted against
 * the budget, which counts every block's memory, spare ones too.
 * Over the budget, spare blocks give their memory back first; then
 * the reader waits for blocks to be written.  A block larger than the
 * whole budget waits for all others to be written and goes alone.
 */
bool
Pipeline::Charge(Block *b)
{
	size_t bound = OutBound(*b);
	size_t charge = b->in.cap + std::max(b->out.cap, bound);
	{
		std::unique_lock<std::mutex> lock(mu_);
		for (;;) {
			if (stop_)
				return false;
			if (used_ - b->charge + charge <= kBudget)
				break;
			if (!spare_.empty()) {
				Block *s = spare_.back();
				spare_.pop_back();
				used_ -= s->charge;
				s->charge = 0;
				s->in.Trim(0);
				s->out.Trim(0);
				blocks_idle_.push_back(s);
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
	if (b->out.cap < bound) {
		b->out.data.reset();
		b->out.cap = 0;
		b->out.data.reset(new char[bound]);
		b->out.cap = bound;
	}
	return true;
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
		try {
			TurnBlock(*b, strict_);
		} catch (const std::bad_alloc &) {
			b->failed = true;
		}
		lock.lock();
		b->ready = true;
		if (b == flight_.front())
			done_cv_.notify_one();
	}
}

