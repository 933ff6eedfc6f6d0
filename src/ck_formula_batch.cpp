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
 *
 * This unit is the command: its usage, options, the writing of the blocks
 * in order with every message and the status they give, and the summary.
 * The rest is in units of their own: batch_io (descriptors, all that
 * differs between POSIX and Windows, and the stop protocol), batch_block
 * (a block and the bound of its output), batch_reader (the files read in
 * blocks of whole lines), batch_pipeline (the threads) and batch_budget
 * (what the budget of bytes in flight allows).
 */
#include <errno.h>
#include <getopt.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "batch_block.h"
#include "batch_io.h"
#include "batch_pipeline.h"
#include "batch_reader.h"
#include "lines.h"
#include "tally.h"

namespace {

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
    "  --bytes=START-END\n"
    "             of the one FILE, a regular file, turn only the lines that\n"
    "             begin at a byte offset from START up to before END (a line\n"
    "             begins at 0 or after a newline): ranges that follow one\n"
    "             another give each line once; line numbers count from the\n"
    "             range's first line\n"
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
const int kMaxThreads = 1024;

enum Status { kGood = 0, kBadLines = 1, kWriteError = 1, kTrouble = 2 };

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

/* A byte offset of --bytes: decimal digits only. */
bool
Offset(const char *p, const char *end, off_t *at)
{
	uintmax_t n = 0;
	if (p == end)
		return false;
	const uintmax_t most = (uintmax_t)std::numeric_limits<off_t>::max();
	for (; p < end; p++) {
		if (*p < '0' || *p > '9' || n > (most - (uintmax_t)(*p - '0')) / 10)
			return false;
		n = n * 10 + (uintmax_t)(*p - '0');
	}
	*at = (off_t)n;
	return true;
}

/* --bytes=START-END, START no more than END, or a usage error. */
void
ByteRange(const char *arg, off_t *start, off_t *end)
{
	const char *dash = strchr(arg, '-');
	if (dash == nullptr || !Offset(arg, dash, start) ||
	    !Offset(dash + 1, arg + strlen(arg), end) || *start > *end) {
		fprintf(stderr, "%s: --bytes wants START-END, two byte offsets, START no more than END, not '%s'\n",
		    kName, arg);
		Usage();
	}
}

/*
 * Standard output failed with cause (an errno, or kReaderGone): a reader
 * that is gone (where no SIGPIPE ends the program) ends it quietly, as
 * SIGPIPE would; anything else is said.
 */
int
WriteFailed(int cause)
{
	if (cause == kReaderGone)
		_exit(128 + 13);
	fprintf(stderr, "%s: write error: %s\n", kName, strerror(cause));
	return kWriteError;
}

/* What --help and --version printed, flushed: a failure is a write error too. */
int
Flushed()
{
	if (fflush(stdout) == 0)
		return kGood;
	return WriteFailed(errno);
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

/* The lines that end in [p, p + n): each answer is one line. */
uint64_t
LinesIn(const char *p, size_t n)
{
	return (uint64_t)std::count(p, p + n, '\n');
}

/*
 * Write each block in input order once it is turned, and after its lines
 * what the reader noted of its file.  A write error, or memory that ran
 * out, stops the reading: nothing after it is written or told, and what
 * came before it is, whatever -j.  After a write error the summary counts
 * the lines whose answers were written whole, however the block's output
 * was cut into parts.
 */
int
WriteInOrder(Pipeline &pipeline, Tally *tally, const LineRules &rules)
{
	int status = kGood;
	bool stopped = false;
	size_t ended = SIZE_MAX;
	uint64_t part_lines = 0;	/* of the block first in flight, in the parts written */
	for (Block *b; (b = pipeline.NextDone()) != nullptr;) {
		if (b->failed) {
			status = std::max(status, OutOfMemory());
			stopped = true;
			break;
		}
		if (b->file == ended) {
			pipeline.Return(b);
			continue;
		}
		size_t written;
		int cause = WriteAll(b->out.data.get(), b->out.len, &written);
		if (cause != kWritten) {
			uint64_t lines = part_lines + LinesIn(b->out.data.get(), written);
			tally->Add(b->file, TallyFirstLines(*b, lines, rules));
			status = std::max(status, WriteFailed(cause));
			stopped = true;
			break;
		}
		if (b->full) {
			part_lines += LinesIn(b->out.data.get(), b->out.len);
		} else {
			part_lines = 0;
			tally->Add(b->file, b->tally);
			if (!b->note.empty()) {
				fputs(b->note.c_str(), stderr);
				status = kTrouble;
			}
			/* A file that could not be read on: its blocks turned ahead are not its lines. */
			if (b->ended)
				ended = b->file;
		}
		pipeline.Return(b);
	}
	pipeline.Finish();
	if (pipeline.out_of_memory() && !stopped)
		status = OutOfMemory();
	return status;
}

} // namespace

int
main(int argc, char *argv[])
{
	DefaultFloatingPoint();
	BinaryStandardStreams();

	static const struct option longopts[] = {
		{"bytes", required_argument, nullptr, 'b'},
		{"delimiter", required_argument, nullptr, 'd'},
		{"help", no_argument, nullptr, 'h'},
		{"strict", no_argument, nullptr, 's'},
		{"version", no_argument, nullptr, 'V'},
		{nullptr, 0, nullptr, 0},
	};
	/*
	 * getopt's own messages name the program by argv[0]: the same name as
	 * every other message, however it was run.  An empty argv (possible
	 * with execve) is no arguments, not a list read past its end.  getopt
	 * moves the pointers after argv[0] and writes no string.
	 */
	char *name = const_cast<char *>(kName), *none[] = {name, nullptr};
	if (argc < 1) {
		argc = 1;
		argv = none;
	}
	argv[0] = name;
	int threads = 0;
	LineRules rules;	/* at runs of blanks, leniently, unless the options say otherwise */
	bool ranged = false;
	off_t start = 0, end = 0;
	for (int c; (c = getopt_long(argc, argv, "d:hj:", longopts, nullptr)) != -1;) {
		switch (c) {
		case 'b':
			ByteRange(optarg, &start, &end);
			ranged = true;
			break;
		case 'd':
			if (!ParseDelimiter(optarg, &rules.delimiter)) {
				fprintf(stderr, "%s: -d wants one byte that is no digit, sign, point or line end, not '%s'\n",
				    kName, optarg);
				Usage();
			}
			break;
		case 'h':
			fputs(kUsage, stdout);
			fputs(kHelp, stdout);
			return Flushed();
		case 'j':
			threads = Threads(optarg);
			break;
		case 's':
			rules.strict = true;
			break;
		case 'V':
			printf("%s %s\n", kName, CK_FORMULA_VERSION);
			return Flushed();
		default:
			Usage();
		}
	}
	std::vector<std::string> names(argv + optind, argv + argc);
	if (names.empty())
		names.push_back("-");
	struct stat st;
	if (ranged && (names.size() != 1 || names[0] == "-" ||
	    (stat(names[0].c_str(), &st) == 0 && !S_ISREG(st.st_mode)))) {
		fprintf(stderr, "%s: --bytes wants one FILE, a regular file\n", kName);
		Usage();
	}

	Reader reader(std::move(names));
	if (ranged)
		reader.Range(start, end);
	Pipeline pipeline(reader, rules);
	int want = threads > 0 ? threads : AvailableCpus();
	int started = want > 1 ? pipeline.Start(want) : 0;
	if (started < want && want > 1 && threads > 0)
		fprintf(stderr, "%s: -j %d: %d threads could be started, going on with %s\n", kName, want,
		    started, started > 0 ? "those" : "this one");
	WidenPipe(1);
	Tally tally;
	int status = WriteInOrder(pipeline, &tally, rules);
	return std::max(status, Summarize(tally, reader));
}

