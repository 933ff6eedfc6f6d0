/*
 * ck_formula_batch end to end, its order and threads: the same bytes for
 * every number of threads, whatever the lines write and whoever reads the
 * file, and no finished answer waiting for input (a co-process, a named
 * pipe, a terminal, descriptors left non-blocking).
 */
#include "batch_harness.h"

namespace {

using namespace ck_formula_test;

/*
 * A long input with short and very long lines, in blocks of every size:
 * the same bytes for every number of threads, in bounded memory.
 */
TEST(Threads, SameBytesForEveryCount)
{
	std::mt19937_64 gen(7);
	std::string input;
	for (int i = 0; i < 60000; i++) {
		if (i % 20011 == 5)
			input += "0 0 0 " + std::string(300000, '1') + ".5 2 3 0 0 0\n";
		else if (i % 997 == 0)
			input += "1 2\n";
		else
			input += RandomField(gen) + " 0.5 0 1 2 3 0.25 -1 2\n";
	}
	Outcome one = RunBatch({"-j", "1"}, input);
	EXPECT_EQ(1, one.status);
	for (const char *threads : {"2", "5", "16"}) {
		Outcome r = RunBatch({"-j", threads}, input);
		EXPECT_TRUE(one.out == r.out) << "-j " << threads << " differs";
		EXPECT_EQ(one.err, r.err);
		EXPECT_EQ(1, r.status);
	}
}

/*
 * Lines that write far more than the lines before them did: a block sized
 * for lines of numbers then fills its output buffer many times over, which
 * grows where memory allows and is written in parts where not.  The parts
 * must come whole and in order, the bad lines after them counted once,
 * and a file's note after its last lines, for every number of threads.
 */
TEST(Threads, LinesThatWriteMoreThanTheLinesBefore)
{
	std::mt19937_64 gen(11);
	std::string input;
	for (int i = 0; i < 12000; i++)
		input += RandomField(gen) + " 0.5 0 1 2 3 0.25 -1 2\n";
	for (int round = 0; round < 2; round++) {
		input += std::string(200000, '\n') + "1 2\n";
		for (int i = 0; i < 300; i++)
			input += "0 0 0 1e300 -1e300 1e299 0.5 2 3\n";
		input += "1 2 3\n";
	}
	std::string f = Scratch("more", input), gone = Scratch("gone", "");
	unlink(gone.c_str());
	Outcome one = RunBatch({"-j", "1", f, gone, f});
	ASSERT_EQ(2, one.status);
	EXPECT_NE(std::string::npos, one.err.find("800008 lines without 9 fields, the first " + f + ":12001 (0 fields)"))
	    << one.err;
	for (const char *threads : {"2", "7"}) {
		Outcome r = RunBatch({"-j", threads, f, gone, f});
		EXPECT_TRUE(one.out == r.out) << "-j " << threads << " differs";
		EXPECT_EQ(one.err, r.err) << "-j " << threads;
		EXPECT_EQ(2, r.status) << "-j " << threads;
		Outcome piped = RunBatch({"-j", threads}, input);
		EXPECT_TRUE(one.out.substr(0, piped.out.size()) == piped.out && 2 * piped.out.size() == one.out.size())
		    << "-j " << threads << " from a pipe differs";
		EXPECT_EQ(1, piped.status) << "-j " << threads;
	}
}

/*
 * A program that writes a line and waits for its answer before the next
 * (a co-process) gets each answer at once, with any number of threads.
 */
TEST(CoProcess, EachAnswerComesBeforeTheNextLine)
{
	for (const char *threads : {"1", "4"}) {
		int in[2], out[2];
		ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
		ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
		pid_t pid = SpawnBatch({"-j", threads}, in[0], out[1]);
		ASSERT_GT(pid, 0);
		close(in[0]);
		close(out[1]);
		for (int i = 0; i < 3; i++) {
			std::string line = kNoTurn + "\n";
			ASSERT_EQ((ssize_t)line.size(), write(in[1], line.data(), line.size()));
			std::string got;
			while (got.find('\n') == std::string::npos) {
				struct pollfd p = {out[0], POLLIN, 0};
				ASSERT_EQ(1, poll(&p, 1, 30000)) << "-j " << threads << ": no answer to line " << i + 1;
				char buf[256];
				ssize_t n = read(out[0], buf, sizeof buf);
				ASSERT_GT(n, 0);
				got.append(buf, n);
			}
			EXPECT_EQ(kOneTwoThree, got);
		}
		close(in[1]);
		close(out[0]);
		int ws;
		waitpid(pid, &ws, 0);
		EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
	}
}

/*
 * A regular file's blocks past its first are read by the threads that
 * turn them, each block cut after the last line end in its last 4 KiB:
 * lines of every length, some far longer than those 4 KiB, from a named
 * file and from standard input, one left where a reader before stopped
 * at its second line, which the lines must start from, and at whose end
 * they must leave it.  The same bytes as one thread's.
 */
TEST(Threads, FileReadByTheThreads)
{
	std::mt19937_64 gen(17);
	std::string input;
	while (input.size() < 8000000) {
		if (gen() % 4000 == 0)
			input += "0 0 0 " + std::string(gen() % 20000, '1') + ".5 2 3 0 0 0\n";
		else if (gen() % 300 == 0)
			input += std::string(gen() % 5000, ' ') + "\n";
		else
			input += RandomField(gen) + " 0.5 0 1 2 3 0.25 -1 2\n";
	}
	std::string f = Scratch("many", input);
	Outcome one = RunBatch({"-j", "1", f});
	ASSERT_EQ(1, one.status);
	std::string rest = one.out.substr(one.out.find('\n') + 1);
	for (const char *threads : {"3", "8"}) {
		std::string j = threads;
		Outcome named = RunBatch({"-j", j, f, f});
		EXPECT_TRUE(one.out + one.out == named.out) << "-j " << j << " differs";
		Outcome in = RunScript("B -j " + j + " <'" + f + "'");
		EXPECT_TRUE(one.out == in.out) << "-j " << j << " from standard input differs";
		/* bash's read leaves the offset after the line it read. */
		Outcome after = RunScript("{ read -r line; B -j " + j + "; echo end; cat; } <'" + f + "'");
		EXPECT_TRUE(rest + "end\n" == after.out) << "-j " << j << " after a line differs";
		EXPECT_EQ(1, named.status);
		EXPECT_EQ(1, in.status);
	}
}

/*
 * No finished answer waits for input: after FILE, the program may wait
 * for a named pipe's writer or for a co-process's next line, but the
 * answers to FILE's lines come first, with any number of threads.
 */
class NoAnswerWaits : public testing::TestWithParam<const char *> {};

TEST_P(NoAnswerWaits, ForANamedPipe)
{
	std::string one = Scratch("one", kNoTurn + "\n");
	std::string fifo = Scratch("fifo", "");
	ASSERT_EQ(0, unlink(fifo.c_str()));
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	int out[2], null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	pid_t pid = SpawnBatch({"-j", GetParam(), one, fifo}, null, out[1]);
	ASSERT_GT(pid, 0);
	close(out[1]);
	close(null);
	if (ReadUpTo(out[0], kOneTwoThree.size()) != kOneTwoThree) {
		kill(pid, SIGKILL);	/* it may never end */
		Reap(pid);
		FAIL() << "the answer waited for the pipe";
	}
	/* Open the writing end, which lets the program go on, once it has opened its own. */
	int w = -1;
	for (int tries = 0; w < 0 && tries < 1000; tries++) {
		if ((w = open(fifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK)) < 0)
			usleep(10000);
	}
	ASSERT_GE(w, 0) << "the program never opened the named pipe";
	fcntl(w, F_SETFL, 0);
	std::string line = kNoTurn + "\n";
	EXPECT_EQ((ssize_t)line.size(), write(w, line.data(), line.size()));
	close(w);
	EXPECT_EQ(kOneTwoThree, ReadUpTo(out[0], 1 << 20));
	close(out[0]);
	EXPECT_EQ(0, Reap(pid));
	unlink(fifo.c_str());
}

TEST_P(NoAnswerWaits, ForACoProcess)
{
	std::string points;
	for (int i = 0; i < 5000; i++)
		points += kNoTurn + "\n";
	std::string f = Scratch("points", points);
	int in[2], out[2];
	ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	pid_t pid = SpawnBatch({"-j", GetParam(), f, "-"}, in[0], out[1]);
	ASSERT_GT(pid, 0);
	close(in[0]);
	close(out[1]);
	/* The file's answers before the co-process writes anything. */
	std::string got = ReadUpTo(out[0], 5000 * kOneTwoThree.size());
	bool answered = got.size() == 5000 * kOneTwoThree.size();
	EXPECT_TRUE(answered) << "the file's answers waited for standard input";
	for (int i = 0; answered && i < 2; i++) {
		std::string line = kNoTurn + "\n";
		ASSERT_EQ((ssize_t)line.size(), write(in[1], line.data(), line.size()));
		answered = ReadUpTo(out[0], kOneTwoThree.size()) == kOneTwoThree;
		EXPECT_TRUE(answered) << "no answer to line " << i + 1;
	}
	if (!answered)
		kill(pid, SIGKILL);	/* it may never end */
	close(in[1]);
	close(out[0]);
	EXPECT_EQ(answered ? 0 : 128 + SIGKILL, Reap(pid));
}

/*
 * "- -" on a terminal: the first "-" ends with a line without "\n" and
 * Control-D; its answer comes before anything is typed for the second.
 */
TEST_P(NoAnswerWaits, ForATerminal)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(master, 0);
	ASSERT_EQ(0, grantpt(master));
	ASSERT_EQ(0, unlockpt(master));
	int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
	ASSERT_GE(slave, 0);
	struct termios t;
	ASSERT_EQ(0, tcgetattr(slave, &t));
	t.c_lflag &= ~ECHO;
	ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &t));
	int out[2];
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	pid_t pid = SpawnBatch({"-j", GetParam(), "-", "-"}, slave, out[1]);
	ASSERT_GT(pid, 0);
	close(slave);
	close(out[1]);
	std::string typed = kNoTurn + "\n" + kNoTurn + "\x04";
	ASSERT_EQ((ssize_t)typed.size(), write(master, typed.data(), typed.size()));
	std::string got = ReadUpTo(out[0], kOneTwoThree.size());
	ASSERT_EQ(1, write(master, "\x04", 1));	/* at a line's start: the end of the first "-" */
	got += ReadUpTo(out[0], kOneTwoThree.size());
	bool answered = got == kOneTwoThree + kOneTwoThree;
	EXPECT_TRUE(answered) << "the first input's last answer waited for the second";
	if (!answered)
		kill(pid, SIGKILL);
	ASSERT_EQ(1, write(master, "\x04", 1));	/* the end of the second */
	EXPECT_EQ("", ReadUpTo(out[0], 1 << 20));
	close(out[0]);
	EXPECT_EQ(answered ? 0 : 128 + SIGKILL, Reap(pid));
	close(master);
}

INSTANTIATE_TEST_SUITE_P(Threads, NoAnswerWaits, testing::Values("1", "2", "4", "16"),
    [](const testing::TestParamInfo<const char *> &info) { return std::string("j") + info.param; });

/*
 * Descriptors left non-blocking by whoever made them: a read or write
 * that would wait says EAGAIN, and the program must wait and go on.  The
 * input comes in two parts, the second only once the first's answers are
 * in, so that the program finds its input empty; the output is not read
 * until the input is all written, or no more can be, so that it fills.
 */
TEST(NonBlocking, StandardInputAndOutputLoseNothing)
{
	/*
	 * Lines that differ, compared byte for byte: a short write taken up
	 * again from the wrong place would keep the length right.
	 */
	std::string first, rest, want;
	for (int i = 0; i < 100; i++)
		first += kNoTurn + "\n";
	want = std::string();
	for (int i = 0; i < 100; i++)
		want += kOneTwoThree;
	for (int i = 1; i <= 100000; i++) {
		rest += "0 0 0 " + std::to_string(i) + " 2 3 0 0 0\n";
		want += std::to_string(i) + ".00000000000000\t2.00000000000000\t3.00000000000000\n";
	}
	struct sigaction ignore = {}, saved;
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ignore, &saved);	/* a program that gave up reading is a failure, not the test's end */
	for (const char *threads : {"1", "4"}) {
		int in[2], out[2];
		ASSERT_EQ(0, pipe2(in, O_CLOEXEC | O_NONBLOCK));
		ASSERT_EQ(0, pipe2(out, O_CLOEXEC | O_NONBLOCK));
		pid_t pid = SpawnBatch({"-j", threads}, in[0], out[1]);
		ASSERT_GT(pid, 0);
		close(in[0]);
		close(out[1]);
		ASSERT_EQ((ssize_t)first.size(), write(in[1], first.data(), first.size()));
		std::string got = ReadUpTo(out[0], 100 * kOneTwoThree.size());
		ASSERT_EQ(100 * kOneTwoThree.size(), got.size()) << "-j " << threads;
		size_t fed = 0;
		bool draining = false;
		while (fed < rest.size()) {
			struct pollfd p[2] = {{in[1], POLLOUT, 0}, {draining ? out[0] : -1, POLLIN, 0}};
			if (poll(p, 2, 200) == 0)
				draining = true;	/* the program waits for its output to be read */
			if (p[0].revents != 0) {
				ssize_t n = write(in[1], rest.data() + fed, rest.size() - fed);
				if (n < 0 && errno != EAGAIN)
					break;
				if (n > 0)
					fed += n;
			}
			if (p[1].revents != 0) {
				char buf[65536];
				ssize_t n = read(out[0], buf, sizeof buf);
				if (n > 0)
					got.append(buf, n);
			}
		}
		EXPECT_EQ(rest.size(), fed) << "-j " << threads << ": the program stopped reading";
		close(in[1]);
		int flags = fcntl(out[0], F_GETFL);
		fcntl(out[0], F_SETFL, flags & ~O_NONBLOCK);
		got += ReadUpTo(out[0], 1 << 30);
		close(out[0]);
		EXPECT_EQ(want.size(), got.size()) << "-j " << threads;
		EXPECT_TRUE(want == got) << "-j " << threads << ": other bytes";
		EXPECT_EQ(0, Reap(pid)) << "-j " << threads;
	}
	sigaction(SIGPIPE, &saved, nullptr);
}

/*
 * A co-process that writes its byte-order mark in pieces (EF, then BB BF
 * and an empty line; or EF BB, then BF and "5") gets the answer at once,
 * not at the end of its input: the line after the mark is shorter than
 * the mark's bytes that came first, which were looked through for a "\n".
 */
TEST(CoProcess, ByteOrderMarkInPieces)
{
	const std::string pieces[][3] = {{"\xef", "\xbb\xbf\n", "give me 9 args not 0!\n"},
	    {"\xef\xbb", "\xbf" "5\n", "give me 9 args not 1!\n"}};
	for (const char *threads : {"1", "2"}) {
		for (const auto &piece : pieces) {
			SCOPED_TRACE(std::string("-j ") + threads + ", first piece of " + std::to_string(piece[0].size()));
			int in[2], out[2], null = open("/dev/null", O_WRONLY | O_CLOEXEC);
			ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
			ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
			pid_t pid = SpawnBatch({"-j", threads}, in[0], out[1], null);
			ASSERT_GT(pid, 0);
			close(out[1]);
			close(null);
			ASSERT_EQ((ssize_t)piece[0].size(), write(in[1], piece[0].data(), piece[0].size()));
			EXPECT_TRUE(ReadByTheProgram(in[0]));
			ASSERT_EQ((ssize_t)piece[1].size(), write(in[1], piece[1].data(), piece[1].size()));
			EXPECT_EQ(piece[2], ReadUpTo(out[0], piece[2].size())) << "the answer waited for the input's end";
			close(in[0]);
			close(in[1]);
			EXPECT_EQ("", ReadUpTo(out[0], 1 << 20));
			close(out[0]);
			EXPECT_EQ(1, ReapWithin(pid, 20));
		}
	}
}

} // namespace
