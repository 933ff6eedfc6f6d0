/*
 * The golden table: every row's arguments must give, byte for byte, the
 * line that was recorded for them (a NaN's sign aside).  Any change in the
 * order or the rounding of the arithmetic shows here.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paths.h"
#include "runner.h"

namespace {

using namespace ck_formula_test;

TEST(GoldenTable, EveryLineIsReproducedExactly)
{
	std::ifstream table(kGoldenTable);
	ASSERT_TRUE(table.is_open()) << kGoldenTable;
	int rows = 0, differ = 0;
	for (std::string line; std::getline(table, line);) {
		rows++;
		std::vector<std::string> fields = Split(line, '\t');
		ASSERT_EQ(12u, fields.size()) << "row " << rows << ": " << line;
		std::vector<std::string> args(fields.begin(), fields.begin() + 9);
		std::string want = fields[9] + "\t" + fields[10] + "\t" + fields[11] + "\n";
		Outcome r = RunCommand(args);
		if (SignBlind(r.out) != SignBlind(want) || r.status != 0 || !r.err.empty()) {
			differ++;
			ADD_FAILURE() << "row " << rows << ": " << line << "\n  printed " << r.out
				      << "  status " << r.status << ", stderr " << r.err;
		}
	}
	EXPECT_EQ(0, differ) << "of " << rows << " rows";
	EXPECT_GE(rows, 300) << "the table is incomplete";
}

} // namespace
