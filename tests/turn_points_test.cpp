/*
 * TurnPoints on each path against TurnPoint, row by row: every coordinate
 * the same double, bit for bit, NaN signs too, in calls of every length
 * (each tail of a block of eight) and in place.  Each path the processor
 * has is forced in turn; the others are skipped.
 *
 * CK_FORMULA_DIFF_SCALE=n multiplies the number of random rows by n.
 */
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "default_fp.h"
#include "paths.h"
#include "turn.h"
#include "turn_points.h"

namespace {

double
Scale()
{
	const char *s = std::getenv("CK_FORMULA_DIFF_SCALE");
	if (s && std::atol(s) > 0)
		return (double)std::atol(s);
	return kEmulated ? 0.1 : 1.0;
}

typedef std::vector<double> Rows; /* nine a row */

/* Angles where the program's arguments mostly are, points of every size. */
Rows
Ordinary()
{
	std::mt19937_64 gen(31);
	std::uniform_real_distribution<double> angle(-7.0, 7.0), coord(-1e3, 1e3), t(-50.0, 50.0);
	Rows r;
	for (int i = 0; i < 40000 * Scale(); i++)
		for (double v : {angle(gen), angle(gen), 0.0, coord(gen), coord(gen), coord(gen),
			 angle(gen), t(gen), t(gen)})
			r.push_back(v);
	return r;
}

/* Random bit patterns in every field: huge, tiny, subnormal, inf and NaN alike. */
Rows
AnyBits()
{
	std::mt19937_64 gen(32);
	Rows r;
	for (int i = 0; i < 9 * 20000 * Scale(); i++) {
		uint64_t b = gen();
		if (gen() % 2) /* most exponents near 1, so that products stay finite */
			b = (b & 0x800fffffffffffffu) | (uint64_t)(1023 - 40 + gen() % 80) << 52;
		double v;
		std::memcpy(&v, &b, sizeof v);
		r.push_back(v);
	}
	return r;
}

/*
 * One field at a time not finite, theta overflowing, signed zeros, the
 * angles where the sines and cosines leave their fast stages: each among
 * ordinary rows, so that a block mixes both kinds.
 */
Rows
Edges()
{
	const double inf = HUGE_VAL;
	const double base[9] = {0.5, 1.25, 0, 1.5, -2.75, 3.125, 0.5, 0, 2.5};
	std::vector<std::vector<double>> odd;
	for (int field : {0, 1, 3, 4, 5, 6, 7, 8})
		for (double v : {inf, -inf, (double)NAN, -(double)NAN}) {
			std::vector<double> row(base, base + 9);
			row[field] = v;
			odd.push_back(row);
		}
	odd.push_back({0, 0, 0, 1, 2, 3, 1e300, -1e300, 1e300}); /* theta = inf */
	odd.push_back({-0.0, -0.0, 0, -0.0, 0.0, -0.0, -0.0, 0, 0}); /* zeros */
	odd.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0});
	for (double a : {0x1p-27, 0x1p17, 1e22, 0x1.921fb54442d18p+0, DBL_MAX, DBL_TRUE_MIN})
		odd.push_back({a, -a, 0, 1, -1, 2, a, 0, 1});
	Rows r;
	for (size_t i = 0; i < 30 * odd.size(); i++) {
		const double *row = i % 3 ? base : odd[i / 3 % odd.size()].data();
		r.insert(r.end(), row, row + 9);
	}
	return r;
}

struct Class {
	const char *name;
	Rows (*make)();
};

const Class kClasses[] = {{"Ordinary", Ordinary}, {"AnyBits", AnyBits}, {"Edges", Edges}};

const char *
PathName(turn_lanes path)
{
	return path == TURN_LANES_AVX512 ? "Avx512" : path == TURN_LANES_AVX2 ? "Avx2" : "Scalar";
}

bool
SameBits(const double *a, const double *b)
{
	return std::memcmp(a, b, 3 * sizeof *a) == 0;
}

void
ExpectSameAsTurnPoint(turn_lanes path, const Rows &args)
{
	size_t n = args.size() / 9;
	std::vector<double> got(3 * n), in_place = args;
	for (size_t i = 0, len = 1; i < n; i += len, len = len % 17 + 1) {
		size_t m = len < n - i ? len : n - i;
		TurnPointsLanes(path, m, &args[9 * i], &got[3 * i]);
	}
	TurnPointsLanes(path, n, in_place.data(), in_place.data());
	long bad = 0;
	for (size_t i = 0; i < n; i++) {
		double want[3];
		TurnPoint(&args[9 * i], want);
		if (!(SameBits(want, &got[3 * i]) && SameBits(want, &in_place[3 * i])) && bad++ < 10) {
			std::string row;
			for (int j = 0; j < 9; j++)
				row += std::to_string(args[9 * i + j]) + " ";
			ADD_FAILURE() << std::hexfloat << "row " << row << ": " << got[3 * i] << " "
				      << got[3 * i + 1] << " " << got[3 * i + 2] << " (in place "
				      << in_place[3 * i] << "), TurnPoint " << want[0] << " " << want[1]
				      << " " << want[2];
		}
	}
	EXPECT_EQ(0, bad) << n << " rows";
}

class TurnPointsPath : public testing::TestWithParam<std::tuple<turn_lanes, Class>> {};

TEST_P(TurnPointsPath, SameBitsAsTurnPoint)
{
	turn_lanes path = std::get<0>(GetParam());
	if (!turn_lanes_available(path))
		GTEST_SKIP() << PathName(path) << ": not on this processor";
	ExpectSameAsTurnPoint(path, std::get<1>(GetParam()).make());
}

INSTANTIATE_TEST_SUITE_P(TurnPoints, TurnPointsPath,
    testing::Combine(testing::Values(TURN_LANES_AVX512, TURN_LANES_AVX2, TURN_LANES_SCALAR),
	testing::ValuesIn(kClasses)),
    [](const testing::TestParamInfo<TurnPointsPath::ParamType> &info) {
	    return std::string(PathName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

/* The path TurnPoints takes, on rows of both kinds, many. */
TEST(TurnPointsAtScale, BestPathAgainstTurnPoint)
{
	Rows rows = Ordinary(), any = AnyBits();
	for (int i = 0; i < 4; i++)
		rows.insert(rows.end(), any.begin(), any.end());
	printf("path %s\n", PathName(turn_lanes_best()));
	ExpectSameAsTurnPoint(turn_lanes_best(), rows);
}

} // namespace
