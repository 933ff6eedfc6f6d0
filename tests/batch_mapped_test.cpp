/*
 * ck_formula_batch end to end on regular files large enough to be mapped
 * into memory: the same bytes as the same lines through a pipe, which are
 * read, and a file cut short or grown while its pages are read.
 */
#include <sys/ioctl.h>

#include "batch_harness.h"

namespace {

using namespace ck_formula_test;

/* The bytes of a file mapped at once (kRegionBytes): the files are several. */
const size_t kRegion = 8u << 20;

/*
 * n lines of nine fields, each line of 64 bytes with its end (crlf:
 * "\r\n"), so that a line ends at every page's end and at every region's.
 * The fields differ from line to line, so that a line lost or read twice
 * shows.
 */
std::string
PageLines(size_t n, bool crlf, unsigned seed)
{
	std::mt19937_64 gen(seed);
	std::string text;
	text.reserve(64 * n);
	char line[80];
	for (size_t i = 0; i < n; i++) {
		int at = 0;
		for (int f = 0; f < 9; f++)
			at += snprintf(line + at, sizeof line - at, "%5.3f ", (double)(gen() % 10000) / 1000);
		std::string s(line, at);
		s.resize(crlf ? 62 : 63, ' ');
		text += s + (crlf ? "\r\n" : "\n");
	}
	return text;
}

/*
 * Blocks are mapped from the file's second block on, up to its last two,
 * across regions; the pipe's blocks are read.  Every line the same either
 * way, at one thread and at several, with line ends on the pages' and the
 * regions' ends, and a byte-order mark and "\r\n": the first block,
 * which drops the mark, is read, and its carry begins the first mapped.
 */
TEST(MappedFile, AnswersAsFromAPipe)
{
	std::string input = "\xef\xbb\xbf" + PageLines(3 * kRegion / 64, true, 3);
	std::string f = Scratch("lines", input);
	Outcome piped = RunBatch({}, input);
	ASSERT_EQ(0, piped.status) << piped.err;
	for (const char *threads : {"1", "3"}) {
		Outcome named = RunBatch({"-j", threads, f});
		EXPECT_EQ(0, named.status) << "-j " << threads;
		EXPECT_EQ("", named.err) << "-j " << threads;
		EXPECT_TRUE(piped.out == named.out) << "-j " << threads << " differs";
	}
}

/*
 * Wait until the program has stopped writing into the pipe at fd, full:
 * the bytes there unchanged for a while, at least least of them.
 */
bool
Stalled(int fd, int least)
{
	int before = -1;
	for (int tick = 0; tick < 2000; tick++) {
		int now = 0;
		if (ioctl(fd, FIONREAD, &now) != 0)
			return false;
		if (now >= least && now == before)
			return true;
		before = now;
		usleep(100000);
	}
	return false;
}

struct ChangeRow {
	const char *name;
	const char *threads;
	bool grow;
};

class ChangedWhileRead : public testing::TestWithParam<ChangeRow> {};

/*
 * A file cut short, or grown, while the program waits to write its first
 * answers (its output a pipe not yet read): the pages past the new end
 * are gone, and a read of them raises SIGBUS, which must not end the
 * program; the lines it then answers are those the file has now, read to
 * its new end, as when its lines are read and not mapped.  The change is
 * made far past the lines read ahead (the budget's bytes), so that the
 * answers are those of the file as it is after it, status 0, and nothing
 * said.
 */
TEST_P(ChangedWhileRead, AnswersTheFileAsItIsNow)
{
	const ChangeRow &row = GetParam();
	std::string text = PageLines(8 * kRegion / 64, false, 5);
	std::string more = PageLines(kRegion / 64, false, 6);
	size_t cut = 6 * kRegion + 15 * 64 + 58;	/* in a line's blanks, after its nine fields */
	std::string now = row.grow ? text + more : text.substr(0, cut);
	std::string f = Scratch("file", text), expect = Scratch("expect", now);
	Outcome want = RunBatch({expect});
	ASSERT_EQ(0, want.status);

	int out[2], err[2];
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	ASSERT_EQ(0, pipe2(err, O_CLOEXEC));
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	pid_t pid = SpawnBatch({"-j", row.threads, f}, null, out[1], err[1]);
	ASSERT_GT(pid, 0);
	close(null);
	close(out[1]);
	close(err[1]);
	ASSERT_TRUE(Stalled(out[0], 60000)) << "the program never filled its pipe";
	if (row.grow)
		std::ofstream(f, std::ios::binary | std::ios::app) << more;
	else
		ASSERT_EQ(0, truncate(f.c_str(), (off_t)cut));
	std::string got = ReadUpTo(out[0], 4 * now.size());
	EXPECT_EQ("", ReadUpTo(err[0], 1 << 20));
	close(out[0]);
	close(err[0]);
	EXPECT_EQ(0, ReapWithin(pid, 60));
	EXPECT_EQ(want.out.size(), got.size());
	EXPECT_TRUE(want.out == got) << "not the answers of the file as it is now";
}

const ChangeRow kChangeRows[] = {
	{"CutShortJ1", "1", false},
	{"CutShortJ2", "2", false},
	{"GrownJ1", "1", true},
	{"GrownJ3", "3", true},
	/* With four workers the blocks are read, not mapped: the same answers. */
	{"CutShortJ4", "4", false},
	{"GrownJ4", "4", true},
};

INSTANTIATE_TEST_SUITE_P(Files, ChangedWhileRead, testing::ValuesIn(kChangeRows),
    [](const testing::TestParamInfo<ChangeRow> &info) { return info.param.name; });

} // namespace
