/*
 * The run's tally: blocks in input order, each numbering its own lines
 * from 1, make counts and first places by file and line.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally.h"

namespace {

/* One block: its file and what its lines gave. */
struct Add {
	size_t file;
	LineTally t;
};

LineTally
Lines(uint64_t lines, uint64_t bad = 0, uint64_t first_bad = 0, size_t fields = 0, uint64_t loose = 0,
    uint64_t first_loose = 0, size_t field = 0)
{
	LineTally t;
	t.lines = lines;
	t.bad = bad;
	t.first_bad = first_bad;
	t.first_bad_fields = fields;
	t.loose = loose;
	t.first_loose = first_loose;
	t.first_loose_field = field;
	return t;
}

struct Case {
	std::string name;
	std::vector<Add> blocks;
	uint64_t bad;
	Place first_bad;
	uint64_t loose;
	Place first_loose;
};

void
PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name;
}

class TallyTable : public testing::TestWithParam<Case> {};

TEST_P(TallyTable, CountsAndFirstPlaces)
{
	const Case &c = GetParam();
	Tally tally;
	for (const Add &a : c.blocks)
		tally.Add(a.file, a.t);
	EXPECT_EQ(c.bad, tally.bad());
	EXPECT_EQ(c.loose, tally.loose());
	if (c.bad > 0) {
		EXPECT_EQ(c.first_bad.file, tally.first_bad().file);
		EXPECT_EQ(c.first_bad.line, tally.first_bad().line);
		EXPECT_EQ(c.first_bad.what, tally.first_bad().what);
	}
	if (c.loose > 0) {
		EXPECT_EQ(c.first_loose.file, tally.first_loose().file);
		EXPECT_EQ(c.first_loose.line, tally.first_loose().line);
		EXPECT_EQ(c.first_loose.what, tally.first_loose().what);
	}
}

const Case kCases[] = {
	{"NothingBad", {{0, Lines(5)}, {1, Lines(7)}}, 0, {}, 0, {}},
	{"FirstBlock", {{0, Lines(10, 1, 4, 3)}}, 1, {0, 4, 3}, 0, {}},
	/* The lines of the blocks before count: the first bad line of the third is line 10 + 20 + 2. */
	{"PastTheFirstBlocks", {{0, Lines(10)}, {0, Lines(20)}, {0, Lines(5, 1, 2, 8)}}, 1, {0, 32, 8}, 0, {}},
	/* Later bad lines add to the count but leave the first place. */
	{"FirstStaysFirst", {{0, Lines(10, 2, 3, 1)}, {0, Lines(10, 3, 1, 12)}}, 5, {0, 3, 1}, 0, {}},
	{"CountsAddUpNotTheLargest", {{0, Lines(9, 3, 1, 0)}, {0, Lines(9, 2, 5, 0)}, {1, Lines(4, 4, 1, 2)}},
	    9, {0, 1, 0}, 0, {}},
	/* A new file numbers from 1 again, even after many lines of the last. */
	{"EachFileFromOne", {{0, Lines(1000)}, {1, Lines(3)}, {1, Lines(4, 1, 2, 7)}}, 1, {1, 5, 7}, 0, {}},
	{"SkippedFileIndex", {{0, Lines(50)}, {2, Lines(6, 1, 6, 4)}}, 1, {2, 6, 4}, 0, {}},
	{"LooseOnItsOwn",
	    {{0, Lines(8)}, {0, Lines(8, 1, 1, 2, 0, 0, 0)}, {0, Lines(8, 0, 0, 0, 2, 5, 4)}, {1, Lines(2, 0, 0, 0, 1, 1, 9)}},
	    1, {0, 9, 2}, 3, {0, 21, 4}},
};

INSTANTIATE_TEST_SUITE_P(Blocks, TallyTable, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
