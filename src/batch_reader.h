#ifndef CK_FORMULA_BATCH_READER_H
#define CK_FORMULA_BATCH_READER_H

/*
 * ck_formula_batch's input: the files named, in order, each read in
 * blocks of whole lines, by the one thread that ever waits for input.
 */
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch_block.h"

/*
 * An open regular file, shared by the blocks still to be read from it;
 * the last one gone closes it (never standard input).
 */
struct Source {
	Source(int fd, bool own) : fd(fd), own(own) {}
	~Source();
	Source(const Source &) = delete;
	Source &operator=(const Source &) = delete;
	const int fd;
	const bool own;
};

/*
 * Pages of a regular file mapped read-only, where blocks' lines lie,
 * unmapped once the last of those blocks is written.
 */
struct Window {
	Window(void *base, size_t len) : base(base), len(len) {}
	~Window();
	Window(const Window &) = delete;
	Window &operator=(const Window &) = delete;
	void *const base;
	const size_t len;
};

/* The bytes of a file mapped at once, for the blocks in them. */
const size_t kRegionBytes = 8u << 20;

/* The files in order, each read in blocks that end at a line's end. */
class Reader {
public:
	explicit Reader(std::vector<std::string> names) : names_(std::move(names)) {}

	/*
	 * Fill b with the next lines; false at the end of the last file, or
	 * once stopped.  A block is what one read gives, up to size bytes,
	 * cut after its last "\n": so a pipe that sends a line and waits for
	 * the answer gets it.  A line longer than that makes a block of its
	 * own, of its length.  A UTF-8 byte-order mark that begins a file is
	 * dropped.  A file that cannot be opened or read, or is the output,
	 * gives a block with its note and the whole lines read before; a line
	 * that a read error cuts off is not one of them.
	 *
	 * With defer, a block of a regular file past its first may be left
	 * in the file, its bytes found to end at a line's end by reading
	 * only the last 4 KiB of them, for Fill to read in another thread:
	 * so the threads that turn a file read it too, as processes on its
	 * parts would.  A file's first block and its last two, as its size
	 * was when opened, are read here, so that a mark at its start is
	 * dropped and a file still growing is read to its end.
	 *
	 * Where such a block can be mapped into memory, it is, with or
	 * without defer, and its lines are turned where they lie (b.window):
	 * no thread copies them, and the reader reads only the last 4 KiB.
	 * A mapped block is up to mapped bytes (size where 0).
	 */
	bool Next(Block &b, size_t size = kBlockBytes, bool defer = false, size_t mapped = 0);

	/*
	 * Whether the next block, of mapped bytes, will be mapped: then it
	 * needs no room of its own.  A mapping that fails after all is read
	 * into room made then.
	 */
	bool Mappable(size_t mapped) const;

	/*
	 * Read a block that Next left in its file, into the room made for
	 * it; any thread may.  Where the file cannot be read, the block
	 * keeps its whole lines and its note says so, and the file is ended.
	 */
	void Fill(Block &b) const;

	/*
	 * Whether the file of b, a mapped block, is now shorter than b's
	 * lines, or was while they were read (faulted, a page taken away):
	 * then lines may have been read as zeros.
	 */
	bool Cut(const Block &b, bool faulted) const;

	/*
	 * b's lines from byte from on, read from its file into b.in instead
	 * of mapped, as Fill reads them: as many as the file has now, and
	 * where that is fewer, b's file ended (b.ended).
	 */
	void ReadAgain(Block &b, size_t from) const;

	/*
	 * From now on, no block is mapped: each is read, by Next or Fill
	 * (Budget::Maps says when).  Before the first block only.
	 */
	void ReadNotMap() { mapping_ = false; }

	/*
	 * From now on, any wait for input ends the input: the flag of the
	 * stop protocol (batch_io.h), which the reader tests before every
	 * wait and after every interrupted one.
	 */
	void Stop() { stopping_ = true; }

	/*
	 * Room for the part of a line that one block leaves to the next,
	 * taken before the threads start, where memory may be short.
	 */
	void Reserve() { carry_.Reserve(2 * kBlockBytes); }

	const char *Name(size_t file) const;

	/*
	 * Read, of the one file, only the lines that begin at a byte offset
	 * in [start, end): a line begins at 0 or just after a "\n".  So
	 * ranges that follow one another give each line once, and the mark
	 * is dropped only by the range that starts at 0.  The file must be a
	 * regular one: any other gets a note.
	 */
	void Range(off_t start, off_t end)
	{
		ranged_ = true;
		start_ = start;
		end_ = end;
	}

private:
	bool Open(Block &b);
	bool OpenRange(Block &b, off_t size);
	bool LineStart(off_t at, off_t size, off_t *start);
	void Close();
	ssize_t Read(Bytes &in, size_t size);
	size_t DropMark(Bytes &in);
	bool Defer(Block &b, size_t size, bool defer, size_t mapped);
	bool Map(Block &b, size_t size);
	void TakeCarry(Block &b, size_t size);
	void Note(Block &b, const char *what);

	std::vector<std::string> names_;
	Bytes carry_;			/* read after the last block's last "\n" */
	size_t next_ = 0, file_ = 0;
	int fd_ = -1;
	/*
	 * A regular file's: the offset read up to, the size when opened, and
	 * whether the descriptor's own offset is there too.
	 */
	std::shared_ptr<Source> source_;
	off_t offset_ = 0, size_ = 0;
	bool synced_ = true;
	bool stdin_ = false, at_start_ = false;
	/* Range's: the bounds asked for, and where the range's lines end. */
	bool ranged_ = false;
	off_t start_ = 0, end_ = 0, limit_ = 0;
	bool stopped_ = false;		/* stopped in a wait: no more input */
	bool unmappable_ = false;	/* the file's mapping failed once: read it */
	bool mapping_ = true;		/* blocks may be mapped at all (ReadNotMap) */
	std::shared_ptr<Window> region_;	/* the pages mapped last (Map) */
	off_t region_at_ = 0;		/* and their offset in the file */
	std::atomic<bool> stopping_{false};
};

#endif
