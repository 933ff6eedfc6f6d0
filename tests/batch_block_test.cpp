/*
 * A mapped block of ck_formula_batch (batch_reader.h, batch_block.h)
 * whose file is cut short before or while its lines are turned: the pages
 * past the new end read as zeros or raise SIGBUS, and the block's lines
 * must be those the file has now, read again, the block's file ended,
 * and its lines counted from its start.
 * Here the cut comes at a known point of the turn, which end to end it
 * cannot.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch_block.h"
#include "batch_reader.h"

namespace {

/* Lines of 64 bytes, nine fields and blanks, no two alike. */
std::string
Lines(size_t n)
{
	std::mt19937_64 gen(9);
	std::string text;
	char line[80];
	for (size_t i = 0; i < n; i++) {
		int at = 0;
		for (int f = 0; f < 9; f++)
			at += snprintf(line + at, sizeof line - at, "%5.3f ", (double)(gen() % 10000) / 1000);
		std::string s(line, at);
		s.resize(63, ' ');
		text += s + "\n";
	}
	return text;
}

/* The answers to [p, end), as one block of them. */
std::string
Answers(const char *p, const char *end)
{
	std::string out;
	std::vector<char> buf(64 * kLineMax);
	LineTally t;
	while (p < end) {
		Answered a = AnswerLines(p, end, buf.data(), buf.size(), LineRules(), &t);
		out.append(buf.data(), a.out - buf.data());
		p = a.in;
	}
	return out;
}

struct CutRow {
	const char *name;
	long cut;	/* from the block's start, in bytes; -1 a page's start within it */
	bool turning;	/* made at the first drain, not before the turn */
};

class MappedBlockCut : public testing::TestWithParam<CutRow> {};

TEST_P(MappedBlockCut, TurnsTheLinesTheFileHasNow)
{
	const CutRow &row = GetParam();
	std::string text = Lines(65536);	/* 4 MiB */
	std::string path = testing::TempDir() + "ck_formula_batch_block_" + std::to_string(getpid()) +
	    "_" + row.name;
	std::ofstream(path, std::ios::binary) << text;
	Reader reader({path});
	Block b;
	/* The first block is read, the second mapped. */
	ASSERT_TRUE(reader.Next(b, 64 * 1024, false, 1 << 20));
	ASSERT_TRUE(b.window == nullptr);
	ASSERT_TRUE(reader.Next(b, 64 * 1024, false, 1 << 20));
	ASSERT_TRUE(b.window != nullptr) << "the second block is not mapped";
	ASSERT_GT(b.want, (size_t)(512 * 1024));
	off_t start = b.offset, end = b.offset + (off_t)b.want;
	off_t page = (off_t)sysconf(_SC_PAGESIZE);
	off_t cut = row.cut == -1 ? ((start + 300 * 1024) / page + 1) * page :
	    std::max((off_t)0, start + (off_t)row.cut);
	ASSERT_LT(cut, end);

	std::string written;
	Drain drain = [&] {
		if (row.turning && written.empty()) {
			EXPECT_EQ(0, truncate(path.c_str(), cut));
		}
		written.append(b.out.data.get(), b.out.len);
		b.out.len = 0;
		return true;
	};
	if (!row.turning) {
		ASSERT_EQ(0, truncate(path.c_str(), cut));
	}
	b.out.Reserve(16 * kLineMax);
	ASSERT_TRUE(TurnBlock(b, LineRules(), drain, reader));
	written.append(b.out.data.get(), b.out.len);
	unlink(path.c_str());

	const char *p = text.data();
	std::string want = Answers(p + start, p + std::max(start, cut));
	EXPECT_EQ(want.size(), written.size());
	EXPECT_TRUE(want == written) << "not the answers of the lines the file has now";
	EXPECT_TRUE(b.ended) << "the lines after the cut, turned ahead, would be written";
	/* After a write error, the summary counts the lines written from the block's start. */
	EXPECT_EQ(b.tally.lines, TallyFirstLines(b, b.tally.lines, LineRules()).lines);
	EXPECT_EQ((uint64_t)std::count(want.begin(), want.end(), '\n'), b.tally.lines);
	EXPECT_TRUE(b.window == nullptr);
}

const CutRow kCutRows[] = {
	{"InALineBeforeTheTurn", 300 * 64 + 1000 * 64 + 58, false},
	{"OnAPageBeforeTheTurn", -1, false},
	{"BeforeTheBlock", -100, false},
	{"InALineWhileTurning", 5000 * 64 + 58, true},
	{"OnAPageWhileTurning", -1, true},
};

INSTANTIATE_TEST_SUITE_P(Cuts, MappedBlockCut, testing::ValuesIn(kCutRows),
    [](const testing::TestParamInfo<CutRow> &info) { return info.param.name; });

} // namespace
