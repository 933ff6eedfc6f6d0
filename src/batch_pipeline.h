#ifndef CK_FORMULA_BATCH_PIPELINE_H
#define CK_FORMULA_BATCH_PIPELINE_H

/*
 * ck_formula_batch's threads: one reads blocks, N turn them in any order,
 * and the caller writes each in input order, the bytes in flight held
 * under a budget, whose policy is batch_budget.h's.
 */
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "batch_block.h"
#include "batch_budget.h"
#include "batch_reader.h"

/*
 * The blocks between the reader, the workers and the writer, under one
 * lock: those in flight in input order, the ones to turn, the spare ones,
 * and the bytes they hold.  It owns every block, so no block can be freed
 * while a thread holds it: the threads are joined first, in Finish.
 */
class Pipeline {
public:
	Pipeline(Reader &reader, const LineRules &rules) : reader_(reader), rules_(rules) {}
	~Pipeline() { Finish(); }

	/*
	 * Start the reader and up to n workers; the number of workers
	 * started.  With none (-j 1, or no thread to be had), the calling
	 * thread is the pipeline's one worker and its reader too.
	 */
	int Start(int n);

	/*
	 * The next block in input order once turned, or once its output
	 * buffer is full (b->full: its lines then go on when it is back);
	 * null after the last.
	 */
	Block *NextDone();

	/* b, written, goes back, an outsized one shrunk first; full, emptied. */
	void Return(Block *b);

	/*
	 * Stop everything: the blocks not yet turned are dropped, the reader
	 * is woken from any wait for input, and every thread is joined.
	 */
	void Finish();

	bool out_of_memory() const { return out_of_memory_; }

private:
	Block *ReadAndTurn();
	void Turn(Block *b);
	bool Drain(Block *b);
	void ReadAll();
	Block *TakeSpare();
	bool Charge(Block *b, double out_per_in);
	bool Drained();
	void Idle(Block *b);
	void IdleLocked(Block *b);
	void Work();

	Reader &reader_;
	const LineRules rules_;
	std::mutex mu_;
	std::condition_variable work_cv_, done_cv_, room_cv_, part_cv_;
	std::vector<std::unique_ptr<Block>> blocks_;
	std::deque<Block *> flight_, work_;
	std::vector<Block *> spare_;		/* with their memory */
	std::vector<Block *> blocks_idle_;	/* without */
	Budget budget_;
	size_t ahead_ = 0;	/* blocks in flight at the most */
	size_t ahead_mapped_ = 0;	/* the same for blocks mapped */
	/* The blocks in flight at which the reader, waiting for room, is woken. */
	size_t room_at_ = SIZE_MAX;
	bool stop_ = false, read_all_ = false, out_of_memory_ = false;
	bool go_ = false;	/* the workers are there: the reader may read */
	bool alone_ = true;	/* no thread of its own */
	std::atomic<bool> reader_done_{false};
	/* Declared last, so that they are gone before anything they use. */
	std::thread reader_thread_;
	std::vector<std::thread> workers_;
};

#endif
