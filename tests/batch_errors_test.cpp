/*
 * ck_formula_batch end to end, its errors and signals: output that cannot
 * be written (a full disk, a closed descriptor, a reader gone, a size
 * limit), input that cannot be read, the standard descriptors as daemons
 * leave them, the status each gives and the summary after it, and every
 * thread stopped promptly whatever the reader waits in.
 */
#include "batch_harness.h"

namespace {

using namespace ck_formula_test;

TEST(WriteError, FullDiskOrClosedOutputIsNoResult)
{
	Outcome full = RunBatch({}, kNoTurn + "\n", "/dev/full");
	EXPECT_EQ(1, full.status);
	EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", full.err);
	Outcome closed = RunBatch({}, kNoTurn + "\n", "");
	EXPECT_EQ(1, closed.status);
	EXPECT_EQ("ck_formula_batch: write error: Bad file descriptor\n", closed.err);
}

/*
 * Ended by SIGPIPE when its reader goes away, as other filters are; with
 * SIGPIPE ignored by the shell that starts it, the write error is said.
 */
TEST(ClosedPipe, EndsQuietlyUnlessSigpipeIsIgnored)
{
	if (kBatchCommand[1] != nullptr)
		GTEST_SKIP() << Noted("the wrapper or emulator would be the one to see SIGPIPE");
	std::string points;
	for (int i = 0; i < 200000; i++)
		points += kNoTurn + "\n";
	std::string in = Scratch("many", points);
	const struct {
		const char *trap;
		int status;
		const char *err;
	} kCases[] = {
		{"", 128 + SIGPIPE, ""},
		{"trap '' PIPE; ", 1, "ck_formula_batch: write error: Broken pipe\n"},
	};
	for (const auto &c : kCases) {
		std::string err = Scratch("err", "");
		std::string script = std::string(c.trap) + "'" + kBatchCommand[0] + "' '" + in + "' 2>'" +
		    err + "' | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}";
		Outcome r = RunProgram({"bash", "-c", script}, {});
		EXPECT_EQ(c.status, r.status) << c.trap;
		std::ifstream e(err);
		EXPECT_EQ(c.err, std::string(std::istreambuf_iterator<char>(e), {})) << c.trap;
	}
}

/* Two failures: the larger status is the one given. */
TEST(Status, UnreadableFileAndWriteErrorGiveTwo)
{
	Outcome r = RunBatch({"/nonexistent/points", "-"}, kNoTurn + "\n", "/dev/full");
	EXPECT_EQ(2, r.status);
	EXPECT_NE(std::string::npos, r.err.find("/nonexistent/points: No such file")) << r.err;
	EXPECT_NE(std::string::npos, r.err.find("write error: No space left on device")) << r.err;
}

/* Standard input goes by one name, in read errors as in the summary. */
TEST(Status, StandardInputHasOneName)
{
	Outcome r = RunScript("B </");
	EXPECT_EQ(2, r.status);
	EXPECT_EQ("ck_formula_batch: (standard input): Is a directory\n", r.err);
}

/* Full disk with many blocks in flight: one message, all threads stopped. */
TEST(WriteError, ThreadsStopCleanly)
{
	std::string points;
	for (int i = 0; i < 200000; i++)
		points += kNoTurn + "\n";
	std::string f = Scratch("full", points);
	for (const char *threads : {"6", "64"}) {
		Outcome r = RunBatch({"-j", threads, f}, "", "/dev/full");
		EXPECT_EQ(1, r.status);
		EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", r.err);
	}
}

/* A write error while the reader waits for a named pipe's writer. */
TEST(WriteError, StopsAWaitForANamedPipe)
{
	std::string f = Scratch("one", kNoTurn + "\n"), fifo = Scratch("fifo", "");
	ASSERT_EQ(0, unlink(fifo.c_str()));
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	for (const char *threads : {"1", "4"}) {
		/* The timeout only ends a program that would wait for ever. */
		Outcome r = RunScript("timeout 60 " + BatchWords() + " -j " + std::string(threads) + " '" + f + "' '" + fifo + "' >/dev/full");
		EXPECT_EQ(1, r.status) << "-j " << threads;
		EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", r.err);
	}
	unlink(fifo.c_str());
}

/*
 * The standard descriptors as daemons, cron and shells leave them: closed
 * standard input, output or both, and standard input the writing end of a
 * pipe (0>&1), with standard input, a FILE and standard input, and a FILE
 * alone, each at -j 1 and -j 2 with the same status and messages.  A read
 * that cannot be done is a read error (status 2), a line that cannot be
 * written a write error (status 1) that stops the rest; no descriptor the
 * program opens takes the place of a closed one.
 */
struct DescriptorRow {
	std::string name;
	bool stdin_closed, stdout_closed, stdin_write_end;
	std::vector<std::string> files;	/* "f" is a file of one line */
	std::string out;
	int status;
	std::string err;
};

void
PrintTo(const DescriptorRow &row, std::ostream *os)
{
	*os << row.name;
}

const char kBadStdin[] = "ck_formula_batch: (standard input): Bad file descriptor\n";
const char kBadStdout[] = "ck_formula_batch: write error: Bad file descriptor\n";

const DescriptorRow kDescriptorRows[] = {
	{"StdinClosedDash", true, false, false, {"-"}, "", 2, kBadStdin},
	{"StdinClosedFileDash", true, false, false, {"f", "-"}, kOneTwoThree, 2, kBadStdin},
	{"StdinClosedFile", true, false, false, {"f"}, kOneTwoThree, 0, ""},
	{"StdoutClosedDash", false, true, false, {"-"}, "", 1, kBadStdout},
	{"StdoutClosedFileDash", false, true, false, {"f", "-"}, "", 1, kBadStdout},
	{"StdoutClosedFile", false, true, false, {"f"}, "", 1, kBadStdout},
	{"BothClosedDash", true, true, false, {"-"}, "", 2, kBadStdin},
	{"BothClosedFileDash", true, true, false, {"f", "-"}, "", 1, kBadStdout},
	{"BothClosedFile", true, true, false, {"f"}, "", 1, kBadStdout},
	{"StdinWriteEndDash", false, false, true, {"-"}, "", 2, kBadStdin},
	{"StdinWriteEndFileDash", false, false, true, {"f", "-"}, kOneTwoThree, 2, kBadStdin},
	{"StdinWriteEndFile", false, false, true, {"f"}, kOneTwoThree, 0, ""},
};

class Descriptors : public testing::TestWithParam<std::tuple<DescriptorRow, const char *>> {};

TEST_P(Descriptors, SameStatusAndMessageAtEveryJ)
{
	const DescriptorRow &row = std::get<0>(GetParam());
	if (UnderWrapperOrSanitizer() && (row.stdin_closed || row.stdout_closed))
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's runtime opens descriptors of its own, on the closed ones");
	Launch l;
	l.args = {"-j", std::get<1>(GetParam())};
	std::string f = Scratch("f", kNoTurn + "\n");
	for (const std::string &name : row.files)
		l.args.push_back(name == "f" ? f : name);
	l.input = kNoTurn + "\n";
	l.stdin_closed = row.stdin_closed;
	l.stdout_closed = row.stdout_closed;
	l.stdin_write_end = row.stdin_write_end;
	Outcome r = RunWithin(l, 20);
	EXPECT_EQ(row.out, r.out);
	EXPECT_EQ(row.status, r.status);
	EXPECT_EQ(row.err, r.err);
}

INSTANTIATE_TEST_SUITE_P(States, Descriptors,
    testing::Combine(testing::ValuesIn(kDescriptorRows), testing::Values("1", "2")),
    [](const testing::TestParamInfo<std::tuple<DescriptorRow, const char *>> &info) {
	    return std::get<0>(info.param).name + "J" + std::get<1>(info.param);
    });

/*
 * A write error (or its absence) decides alike at every -j: it stops the
 * reading, so a FILE after it is not opened, and nothing is said of it.
 */
TEST(Status, WriteErrorStopsTheReadingAtEveryJ)
{
	std::string one = Scratch("one", kNoTurn + "\n");
	for (const char *threads : {"1", "2", "8"}) {
		Launch l;
		l.args = {"-j", threads, one, "/nonexistent/points"};
		l.stdout_path = "/dev/full";
		Outcome r = RunWithin(l, 20);
		EXPECT_EQ(1, r.status) << "-j " << threads;
		EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", r.err) << "-j " << threads;
	}
}

/*
 * After a write error the summary counts the lines whose answers were
 * written, whatever -j and however a block's output was cut into parts:
 * the file cut off by a size limit (SIGXFSZ ignored) says which.  The
 * second input's lines write forty times more midway, so that blocks
 * turned by the threads drain their output in parts.  The third's fields
 * are split at commas, which the lines written are counted by too.
 */
TEST(Status, SummaryAfterAWriteErrorCountsTheLinesWritten)
{
	std::string uniform, jump, csv;
	for (int i = 0; i < 20000; i++) {
		uniform += "1 2\n" + kNoTurn + "\n";
		csv += "1,2\n0,0,0,1,2,3,0,0,0\n";
	}
	for (int i = 0; i < 30000; i++)
		jump += i % 7 == 3 ? "1 2\n" : kNoTurn + "\n";
	for (int i = 0; i < 20000; i++)
		jump += i % 5 == 1 ? "1 2 3\n" : "0 0 0 1e300 -1e300 1e300 0 0 0\n";
	struct {
		std::string name, input, blocks;
		std::vector<std::string> options;
	} inputs[] = {{"uniform", uniform, "200", {}}, {"jump", jump, "16000", {}}, {"csv", csv, "200", {"-d", ","}}};
	for (const auto &in : inputs) {
		std::string path = Scratch(in.name, in.input), cut = Scratch(in.name + "-cut", "");
		for (const char *threads : {"1", "2", "4", "16"}) {
			Launch l;
			l.command = {"/bin/sh", "-c", "ulimit -f " + in.blocks + "; trap '' XFSZ; exec \"$@\" >\"$0\"", cut};
			l.command.insert(l.command.end(), kBatchCommand,
			    kBatchCommand + sizeof kBatchCommand / sizeof *kBatchCommand - 1);
			l.args = in.options;
			l.args.insert(l.args.end(), {"-j", threads, path});
			Outcome r = RunWithin(l, 60);
			std::ifstream f(cut, std::ios::binary);
			std::string written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
			ASSERT_EQ((size_t)std::stoul(in.blocks) * 512, written.size()) << in.name << " -j " << threads;
			uint64_t lines = 0, bad = 0, first = 0;
			for (size_t at = 0, nl; (nl = written.find('\n', at)) != std::string::npos; at = nl + 1) {
				lines++;
				if (written.compare(at, 8, "give me ") == 0 && bad++ == 0)
					first = lines;
			}
			std::string want = "ck_formula_batch: write error: File too large\n"
			    "ck_formula_batch: " + std::to_string(bad) + " lines without 9 fields, the first " +
			    path + ":" + std::to_string(first) + " (2 fields)\n";
			EXPECT_EQ(1, r.status) << in.name << " -j " << threads;
			EXPECT_EQ(want, r.err) << in.name << " -j " << threads;
		}
	}
}

/*
 * A write error ends the run promptly whatever the reader waits in: a
 * read of a pipe whose writer stays and says nothing, a poll of such a
 * pipe left non-blocking with no descriptor to spare (ulimit -n 4), an
 * open of a named pipe with SIGUSR1 blocked in the mask the program was
 * started with (as some supervisors start theirs).
 */
struct StopRow {
	std::string name;
	const char *threads;
	bool nonblocking, few_descriptors, fifo, block_usr1;
};

void
PrintTo(const StopRow &row, std::ostream *os)
{
	*os << row.name;
}

class StopsPromptly : public testing::TestWithParam<StopRow> {};

TEST_P(StopsPromptly, AfterAWriteError)
{
	const StopRow &row = GetParam();
	if (row.few_descriptors && UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's runtime needs descriptors beyond the limit");
	if (row.few_descriptors && !kStaticPrograms)
		GTEST_SKIP() << Noted("the dynamic loader needs descriptors beyond the limit");
	if (kBatchCommand[1] != nullptr)
		GTEST_SKIP() << Noted("a wrapper or emulator handles the signals and the mask itself");
	std::string one = Scratch("one", kNoTurn + "\n"), fifo = Scratch("fifo", "");
	ASSERT_EQ(0, unlink(fifo.c_str()));
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	int in[2];
	ASSERT_EQ(0, pipe2(in, O_CLOEXEC | (row.nonblocking ? O_NONBLOCK : 0)));
	std::string line = kNoTurn + "\n";
	ASSERT_EQ((ssize_t)line.size(), write(in[1], line.data(), line.size()));
	Launch l;
	l.stdin_fd = in[0];
	l.stdout_path = "/dev/full";
	l.block_usr1 = row.block_usr1;
	std::vector<std::string> args = {"-j", row.threads};
	if (row.fifo)
		args.insert(args.end(), {one, fifo});
	if (row.few_descriptors) {
		l.command = {"bash", "-c", "ulimit -n 4 && exec " + BatchWords() + " \"$@\"", "bash"};
		l.args = args;
	} else {
		l.args = args;
	}
	Outcome r = RunWithin(l, 20);
	close(in[0]);
	close(in[1]);
	unlink(fifo.c_str());
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", r.err);
}

const StopRow kStopRows[] = {
	{"ReadOfAnOpenPipeJ2", "2", false, false, false, false},
	{"ReadOfAnOpenPipeJ8", "8", false, false, false, false},
	{"PollWithFewDescriptorsJ4", "4", true, true, false, false},
	{"PollWithFewDescriptorsJ1", "1", true, true, false, false},
	{"NamedPipeSignalBlockedJ1", "1", false, false, true, true},
	{"NamedPipeSignalBlockedJ4", "4", false, false, true, true},
	{"ReadSignalBlockedJ2", "2", false, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Waits, StopsPromptly, testing::ValuesIn(kStopRows),
    [](const testing::TestParamInfo<StopRow> &info) { return info.param.name; });

/*
 * Standard input a TCP connection whose peer sends a line, waits for its
 * answer, sends part of another and resets the connection: the whole
 * line is answered, the cut one is not (it is no line a newline or the
 * end of the input ended), and the error is named, status 2.
 */
TEST(ReadError, CutLineIsNotTurned)
{
	for (const char *threads : {"1", "2"}) {
		SCOPED_TRACE(std::string("-j ") + threads);
		int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		ASSERT_GE(listener, 0);
		struct sockaddr_in a = {};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof a;
		ASSERT_EQ(0, bind(listener, (struct sockaddr *)&a, sizeof a));
		ASSERT_EQ(0, listen(listener, 1));
		ASSERT_EQ(0, getsockname(listener, (struct sockaddr *)&a, &len));
		int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		ASSERT_EQ(0, connect(peer, (struct sockaddr *)&a, sizeof a));
		int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
		ASSERT_GE(conn, 0);
		close(listener);
		int out[2], err[2];
		ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
		ASSERT_EQ(0, pipe2(err, O_CLOEXEC));
		pid_t pid = SpawnBatch({"-j", threads}, conn, out[1], err[1]);
		ASSERT_GT(pid, 0);
		close(out[1]);
		close(err[1]);
		std::string whole = kNoTurn + "\n", cut = "0 0 0 1 0 0 1 0 3";
		ASSERT_EQ((ssize_t)whole.size(), write(peer, whole.data(), whole.size()));
		EXPECT_EQ(kOneTwoThree, ReadUpTo(out[0], kOneTwoThree.size()));
		ASSERT_EQ((ssize_t)cut.size(), write(peer, cut.data(), cut.size()));
		EXPECT_TRUE(ReadByTheProgram(conn)) << "the program did not read the cut line";
		struct linger reset = {1, 0};
		ASSERT_EQ(0, setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset));
		close(peer);	/* with a linger of 0: a reset */
		close(conn);
		EXPECT_EQ("", ReadUpTo(out[0], 1 << 20));
		EXPECT_EQ("ck_formula_batch: (standard input): Connection reset by peer\n", ReadUpTo(err[0], 1 << 20));
		close(out[0]);
		close(err[0]);
		EXPECT_EQ(2, ReapWithin(pid, 20));
	}
}

} // namespace
