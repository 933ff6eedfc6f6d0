#ifndef CK_FORMULA_BATCH_READER_H
#define CK_FORMULA_BATCH_READER_H

/*
 * ck_formula_batch's input: the files named, in order, each read in
 * blocks of whole lines, by the one thread that ever waits for input.
 */
#include <sys/types.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "batch_block.h"

/* The files in order, each read in blocks that end at a line's end. */
class Reader {
public:
	explicit Reader(std::vector<std::string> names) : names_(std::move(names)) {}

	/*
	 * Fill b with the next lines; false at the end of the last file.  A
	 * block is what one read gives, up to kBlockBytes, cut after its last
	 * "\n": so a pipe that sends a line and waits for the answer gets it.
	 * A line longer than that makes a block of its own, of its length.
	 * A UTF-8 byte-order mark that begins a file is dropped.
	 */
	bool Next(Block &b);

	/* Interrupted from now on, a wait for input ends the input. */
	void Stop() { stopping_ = true; }

	/* From now on a wait for input ends the input when wake is readable. */
	void StopOnWait(int wake) { wake_ = wake; }

	const char *Name(size_t file) const;
	bool failed() const { return failed_; }
	void Fail(const char *name);

private:
	bool Open();
	void Close();
	ssize_t Read(Bytes &in);
	void DropMark(Bytes &in);

	std::vector<std::string> names_;
	Bytes carry_;			/* read after the last block's last "\n" */
	size_t next_ = 0, file_ = 0;
	int fd_ = -1, wake_ = -1;
	bool stdin_ = false, regular_ = false, at_start_ = false, failed_ = false;
	bool stopped_ = false;		/* woken from a wait: no more input */
	std::atomic<bool> stopping_{false};
};

#endif
