/*
 * ck_formula_batch - turn many points, one line of nine fields each
 *
 * Every input line gives exactly the line that ck_formula prints when the
 * line's fields are its arguments, in input order: the turned point, or
 * the count message for a line with another number of fields.
 *
 * The input is cut into blocks of whole lines.  With -j 1 this one thread
 * reads a block, turns it and writes it, then reads the next.  With -j N
 * the work is laid out as a threaded compressor lays it out: one thread
 * reads blocks and is the only one that ever waits for input, N threads
 * turn them in any order, and this one writes each finished block as soon
 * as every block before it is written.  So no finished block waits for
 * input, whatever N: a program that writes a line and waits for its
 * answer gets it.  The bytes in flight, read and to be written, are held
 * under a budget, so memory stays bounded whatever the input and N.
 */
#include <errno.h>
#include <fcntl.h>
#include <fenv.h>
#include <getopt.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define POLLIN 1
#define POLLOUT 4
#else
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lines.h"
#include "tally.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

const char kName[] = "ck_formula_batch";
const char kUsage[] = "usage: ck_formula_batch [-j N] [-d CHAR] [--strict] [FILE...]\n";
const char kHelp[] =
    "Turn many points: for each line of nine fields (tilt azimuth unused\n"
    "x y z rate start end), print the line that ck_formula prints for\n"
    "them, in input order; for a line with another number of fields,\n"
    "ck_formula's count message.\n"
    "\n"
    "  -j N       use N threads (default: the CPUs it may run on)\n"
    "  -d CHAR, --delimiter=CHAR\n"
    "             fields are separated by the byte CHAR (\",\" for CSV), not\n"
    "             by blanks; an empty field is one, read as 0\n"
    "  --strict   count a line with a field that is not a number in full\n"
    "             (\"1,5\", \"90deg\", \"1e\") as a bad line too\n"
    "  -h, --help show this help\n"
    "  --version  show the version\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "Exit status: 0 if every line was good; 1 if some had another count of\n"
    "fields (or, with --strict, a loose field) or the output could not be\n"
    "written; 2 for a usage error, a FILE that could not be read or is the\n"
    "output, or memory that ran out.\n";
const char kStdinName[] = "(standard input)";

const size_t kBlockBytes = 64 * 1024;
const int kMaxThreads = 1024;
/*
 * The bytes of the blocks in flight, read and to be written, at the most.
 * With the program itself, the threads' stacks and one block being read
 * this keeps the peak resident size under 64 MiB; a line longer than the
 * budget is let through alone, so it costs its own length besides.
 */
const size_t kBudget = 32u << 20;
/*
 * No line writes more than 47 bytes for each byte in.  The most a line
 * writes is kLineMax (978); a point of 300 integer digits needs a field
 * of at least five bytes ("1e308"), so with eight more fields and their
 * blanks the line has at least 21, 978 / 21 < 47.  A count message is 22
 * bytes for the one of an empty line.
 */
const size_t kOutPerIn = 47;
/* How far a pipe is widened, the most Linux grants without privilege. */
const int kPipeBytes = 1 << 20;

enum Status { kGood = 0, kBadLines = 1, kWriteError = 1, kTrouble = 2 };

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

/* Whole lines of one file, and the lines they give. */
struct Block {
	Bytes in, out;
	size_t file = 0;
	size_t fresh = 0;	/* the bytes of in after a first run that holds no "\n" */
	size_t charge = 0;	/* bytes held under the budget */
	LineTally tally;
	bool ready = false;	/* turned */
	bool failed = false;	/* memory ran out while turning */
};

/* Turn every line of b.  The last may lack its "\n" (the end of a file). */
void
TurnBlock(Block &b, bool strict)
{
	const char *p = b.in.data.get(), *end = p + b.in.len;
	b.out.len = 0;
	b.tally = LineTally();
	while (p < end) {
		b.out.Reserve(kLineMax);
		Answered t = AnswerLines(p, end, b.out.data.get() + b.out.len, b.out.cap - b.out.len, strict,
		    &b.tally);
		b.out.len = t.out - b.out.data.get();
		p = t.in;
	}
}

/*
 * The room b's lines can need, from the bytes after its first "\n"-free
 * run: that run ends in the first line, and every later line is one of
 * the fresh bytes.  One kLineMax more lets AnswerLines write the last line.
 */
size_t
OutBound(const Block &b)
{
	/*
	 * The lines are counted with memchr, which skips a long line's bytes
	 * many at a time, and only while their count is the lower bound: past
	 * fresh * 47 / 978 of them the bytes' bound is the lower.
	 */
	size_t by_bytes = kOutPerIn * b.fresh + kLineMax, lines = 1;
	const char *q = b.in.data.get() + b.in.len - b.fresh, *end = b.in.data.get() + b.in.len;
	while (lines * kLineMax < by_bytes && (q = (const char *)memchr(q, '\n', end - q)) != nullptr) {
		lines++;
		q++;
	}
	return std::min(lines * kLineMax, by_bytes) + kLineMax;
}

/*
 * The length of [p, p + n) up to and with its last "\n", looking no lower
 * than from; 0 if there is none there.
 */
size_t
CutAfterLastNewline(const char *p, size_t from, size_t n)
{
	while (n > from && p[n - 1] != '\n')
		n--;
	return n > from ? n : 0;
}

/* Whether the two descriptors are one regular file. */
bool
SameFile(int a, int b)
{
#ifdef _WIN32
	/* There st_ino is always 0: the volume and the file's index tell. */
	BY_HANDLE_FILE_INFORMATION ia, ib;
	HANDLE ha = (HANDLE)_get_osfhandle(a), hb = (HANDLE)_get_osfhandle(b);
	return GetFileType(ha) == FILE_TYPE_DISK && GetFileInformationByHandle(ha, &ia) &&
	    GetFileInformationByHandle(hb, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
	    ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
	struct stat sa, sb;
	return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
	    sa.st_ino == sb.st_ino;
#endif
}

/* Widen a pipe, so that a producer and this program wait less on each other. */
void
WidenPipe(int fd)
{
#ifdef F_SETPIPE_SZ
	struct stat st;
	if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && fcntl(fd, F_GETPIPE_SZ) < kPipeBytes)
		(void)fcntl(fd, F_SETPIPE_SZ, kPipeBytes);	/* a failure only costs speed */
#else
	(void)fd;
#endif
}

/*
 * Wait until fd is ready for events, or wake is readable (-1 for none);
 * false when woken.  A descriptor set non-blocking by someone else then
 * loses nothing: the read or write that said EAGAIN is tried again.
 */
bool
Await(int fd, short events, int wake)
{
#ifdef _WIN32
	(void)fd, (void)events, (void)wake;
	Sleep(1);
	return true;
#else
	struct pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
	while (poll(p, wake >= 0 ? 2 : 1, -1) < 0 && errno == EINTR)
		;
	return !(wake >= 0 && p[1].revents != 0);
#endif
}

/* Whether a failed write met a reader that is gone. */
bool
ReaderGone()
{
#ifdef _WIN32
	/*
	 * There is no SIGPIPE, and the C library says EINVAL.  Windows' own
	 * code tells at times (ERROR_NO_DATA for a pipe being closed,
	 * ERROR_PIPE_NOT_CONNECTED once its reader is gone), but a write cut
	 * short leaves none or ERROR_INVALID_PARAMETER (so Wine does).  A pipe
	 * has no other cause for EINVAL, so that on a pipe is the reader gone.
	 */
	unsigned long e = _doserrno != 0 ? (unsigned long)_doserrno : GetLastError();
	if (e == ERROR_NO_DATA || e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED || errno == EPIPE)
		return true;
	return errno == EINVAL && GetFileType((HANDLE)_get_osfhandle(1)) == FILE_TYPE_PIPE;
#else
	return false;	/* SIGPIPE ends the program first */
#endif
}

/* Whether the write that failed met a reader that is gone. */
bool reader_gone = false;

/* All of [p, p + n) to standard output; false, with errno, if it fails. */
bool
WriteAll(const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(1, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			Await(1, POLLOUT, -1);
			continue;
		}
		if (w <= 0) {
			/* Asked at once: what runs before the error is reported may reset it. */
			reader_gone = ReaderGone();
			return false;
		}
		p += w;
		n -= w;
	}
	return true;
}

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
	bool Next(Block &b)
	{
		for (;;) {
			if (stopped_ || (fd_ < 0 && !Open()))
				return false;
			b.file = file_;
			b.in.len = 0;
			b.in.Reserve(carry_.len + kBlockBytes);
			if (carry_.len > 0)
				memcpy(b.in.data.get(), carry_.data.get(), carry_.len);
			b.in.len = carry_.len;
			carry_.len = 0;
			size_t scanned = b.in.len;	/* the carry holds no "\n" */
			for (ssize_t n; (n = Read(b.in)) > 0;) {
				if (at_start_)
					DropMark(b.in);
				size_t cut = CutAfterLastNewline(b.in.data.get(), scanned, b.in.len);
				if (cut > 0) {
					size_t rest = b.in.len - cut;
					if (rest > 0) {
						carry_.Reserve(rest);	/* carry_ is empty */
						memcpy(carry_.data.get(), b.in.data.get() + cut, rest);
					}
					carry_.len = rest;
					b.in.len = cut;
					b.fresh = cut - scanned;
					return true;
				}
				scanned = b.in.len;
			}
			Close();
			if (b.in.len > 0) {
				b.fresh = 0;	/* one last line without "\n" */
				return true;
			}
		}
	}

	/* Interrupted from now on, a wait for input ends the input. */
	void Stop() { stopping_ = true; }

	/* From now on a wait for input ends the input when wake is readable. */
	void StopOnWait(int wake) { wake_ = wake; }

	const char *Name(size_t file) const
	{
		return names_[file] == "-" ? kStdinName : names_[file].c_str();
	}
	bool failed() const { return failed_; }
	void Fail(const char *name)
	{
		fprintf(stderr, "%s: %s: %s\n", kName, name, strerror(errno));
		failed_ = true;
	}

private:
	bool Open()
	{
		while (next_ < names_.size()) {
			file_ = next_++;
			stdin_ = names_[file_] == "-";
			/* Opening a named pipe waits for a writer; Stop ends that wait. */
			do
				fd_ = stdin_ ? 0 : open(names_[file_].c_str(), O_RDONLY | O_BINARY);
			while (fd_ < 0 && errno == EINTR && !stopping_);
			if (fd_ < 0 && errno == EINTR) {
				stopped_ = true;
				return false;
			}
			if (fd_ < 0) {
				Fail(Name(file_));
				continue;
			}
			/* As cat does: a file read into itself grows until the disk is full. */
			if (SameFile(fd_, 1)) {
				fprintf(stderr, "%s: %s: input file is output file\n", kName, Name(file_));
				failed_ = true;
				Close();
				continue;
			}
			WidenPipe(fd_);
			struct stat st;
			regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
			at_start_ = true;
			return true;
		}
		return false;
	}
	void Close()
	{
		if (!stdin_)
			close(fd_);
		fd_ = -1;
	}
	/* Read up to kBlockBytes more into in: the count, 0 at the end. */
	ssize_t Read(Bytes &in)
	{
		in.Reserve(kBlockBytes);
		if (stopped_ || (wake_ >= 0 && !regular_ && !Await(fd_, POLLIN, wake_))) {
			stopped_ = true;
			return 0;
		}
		for (;;) {
			ssize_t n = read(fd_, in.data.get() + in.len, kBlockBytes);
			if (n > 0)
				in.len += n;
			if (n >= 0)
				return n;
			if (errno == EINTR && !stopping_)
				continue;
			if (errno == EINTR) {
				stopped_ = true;
				return 0;
			}
			if (errno == EAGAIN || errno == EWOULDBLOCK) {
				if (Await(fd_, POLLIN, wake_))
					continue;
				stopped_ = true;
				return 0;
			}
			Fail(Name(file_));
			return 0;
		}
	}
	/* EF BB BF at a file's start; a shorter start that may become one waits. */
	void DropMark(Bytes &in)
	{
		static const char mark[] = "\xef\xbb\xbf";
		size_t n = std::min(in.len, (size_t)3);
		if (memcmp(in.data.get(), mark, n) != 0 || n == 3)
			at_start_ = false;
		if (n == 3 && memcmp(in.data.get(), mark, 3) == 0) {
			memmove(in.data.get(), in.data.get() + 3, in.len - 3);
			in.len -= 3;
		}
	}

	std::vector<std::string> names_;
	Bytes carry_;			/* read after the last block's last "\n" */
	size_t next_ = 0, file_ = 0;
	int fd_ = -1, wake_ = -1;
	bool stdin_ = false, regular_ = false, at_start_ = false, failed_ = false;
	bool stopped_ = false;		/* woken from a wait: no more input */
	std::atomic<bool> stopping_{false};
};

/*
 * The blocks between the reader, the workers and the writer, under one
 * lock: those in flight in input order, the ones to turn, the spare ones,
 * and the bytes they hold.  It owns every block, so no block can be freed
 * while a thread holds it: the threads are joined first, in Finish.
 */
class Pipeline {
public:
	Pipeline(Reader &reader, bool strict) : reader_(reader), strict_(strict) {}
	~Pipeline() { Finish(); }

	/* Start the reader and up to n workers; the number of workers started. */
	int Start(int n)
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

	/* The next block in input order once turned; null after the last. */
	Block *NextDone()
	{
		std::unique_lock<std::mutex> lock(mu_);
		done_cv_.wait(lock, [this] { return (!flight_.empty() && flight_.front()->ready) || (flight_.empty() && read_all_); });
		if (flight_.empty())
			return nullptr;
		Block *b = flight_.front();
		flight_.pop_front();
		return b;
	}

	/* b, written, goes back, an outsized one trimmed first. */
	void Return(Block *b)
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

	/*
	 * Stop everything: the blocks not yet turned are dropped, the reader
	 * is woken from any wait for input, and every thread is joined.
	 */
	void Finish()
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

	bool out_of_memory() const { return out_of_memory_; }

private:
	/*
	 * The one wait the wake pipe cannot end is open's, for a named pipe's
	 * writer: a signal without SA_RESTART does, sent until the reader has
	 * seen it (it may come just before the open).  Only after an error
	 * is the reader still there when the input is not all read.
	 */
	void Interrupt()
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
	void ReadAll()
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

	Block *TakeSpare()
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
	bool Charge(Block *b)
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

	void Work()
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

	Reader &reader_;
	const bool strict_;
	std::mutex mu_;
	std::condition_variable work_cv_, done_cv_, room_cv_;
	std::vector<std::unique_ptr<Block>> blocks_;
	std::deque<Block *> flight_, work_;
	std::vector<Block *> spare_;		/* with their memory */
	std::vector<Block *> blocks_idle_;	/* without */
	size_t used_ = 0;
	bool stop_ = false, read_all_ = false, out_of_memory_ = false;
	int wake_[2] = {-1, -1};
	std::atomic<bool> reader_done_{false};
	/* Declared last, so that they are gone before anything they use. */
	std::thread reader_thread_;
	std::vector<std::thread> workers_;
};

/* The CPUs this process may run on. */
int
AvailableCpus()
{
#ifdef CPU_COUNT
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
		return CPU_COUNT(&set);
#endif
	unsigned n = std::thread::hardware_concurrency();
	return n > 0 ? (int)n : 1;
}

[[noreturn]] void
Usage()
{
	fputs(kUsage, stderr);
	exit(kTrouble);
}

/* The number of threads -j asks for, or a usage error. */
int
Threads(const char *arg)
{
	char *end;
	errno = 0;
	long n = strtol(arg, &end, 10);
	if (end == arg || *end != '\0' || errno != 0 || n < 1 || n > kMaxThreads) {
		fprintf(stderr, "%s: -j wants a number of threads from 1 to %d, not '%s'\n", kName,
		    kMaxThreads, arg);
		Usage();
	}
	return (int)n;
}

/*
 * Standard output failed: a reader that is gone (where no SIGPIPE ends
 * the program) ends it quietly, as SIGPIPE would; anything else is said.
 */
int
WriteFailed()
{
	if (reader_gone)
		_exit(128 + 13);
	fprintf(stderr, "%s: write error: %s\n", kName, strerror(errno));
	return kWriteError;
}

int
OutOfMemory()
{
	fprintf(stderr, "%s: out of memory\n", kName);
	return kTrouble;
}

/* The summary on standard error, and the status it gives. */
int
Summarize(const Tally &tally, const Reader &reader)
{
	if (tally.bad() > 0) {
		const Place &p = tally.first_bad();
		fprintf(stderr, "%s: %ju %s without 9 fields, the first %s:%ju (%zu %s)\n", kName,
		    (uintmax_t)tally.bad(), tally.bad() == 1 ? "line" : "lines", reader.Name(p.file),
		    (uintmax_t)p.line, p.what, p.what == 1 ? "field" : "fields");
	}
	if (tally.loose() > 0) {
		const Place &p = tally.first_loose();
		fprintf(stderr, "%s: %ju %s with a field not a number in full, the first %s:%ju (field %zu)\n",
		    kName, (uintmax_t)tally.loose(), tally.loose() == 1 ? "line" : "lines",
		    reader.Name(p.file), (uintmax_t)p.line, p.what);
	}
	return tally.bad() > 0 || tally.loose() > 0 ? kBadLines : kGood;
}

/* With the pipeline's threads: write each block in order once it is turned. */
int
WriteInOrder(Pipeline &pipeline, Tally *tally)
{
	int status = kGood;
	for (Block *b; (b = pipeline.NextDone()) != nullptr;) {
		if (b->failed) {
			status = OutOfMemory();
			break;
		}
		if (!WriteAll(b->out.data.get(), b->out.len)) {
			status = WriteFailed();
			break;
		}
		tally->Add(b->file, b->tally);
		pipeline.Return(b);
	}
	pipeline.Finish();
	if (pipeline.out_of_memory() && status == kGood)
		status = OutOfMemory();
	return status;
}

/* With this thread alone: read a block, turn it, write it, and on. */
int
TurnAlone(Reader &reader, bool strict, Tally *tally)
{
	Block b;
	try {
		while (reader.Next(b)) {
			TurnBlock(b, strict);
			if (!WriteAll(b.out.data.get(), b.out.len))
				return WriteFailed();
			tally->Add(b.file, b.tally);
			/* A block that held one very long line gives its memory back. */
			b.in.Trim(4 * kBlockBytes);
			b.out.Trim(kOutPerIn * kBlockBytes + 2 * kLineMax);
		}
	} catch (const std::bad_alloc &) {
		return OutOfMemory();
	}
	return kGood;
}

} // namespace

int
main(int argc, char *argv[])
{
	fesetenv(FE_DFL_ENV);
#ifdef _WIN32
	_setmode(0, _O_BINARY);
	_setmode(1, _O_BINARY);
#endif

	static const struct option longopts[] = {
		{"delimiter", required_argument, nullptr, 'd'},
		{"help", no_argument, nullptr, 'h'},
		{"strict", no_argument, nullptr, 's'},
		{"version", no_argument, nullptr, 'V'},
		{nullptr, 0, nullptr, 0},
	};
	int threads = 0;
	bool strict = false;
	for (int c; (c = getopt_long(argc, argv, "d:hj:", longopts, nullptr)) != -1;) {
		switch (c) {
		case 'd':
			if (!SplitFieldsAt(optarg)) {
				fprintf(stderr, "%s: -d wants one byte that is no digit, sign, point or line end, not '%s'\n",
				    kName, optarg);
				Usage();
			}
			break;
		case 'h':
			fputs(kUsage, stdout);
			fputs(kHelp, stdout);
			return fflush(stdout) == 0 ? kGood : kWriteError;
		case 'j':
			threads = Threads(optarg);
			break;
		case 's':
			strict = true;
			break;
		case 'V':
			printf("%s %s\n", kName, CK_FORMULA_VERSION);
			return fflush(stdout) == 0 ? kGood : kWriteError;
		default:
			Usage();
		}
	}
	std::vector<std::string> names(argv + optind, argv + argc);
	if (names.empty())
		names.push_back("-");

	Reader reader(std::move(names));
	Pipeline pipeline(reader, strict);
	int want = threads > 0 ? threads : AvailableCpus();
	int started = want > 1 ? pipeline.Start(want) : 0;
	if (started < want && want > 1 && threads > 0)
		fprintf(stderr, "%s: -j %d: %d threads could be started, going on with %s\n", kName, want,
		    started, started > 0 ? "those" : "this one");
	WidenPipe(1);
	Tally tally;
	int status = started > 0 ? WriteInOrder(pipeline, &tally) : TurnAlone(reader, strict, &tally);
	status = std::max(status, Summarize(tally, reader));
	return reader.failed() ? kTrouble : status;
}
