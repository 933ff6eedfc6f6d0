/*
 * TurnPoints on each path against TurnPoint, row by row: every coordinate
 * the same double, bit for bit, NaN signs too, in calls of every length
 * (each tail of a block of eight) and in place.  Each path the processor
 * has is forced in turn; the others are skipped.  And the choice of the
 * path itself (cpu_lanes.h), on a table of processors' features.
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

#include "cpu_lanes.h"
#include "default_fp.h"
#include "forced_path.h"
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
	/*
	 * The point (-0, -0, -0), turned by zero angles of either sign: each
	 * coordinate's three terms can all be -0, which only a sum begun at +0,
	 * as MultMatrix begins it, makes +0.
	 */
	odd.push_back({0, 0, 0, -0.0, -0.0, -0.0, 0, 0, 0});
	odd.push_back({-0.0, -0.0, 0, -0.0, -0.0, -0.0, -0.0, 0, 0});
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

bool
SameBits(const double *a, const double *b)
{
	return std::memcmp(a, b, 3 * sizeof *a) == 0;
}

/* TurnPoints on the process's path against TurnPoint. */
void
ExpectSameAsTurnPoint(const Rows &args)
{
	size_t n = args.size() / 9;
	std::vector<double> got(3 * n), in_place = args;
	for (size_t i = 0, len = 1; i < n; i += len, len = len % 17 + 1) {
		size_t m = len < n - i ? len : n - i;
		TurnPoints(m, &args[9 * i], &got[3 * i]);
	}
	TurnPoints(n, in_place.data(), in_place.data());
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

class TurnPointsPath : public testing::TestWithParam<std::tuple<cpu_path, Class>> {};

TEST_P(TurnPointsPath, SameBitsAsTurnPoint)
{
	cpu_path path = std::get<0>(GetParam());
	ForcedPath forced(path);
	if (!forced)
		GTEST_SKIP() << NotHere(path);
	ExpectSameAsTurnPoint(std::get<1>(GetParam()).make());
}

INSTANTIATE_TEST_SUITE_P(TurnPoints, TurnPointsPath,
    testing::Combine(testing::ValuesIn(kPaths), testing::ValuesIn(kClasses)),
    [](const testing::TestParamInfo<TurnPointsPath::ParamType> &info) {
	    return std::string(CpuPathName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

/* The path TurnPoints takes, on rows of both kinds, many. */
TEST(TurnPointsAtScale, BestPathAgainstTurnPoint)
{
	Rows rows = Ordinary(), any = AnyBits();
	for (int i = 0; i < 4; i++)
		rows.insert(rows.end(), any.begin(), any.end());
	printf("path %s\n", CpuPathName(CpuPath()));
	ExpectSameAsTurnPoint(rows);
}

/* The choice of path */

struct Processor {
	std::string name;
	unsigned features;
	cpu_path path;
};

const unsigned kHaswell = CPU_AVX2 | CPU_FMA | CPU_BMI | CPU_BMI2 | CPU_POPCNT;
const unsigned kSkylakeX = kHaswell | CPU_AVX512F | CPU_AVX512BW | CPU_AVX512VL | CPU_AVX512CD |
    CPU_AVX512DQ;
const unsigned kIceLake = kSkylakeX | CPU_AVX512VBMI | CPU_AVX512VBMI2 | CPU_AVX512IFMA;

/*
 * Processors that are, and some that could be (qemu -cpu takes any set):
 * each path needs every feature of the paths below it, so that a lane of
 * FMA never runs where there is none (SIGILL), nor the wide reader where
 * VBMI, VBMI2 or IFMA is missing.
 */
std::vector<Processor>
Processors()
{
	std::vector<Processor> p = {
		{"Nothing", 0, CPU_PATH_SCALAR},
		{"Nehalem", CPU_POPCNT, CPU_PATH_SCALAR},
		{"HaswellWithoutFma", kHaswell & ~CPU_FMA, CPU_PATH_SCALAR},
		{"FmaWithoutAvx2", kHaswell & ~CPU_AVX2, CPU_PATH_SCALAR},
		{"Haswell", kHaswell, CPU_PATH_AVX2},
		{"SkylakeX", kSkylakeX, CPU_PATH_AVX512},
		{"SkylakeXWithoutFma", kSkylakeX & ~CPU_FMA, CPU_PATH_SCALAR},
		{"IceLake", kIceLake, CPU_PATH_AVX512_WIDE},
		{"IceLakeWithoutFma", kIceLake & ~CPU_FMA, CPU_PATH_SCALAR},
		{"IceLakeWithoutAvx2", kIceLake & ~CPU_AVX2, CPU_PATH_SCALAR},
		{"IceLakeWithoutAvx512F", kIceLake & ~CPU_AVX512F, CPU_PATH_AVX2},
		{"VbmiAndIfmaWithoutAvx512F", kHaswell | CPU_AVX512VBMI | CPU_AVX512IFMA,
		    CPU_PATH_AVX2},
	};
	/* The wide reader without any one of the features it is built for. */
	const struct {
		const char *name;
		unsigned feature;
	} kWide[] = {{"Bw", CPU_AVX512BW}, {"Vl", CPU_AVX512VL}, {"Vbmi", CPU_AVX512VBMI},
	    {"Vbmi2", CPU_AVX512VBMI2}, {"Cd", CPU_AVX512CD}, {"Dq", CPU_AVX512DQ},
	    {"Ifma", CPU_AVX512IFMA}, {"Bmi", CPU_BMI}, {"Bmi2", CPU_BMI2}, {"Popcnt", CPU_POPCNT}};
	for (const auto &w : kWide)
		p.push_back({std::string("IceLakeWithout") + w.name, kIceLake & ~w.feature,
		    CPU_PATH_AVX512});
	return p;
}

/* A row's name in gtest's messages, not its bytes. */
void
PrintTo(const Processor &p, std::ostream *os)
{
	*os << p.name;
}

class PathChoice : public testing::TestWithParam<Processor> {};

TEST_P(PathChoice, IsTheBestThatRuns)
{
	EXPECT_EQ(CpuPathName(CpuPathFor(GetParam().features)), std::string(CpuPathName(GetParam().path)));
}

INSTANTIATE_TEST_SUITE_P(Processors, PathChoice, testing::ValuesIn(Processors()),
    [](const testing::TestParamInfo<Processor> &info) { return info.param.name; });

/*
 * The switch: the process starts on this processor's best path, and a
 * path above it (or no path at all) is refused and changes nothing; each
 * at or below it is taken.
 */
TEST(PathSwitch, TakesOnlyWhatTheProcessorHas)
{
	cpu_path best = CpuBestPath();
	ASSERT_EQ(CpuPath(), best);
	for (int p = -1; p <= CPU_PATH_AVX512_WIDE + 1; p++) {
		bool ok = CpuSetPath((cpu_path)p);
		EXPECT_EQ(ok, p >= CPU_PATH_SCALAR && p <= best) << p;
		EXPECT_EQ(CpuPath(), ok ? (cpu_path)p : best) << p;
		CpuSetPath(best);
	}
}

} // namespace
