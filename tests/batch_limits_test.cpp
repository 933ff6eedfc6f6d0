/*
 * ck_formula_batch end to end, its memory and limits: the peak resident
 * size whatever the input and the threads, threads that cannot be started,
 * memory that runs out, and a line larger than the whole budget.
 */
#include <sched.h>

#include "batch_block.h"
#include "batch_harness.h"

namespace {

using namespace ck_formula_test;

/*
 * Under a limit of address space, threads that cannot be started leave
 * the ones that could, or this one alone: the same bytes, a note only
 * when -j asked for them.  Memory that runs out for a long line: a
 * message and status 2, every line before it whole, none half written.
 */
TEST(Limits, ThreadsThatCannotStart)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own memory would meet the limit first");
	std::string points;
	for (int i = 0; i < 20000; i++)
		points += (i % 7 ? kNoTurn : kTiltOne) + "\n";
	std::string f = Scratch("limits", points);
	Outcome one = RunBatch({"-j", "1", f});
	ASSERT_EQ(0, one.status);
	Outcome asked = RunScript("ulimit -v 60000; B -j 1024 '" + f + "'");
	EXPECT_TRUE(one.out == asked.out);
	EXPECT_EQ(0, asked.status) << asked.err;
	EXPECT_NE(std::string::npos, asked.err.find("-j 1024: ")) << asked.err;
	EXPECT_NE(std::string::npos, asked.err.find("threads could be started")) << asked.err;
	Outcome unasked = RunScript("ulimit -v 60000; B '" + f + "'");
	EXPECT_TRUE(one.out == unasked.out);
	EXPECT_EQ(0, unasked.status) << unasked.err;
	EXPECT_EQ("", unasked.err);
}

/*
 * Without -j the threads are as many as the CPUs, which a limit may leave
 * fewer of: no note then, on a machine of any number of CPUs.  Threads'
 * stacks as large as ulimit -s says (the C library's default), under a
 * limit of address space, leave room for one or two threads, fewer than
 * two CPUs want; where -j of as many as the CPUs is not short under the
 * same limits (a C library whose stacks are of a size of its own), there
 * is nothing to see, and the test says so.
 */
TEST(Limits, NoNoteWhenThreadsAreShortUnasked)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own memory would meet the limit first");
	cpu_set_t set;
	int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
	if (cpus < 2)
		GTEST_SKIP() << Noted("one CPU: without -j no thread is started");
	std::string points;
	for (int i = 0; i < 20000; i++)
		points += (i % 7 ? kNoTurn : kTiltOne) + "\n";
	std::string f = Scratch("unasked", points);
	Outcome one = RunBatch({"-j", "1", f});
	ASSERT_EQ(0, one.status);
	const std::string limits = "ulimit -s 60000 && ulimit -v 150000 && ";
	Outcome asked = RunScript(limits + "B -j " + std::to_string(cpus) + " '" + f + "'");
	EXPECT_TRUE(one.out == asked.out);
	if (asked.err.find("threads could be started") == std::string::npos)
		GTEST_SKIP() << Noted("threads' stacks of another size than ulimit -s: as many threads as CPUs fit");
	Outcome unasked = RunScript(limits + "B '" + f + "'");
	EXPECT_TRUE(one.out == unasked.out);
	EXPECT_EQ(0, unasked.status) << unasked.err;
	EXPECT_EQ("", unasked.err);
}

TEST(Limits, MemoryThatRunsOut)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own memory would meet the limit first");
	std::string f = Scratch("huge", kNoTurn + "\n0 0 0 " + std::string(80000000, '1') + " 2 3 0 0 0\n" + kNoTurn + "\n");
	for (const char *threads : {"1", "4"}) {
		Outcome r = RunScript("ulimit -v 80000; B -j " + std::string(threads) + " '" + f + "'");
		EXPECT_EQ(kOneTwoThree, r.out) << "-j " << threads;
		EXPECT_EQ(2, r.status);
		EXPECT_NE(std::string::npos, r.err.find("ck_formula_batch: out of memory\n")) << r.err;
	}
	unlink(f.c_str());
}

/*
 * Peak resident size, whatever the input and the threads: under
 * kResidentMost, read from /proc while the program waits on standard
 * input after the whole input is answered (the rusage of a child that posix_spawn started
 * counts the parent's size before the exec).  Empty lines write 22 bytes
 * for one; lines of 1e308 write 32 for one.  The input comes from a file
 * (read as fast as the disk gives it) or through a pipe.  Lines whose
 * output jumps midway (then) find blocks sized for the lines before them,
 * whose buffers must grow only as far as the budget lets them; a slow
 * reader, which stops reading once the first answers come until the
 * program has nothing left to do, leaves the writer waiting while they do.
 */
struct MemoryRow {
	std::string name, line;
	int lines;
	const char *threads;
	bool file;
	std::string then = "";	/* the line after the first lines */
	int then_lines = 0;
	bool slow = false;
};

void
PrintTo(const MemoryRow &row, std::ostream *os)
{
	*os << row.name;
}

class Memory : public testing::TestWithParam<MemoryRow> {};

/* The CPU time a process has taken, its threads' too, in clock ticks; -1 if it is gone. */
long
CpuTicks(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
	size_t name_end = s.rfind(')');
	if (name_end == std::string::npos)
		return -1;
	/* After the name: the state, the third field, ... utime and stime, the 14th and 15th. */
	std::istringstream fields(s.substr(name_end + 1));
	std::string f;
	long ticks = 0;
	for (int i = 3; i <= 15 && fields >> f; i++)
		if (i >= 14)
			ticks += std::atol(f.c_str());
	return ticks;
}

/* Until a process has taken no CPU time for 300 ms, every thread of it waiting: 10 s at the most. */
void
UntilIdle(pid_t pid)
{
	long last = CpuTicks(pid);
	for (int still = 0, tick = 0; still < 3 && tick < 100; tick++) {
		usleep(100000);
		long now = CpuTicks(pid);
		still = now == last ? still + 1 : 0;
		last = now;
	}
}

/* What ck_formula prints for line. */
std::string
LineOut(const std::string &line)
{
	if (line.empty())
		return "give me 9 args not 0!\n";
	return RunCommand(Split(line, ' ')).out;
}

TEST_P(Memory, PeakResidentBounded)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's sizes are its own");
	const MemoryRow &row = GetParam();
	std::string input;
	for (int i = 0; i < row.lines; i++)
		input += row.line + "\n";
	for (int i = 0; i < row.then_lines; i++)
		input += row.then + "\n";
	size_t want = LineOut(row.line).size() * row.lines;
	if (row.then_lines > 0)
		want += LineOut(row.then).size() * row.then_lines;
	std::vector<std::string> args = {"-j", row.threads};
	if (row.file)
		args.push_back(Scratch("memory", input));
	args.push_back("-");
	int in[2], out[2], null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	pid_t pid = SpawnBatch(args, in[0], out[1], null);
	ASSERT_GT(pid, 0);
	close(in[0]);
	close(out[1]);
	close(null);
	size_t fed = row.file ? input.size() : 0, got = 0;
	fcntl(in[1], F_SETFL, O_NONBLOCK);
	for (bool paused = !row.slow; got < want;) {
		if (!paused && got > 0) {
			UntilIdle(pid);
			paused = true;
		}
		struct pollfd p[2] = {{out[0], POLLIN, 0}, {fed < input.size() ? in[1] : -1, POLLOUT, 0}};
		ASSERT_GT(poll(p, 2, 30000), 0);
		if (p[0].revents != 0) {
			char buf[65536];
			ssize_t n = read(out[0], buf, sizeof buf);
			ASSERT_GT(n, 0);
			got += n;
		}
		if (p[1].revents != 0) {
			ssize_t n = write(in[1], input.data() + fed, input.size() - fed);
			if (n > 0)
				fed += n;
		}
	}
	long peak_kib = -1;
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	for (std::string line; std::getline(status, line);)
		if (line.rfind("VmHWM:", 0) == 0)
			peak_kib = std::atol(line.c_str() + 6);
	close(in[1]);
	close(out[0]);
	EXPECT_EQ(row.line.empty() ? 1 : 0, Reap(pid));
	ASSERT_GT(peak_kib, 0) << "no VmHWM in /proc";
	EXPECT_LT(peak_kib, (long)(kResidentMost >> 10)) << "KiB resident at the most";
}

const char kFar[] = "0 0 0 1e308 1e308 1e308 0 0 0";

const MemoryRow kMemoryRows[] = {
	{"EmptyLinesFileJ1", "", 1000000, "1", true},
	{"EmptyLinesFileJ16", "", 4000000, "16", true},
	{"EmptyLinesFileJ1024", "", 4000000, "1024", true},
	{"EmptyLinesPipeJ16", "", 4000000, "16", false},
	{"EmptyLinesPipeJ1024", "", 4000000, "1024", false},
	{"FarPointsFileJ1", kFar, 10000, "1", true},
	{"FarPointsFileJ16", kFar, 80000, "16", true},
	{"FarPointsFileJ1024", kFar, 80000, "1024", true},
	{"FarPointsPipeJ1", kFar, 10000, "1", false},
	{"FarPointsPipeJ1024", kFar, 80000, "1024", false},
	{"FarAfterNearFileJ16", kNoTurn, 100000, "16", true, kFar, 100000},
	{"FarAfterNearFileJ16SlowReader", kNoTurn, 100000, "16", true, kFar, 100000, true},
};

INSTANTIATE_TEST_SUITE_P(Inputs, Memory, testing::ValuesIn(kMemoryRows),
    [](const testing::TestParamInfo<MemoryRow> &info) { return info.param.name; });

/*
 * Fewer threads than -j asks for (a limit on processes, for a user of no
 * other process): those that started go on, and the note says how many;
 * the reader's thread is started first, so that it is not the one left out.
 */
TEST(Limits, ThreadsShortKeepThoseStarted)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own threads would count against the limit");
	if (getuid() != 0)
		GTEST_SKIP() << Noted("the limit on processes counts all of this user's; run as root, the test takes a user of none");
	std::string points;
	for (int i = 0; i < 20000; i++)
		points += (i % 7 ? kNoTurn : kTiltOne) + "\n";
	std::string f = Scratch("short", points);
	chmod(f.c_str(), 0644);
	Outcome one = RunBatch({"-j", "1", f});
	ASSERT_EQ(0, one.status);
	/* The program, its reader and four workers. */
	Outcome r = RunProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "bash", "-c",
	    "ulimit -u 6 && exec " + BatchWords() + " -j 16 '" + f + "'"}, {});
	EXPECT_TRUE(one.out == r.out);
	EXPECT_EQ(0, r.status);
	int started = -1;
	EXPECT_EQ(1, sscanf(r.err.c_str(), "ck_formula_batch: -j 16: %d threads could be started", &started)) << r.err;
	EXPECT_GE(started, 1) << r.err;
	EXPECT_LT(started, 16) << r.err;
	EXPECT_NE(std::string::npos, r.err.find("going on with those")) << r.err;
}

/*
 * Memory that runs out is told at every limit: under each of a range of
 * limits (MALLOC_ARENA_MAX=1 keeps the threads' own arenas from taking
 * the room), either every line is written or the ones before the long
 * line are, with the message and status 2; never a line left out quietly.
 * The long line's 11.2 MB fill its block's buffer almost to its last
 * growth, so that at some limit the reader holds it and the copy that
 * strtod reads, made while it is turned, is what fails.
 */
TEST(Limits, MemoryThatRunsOutInATurnIsTold)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own memory would meet the limit first");
	std::string f = Scratch("long", kNoTurn + "\n0 0 0 " + std::string(11200000, '1') + " 2 3 0 0 0\n" + kNoTurn + "\n");
	int told = 0, whole = 0;
	for (const char *threads : {"1", "2"}) {
		for (int kib = 16000; kib <= 64000; kib += 1500) {
			Outcome r = RunScript("export MALLOC_ARENA_MAX=1; ulimit -v " + std::to_string(kib) + " && B -j " +
			    threads + " '" + f + "'");
			SCOPED_TRACE(std::string("-j ") + threads + ", ulimit -v " + std::to_string(kib));
			/* Threads that the limit leaves out are told first, and are no failure. */
			if (r.err.find("threads could be started, going on with") != std::string::npos)
				r.err.erase(0, r.err.find('\n') + 1);
			if (r.status == 0) {
				whole++;
				EXPECT_EQ(3u, (size_t)std::count(r.out.begin(), r.out.end(), '\n'));
				EXPECT_EQ("", r.err);
			} else {
				told++;
				EXPECT_EQ(2, r.status);
				EXPECT_EQ(kOneTwoThree, r.out);
				EXPECT_EQ("ck_formula_batch: out of memory\n", r.err);
			}
		}
	}
	EXPECT_GT(told, 0) << "no limit was low enough";
	EXPECT_GT(whole, 0) << "no limit was high enough";
	unlink(f.c_str());
}

/* One line larger than the whole budget goes through alone, with threads. */
TEST(Limits, LineLargerThanTheBudget)
{
	std::string f = Scratch("huge", "0 0 0 0." + std::string(40u << 20, '7') + " 2 3 0 0 0\n" + kNoTurn + "\n");
	for (const char *threads : {"2", "4"}) {
		Launch l;
		l.args = {"-j", threads, f};
		Outcome r = RunWithin(l, 30);
		EXPECT_EQ("0.77777777777778\t2.00000000000000\t3.00000000000000\n" + kOneTwoThree, r.out) << "-j " << threads;
		EXPECT_EQ(0, r.status);
		EXPECT_EQ("", r.err);
	}
	unlink(f.c_str());
}

} // namespace
