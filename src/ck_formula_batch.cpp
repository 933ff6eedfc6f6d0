/*
 * ck_formula_batch - turn many points, one line of nine fields each
 *
 * Every input line gives exactly the line that ck_formula prints when the
 * line's fields are its arguments, in input order: the turned point, or
 * the count message for a line with another number of fields.  The input
 * is cut into blocks of whole lines.  With -j N, this thread reads blocks
 * and writes the finished ones in order, and N - 1 more turn them, this one
 * too while it waits; at most 2N blocks are in flight, so memory stays
 * bounded whatever the input's length.
 */
#include <errno.h>
#include <fcntl.h>
#include <fenv.h>
#include <getopt.h>
#include <string.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <sched.h>
#endif

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lines.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

const char kName[] = "ck_formula_batch";
const char kUsage[] = "usage: ck_formula_batch [-j N] [FILE...]\n";
const size_t kBlockBytes = 64 * 1024;
const int kMaxThreads = 1024;

/* A growable run of bytes that is never cleared: filling it costs nothing. */
struct Bytes {
	std::unique_ptr<char[]> data;
	size_t len = 0, cap = 0;

	/* Room for n more bytes after len. */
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
	/* Give back the memory of an outsized one, once it is empty. */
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
	LineTally tally;
	bool ready = false;
};

/* Turn every line of b.  The last may lack its "\n" (the end of a file). */
void
TurnBlock(Block &b)
{
	const char *p = b.in.data.get(), *end = p + b.in.len;
	b.out.len = 0;
	b.tally = LineTally();
	while (p < end) {
		b.out.Reserve(kLineMax);
		Turned t = TurnLines(p, end, b.out.data.get() + b.out.len, b.out.cap - b.out.len, false, &b.tally);
		b.out.len = t.out - b.out.data.get();
		p = t.in;
	}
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
	 */
	bool Next(Block &b)
	{
		for (;;) {
			if (fd_ < 0 && !Open())
				return false;
			b.file = file_;
			b.in.len = 0;
			b.in.Reserve(carry_.len + kBlockBytes);
			if (carry_.len > 0)
				memcpy(b.in.data.get(), carry_.data.get(), carry_.len);
			b.in.len = carry_.len;
			carry_.len = 0;
			size_t scanned = 0;
			for (;;) {
				b.in.Reserve(kBlockBytes);
				ssize_t n;
				do
					n = read(fd_, b.in.data.get() + b.in.len, kBlockBytes);
				while (n < 0 && errno == EINTR);
				if (n < 0)
					Fail(names_[file_].c_str());
				if (n <= 0)
					break;
				b.in.len += n;
				/* Cut after the last "\n" not yet looked at, if any. */
				const char *base = b.in.data.get();
				for (size_t i = b.in.len; i > scanned; i--)
					if (base[i - 1] == '\n') {
						size_t rest = b.in.len - i;
						if (rest > 0) {
							carry_.Reserve(rest);	/* carry_ is empty */
							memcpy(carry_.data.get(), base + i, rest);
						}
						carry_.len = rest;
						b.in.len = i;
						return true;
					}
				scanned = b.in.len;
			}
			Close();
			if (b.in.len > 0)
				return true;
		}
	}

	/* Whether Next could go on without waiting for more input. */
	bool Ready() const
	{
#ifdef _WIN32
		return true;
#else
		if (fd_ < 0)
			return true;
		struct pollfd p = {fd_, POLLIN, 0};
		return poll(&p, 1, 0) != 0;
#endif
	}

	const char *Name(size_t file) const
	{
		return names_[file] == "-" ? "(standard input)" : names_[file].c_str();
	}
	bool failed() const { return failed_; }

private:
	bool Open()
	{
		while (next_ < names_.size()) {
			file_ = next_++;
			if ((stdin_ = names_[file_] == "-")) {
				fd_ = 0;
				return true;
			}
			fd_ = open(names_[file_].c_str(), O_RDONLY | O_BINARY);
			if (fd_ >= 0)
				return true;
			Fail(names_[file_].c_str());
		}
		return false;
	}
	void Close()
	{
		if (!stdin_)
			close(fd_);
		fd_ = -1;
	}
	void Fail(const char *name)
	{
		fprintf(stderr, "%s: %s: %s\n", kName, name, strerror(errno));
		failed_ = true;
	}

	std::vector<std::string> names_;
	Bytes carry_;			/* read after the last block's last "\n" */
	size_t next_ = 0, file_ = 0;
	int fd_ = -1;
	bool stdin_ = false, failed_ = false;
};

/* All of [p, p + n) to standard output; false, with errno, if it fails. */
bool
WriteAll(const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(1, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		p += w;
		n -= w;
	}
	return true;
}

/*
 * Threads that turn the blocks they are given, in any order, with the
 * thread that waits for one of them as one more.
 */
class Pool {
public:
	explicit Pool(int n)
	{
		for (int i = 0; i < n; i++)
			threads_.emplace_back([this] { Work(); });
	}
	~Pool()
	{
		{
			std::lock_guard<std::mutex> lock(mu_);
			stop_ = true;
		}
		work_.notify_all();
		for (std::thread &t : threads_)
			t.join();
	}
	void Give(Block *b)
	{
		{
			std::lock_guard<std::mutex> lock(mu_);
			b->ready = false;
			queue_.push_back(b);
		}
		work_.notify_one();
	}
	/* Until b is turned, the caller turns blocks too rather than idle. */
	void Wait(Block *b)
	{
		std::unique_lock<std::mutex> lock(mu_);
		while (!b->ready) {
			if (queue_.empty()) {
				done_.wait(lock);
				continue;
			}
			TurnNext(lock);
		}
	}

private:
	/* Turn the first block queued, the lock released meanwhile. */
	void TurnNext(std::unique_lock<std::mutex> &lock)
	{
		Block *b = queue_.front();
		queue_.pop_front();
		lock.unlock();
		TurnBlock(*b);
		lock.lock();
		b->ready = true;
		done_.notify_all();
	}

	void Work()
	{
		/* Each thread has its own environment: round to nearest, no flush. */
		fesetenv(FE_DFL_ENV);
		std::unique_lock<std::mutex> lock(mu_);
		for (;;) {
			work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
			if (queue_.empty())
				return;
			TurnNext(lock);
		}
	}

	std::mutex mu_;
	std::condition_variable work_, done_;
	std::deque<Block *> queue_;
	std::vector<std::thread> threads_;
	bool stop_ = false;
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
UsageError()
{
	fputs(kUsage, stderr);
	exit(2);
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

	int threads = AvailableCpus();
	static const struct option longopts[] = {
		{"help", no_argument, nullptr, 'h'},
		{"version", no_argument, nullptr, 'V'},
		{nullptr, 0, nullptr, 0},
	};
	for (int c; (c = getopt_long(argc, argv, "hj:", longopts, nullptr)) != -1;) {
		switch (c) {
		case 'h':
			fputs(kUsage, stdout);
			fputs("Turn many points: for each line of nine fields (tilt azimuth unused\n"
			      "x y z rate start end), print the line that ck_formula prints for\n"
			      "them, in input order; for a line with another number of fields,\n"
			      "ck_formula's count message.\n"
			      "\n"
			      "  -j N       use N threads (default: the CPUs it may run on)\n"
			      "  -h, --help show this help\n"
			      "  --version  show the version\n"
			      "\n"
			      "With no FILE, or when FILE is -, read standard input.\n"
			      "Exit status: 0 if every line had nine fields; 1 if some had another\n"
			      "count or the output could not be written; 2 for a usage error or a\n"
			      "FILE that could not be read.\n",
			    stdout);
			return fflush(stdout) == 0 ? 0 : 1;
		case 'V':
			printf("%s %s\n", kName, CK_FORMULA_VERSION);
			return fflush(stdout) == 0 ? 0 : 1;
		case 'j': {
			char *end;
			errno = 0;
			long n = strtol(optarg, &end, 10);
			if (end == optarg || *end != '\0' || errno != 0 || n < 1 || n > kMaxThreads) {
				fprintf(stderr, "%s: -j wants a number of threads from 1 to %d, not '%s'\n",
				    kName, kMaxThreads, optarg);
				UsageError();
			}
			threads = (int)n;
			break;
		}
		default:
			UsageError();
		}
	}
	std::vector<std::string> names(argv + optind, argv + argc);
	if (names.empty())
		names.push_back("-");

	/*
	 * With one thread, this one turns each block itself.  With more, up
	 * to two blocks a thread are in flight, written in the order read.
	 */
	Reader reader(std::move(names));
	std::unique_ptr<Pool> pool(threads > 1 ? new Pool(threads - 1) : nullptr);
	size_t cap = threads > 1 ? 2 * (size_t)threads : 1;
	std::vector<Block> blocks(cap);
	std::vector<Block *> spare;
	for (Block &b : blocks)
		spare.push_back(&b);
	std::deque<Block *> flight;

	size_t file = (size_t)-1;
	uint64_t line = 0, bad = 0, first_bad_line = 0;
	size_t first_bad_file = 0, first_bad_fields = 0;
	for (bool more = true;;) {
		/* Read ahead only as far as input is there, so that none waits. */
		while (more && !spare.empty() && (flight.empty() || reader.Ready())) {
			Block *b = spare.back();
			if (!(more = reader.Next(*b)))
				break;
			spare.pop_back();
			flight.push_back(b);
			if (pool != nullptr)
				pool->Give(b);
			else
				TurnBlock(*b);
		}
		if (flight.empty())
			break;
		Block *b = flight.front();
		flight.pop_front();
		if (pool != nullptr)
			pool->Wait(b);
		if (!WriteAll(b->out.data.get(), b->out.len)) {
			fprintf(stderr, "%s: write error: %s\n", kName, strerror(errno));
			pool.reset();	/* the threads finish what they hold */
			return 1;
		}

		if (b->file != file) {
			file = b->file;
			line = 0;
		}
		if (b->tally.bad > 0 && bad == 0) {
			first_bad_file = b->file;
			first_bad_line = line + b->tally.first_bad;
			first_bad_fields = b->tally.first_bad_fields;
		}
		bad += b->tally.bad;
		line += b->tally.lines;
		/* A block that held one very long line gives its memory back. */
		b->in.Trim(4 * kBlockBytes);
		b->out.Trim(64 * kBlockBytes);
		spare.push_back(b);
	}
	pool.reset();

	if (bad > 0)
		fprintf(stderr, "%s: %ju %s without 9 fields, the first %s:%ju (%zu %s)\n", kName,
		    (uintmax_t)bad, bad == 1 ? "line" : "lines", reader.Name(first_bad_file),
		    (uintmax_t)first_bad_line, first_bad_fields, first_bad_fields == 1 ? "field" : "fields");
	if (reader.failed())
		return 2;
	return bad > 0 ? 1 : 0;
}
