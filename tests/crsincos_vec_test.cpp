/*
 * The vector paths of cr_sincos_n against the scalar cr_sincos: every
 * result the same double, bit for bit (NaNs too), and, in every lane the
 * vector fast stage takes, its double-doubles the scalar fast stage's, so
 * that a change of operation or order shows even where the rounding
 * would hide it.  Each path the processor has is forced in turn; the
 * others are skipped.
 *
 * CK_FORMULA_DIFF_SCALE=n multiplies the number of random values by n.
 */
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crsincos.h"
#include "crsincos_stages.h"
#include "crsincos_vec.h"
#include "default_fp.h"
#include "forced_path.h"
#include "paths.h"

namespace {

double
Scale()
{
	const char *s = std::getenv("CK_FORMULA_DIFF_SCALE");
	if (s && std::atol(s) > 0)
		return (double)std::atol(s);
	return kEmulated ? 0.1 : 1.0;
}

bool
SameBits(double a, double b)
{
	return std::memcmp(&a, &b, sizeof a) == 0;
}

/* x and its n neighbours on either side. */
void
Around(std::vector<double> *xs, double x, int n)
{
	double lo = x, hi = x;
	xs->push_back(x);
	for (int i = 0; i < n; i++) {
		xs->push_back(lo = std::nextafter(lo, -HUGE_VAL));
		xs->push_back(hi = std::nextafter(hi, HUGE_VAL));
	}
}

/* k pi/2 + r to about 2^-100 of k pi/2, rounded: pi/2 as a double-double, k exact. */
double
HalfPiTimes(double k, double r)
{
	const double hi = 0x1.921fb54442d18p+0, lo = 0x1.1a62633145c07p-54;
	double p = k * hi, e = std::fma(k, hi, -p);
	return p + ((e + k * lo) + r);
}

std::vector<double>
EveryBinade()
{
	std::mt19937_64 gen(26);
	std::vector<double> xs;
	for (int e = -30; e <= 41; e++) {
		Around(&xs, std::ldexp(1.0, e), 2);
		for (int i = 0; i < 2000 * Scale(); i++) {
			double x = std::ldexp(1.0 + double(gen() >> 12) * 0x1p-52, e);
			xs.push_back(gen() % 2 ? -x : x);
		}
	}
	return xs;
}

/*
 * The doubles nearest to k pi/2 up to 2^40, where the reductions cancel
 * most: the first k, the last below 2^17 and 2^40 and the first above
 * 2^17, k = 2^j (where the wide reduction's first step gives 0), and
 * random k below either edge.
 */
std::vector<double>
NearHalfPi()
{
	std::mt19937_64 gen(27);
	std::vector<double> xs;
	for (int k = 1; k <= 2000; k++)
		Around(&xs, HalfPiTimes(k, 0), 3);
	for (int k = 83400; k <= 83500; k++) /* 2^17 2/pi = 83443.03 */
		Around(&xs, HalfPiTimes(k, 0), 3);
	for (double k = 699970842150; k <= 699970842191; k++) /* 2^40 2/pi = 699970842190.6 */
		Around(&xs, HalfPiTimes(k, 0), 3);
	for (int j = 1; j < 40; j++)
		Around(&xs, HalfPiTimes(std::ldexp(1.0, j), 0), 3);
	for (int i = 0; i < 3000 * Scale(); i++) {
		Around(&xs, -HalfPiTimes(double(1 + gen() % 83443), 0), 1);
		Around(&xs, HalfPiTimes(double(1 + gen() % 699970842190), 0), 1);
	}
	return xs;
}

/* r = i/256 and (i + 1/2)/256, where the table's index changes, directly and past k pi/2. */
std::vector<double>
TableEdges()
{
	std::vector<double> xs;
	for (int m = 1; m <= 402; m++)
		for (int k = 0; k <= 4; k++) {
			Around(&xs, HalfPiTimes(k, m / 512.0), 3);
			if (k > 0)
				Around(&xs, -HalfPiTimes(k, -m / 512.0), 3);
		}
	Around(&xs, 0x1.fffffffffffffp-10, 2);
	return xs;
}

std::vector<double>
Wide()
{
	std::mt19937_64 gen(28);
	std::uniform_real_distribution<double> in(-1e4, 1e4);
	std::vector<double> xs;
	for (int i = 0; i < 200000 * Scale(); i++)
		xs.push_back(in(gen));
	return xs;
}

/* Where the lanes hand over to cr_sincos, and what they must not take. */
std::vector<double>
Specials()
{
	std::vector<double> xs;
	for (double x : {0x1p-26, 0x1p-27, 0x1p17, 0x1p40, 0x1.921fb54442d18p-1, 1.0, DBL_MIN})
		for (double s : {1.0, -1.0})
			Around(&xs, s * x, 2);
	for (double x : {0.0, -0.0, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MAX, -DBL_MAX, 1e22, 0x1p18,
		 HUGE_VAL, -HUGE_VAL, (double)NAN, -(double)NAN, 0x1.6ac5b262ca1ffp+849})
		xs.push_back(x);
	uint64_t payload = 0x7ff8000000012345u;
	double nan;
	std::memcpy(&nan, &payload, sizeof nan);
	xs.push_back(nan);
	return xs;
}

/*
 * Arguments whose sine or cosine the rounding test must leave to the
 * accurate stage (tests/crsincos/hard_cases.tsv): those near 0, from
 * 2^-26 up, take the lanes' branch without a reduction, those near k pi/2
 * Cody-Waite's.
 */
std::vector<double>
HardCases()
{
	std::ifstream table(kHardCases);
	std::vector<double> xs;
	for (std::string line; std::getline(table, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream in(line);
		std::string func, x;
		in >> func >> x;
		xs.push_back(std::strtod(x.c_str(), nullptr));
	}
	return xs;
}

/*
 * The double nearest to a multiple of pi/2 in each binade from 2^17 to
 * 2^40 (tests/crsincos/worst_reductions.tsv), both signs.
 */
std::vector<double>
WorstReductions()
{
	std::ifstream table(kWorstReductions);
	std::vector<double> xs;
	for (std::string line; std::getline(table, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		double x = std::strtod(line.c_str(), nullptr);
		Around(&xs, x, 2);
		Around(&xs, -x, 2);
	}
	return xs;
}

struct Class {
	const char *name;
	std::vector<double> (*make)();
};

const Class kClasses[] = {
	{"EveryBinade", EveryBinade},
	{"NearHalfPi", NearHalfPi},
	{"TableEdges", TableEdges},
	{"Wide", Wide},
	{"Specials", Specials},
	{"HardCases", HardCases},
	{"WorstReductions", WorstReductions},
};

/*
 * Every x through the process's path, in calls of every length from 1 to
 * 49 (each tail of a block of one register, 4 or 8 lanes, or of three,
 * 12 or 24, and calls of two blocks of three and more) and once in
 * place, against cr_sincos.
 */
void
ExpectSameResults(const std::vector<double> &xs)
{
	size_t n = xs.size();
	std::vector<double> s(n), c(n), in_place = xs, c2(n);
	for (size_t i = 0, len = 1; i < n; i += len, len = len % 49 + 1) {
		size_t m = len < n - i ? len : n - i;
		cr_sincos_n(m, &xs[i], &s[i], &c[i]);
	}
	cr_sincos_n(n, in_place.data(), in_place.data(), c2.data());
	long bad = 0;
	for (size_t i = 0; i < n; i++) {
		double ws, wc;
		cr_sincos(xs[i], &ws, &wc);
		if (!(SameBits(ws, s[i]) && SameBits(wc, c[i]) && SameBits(ws, in_place[i]) &&
			SameBits(wc, c2[i])) &&
		    bad++ < 10)
			ADD_FAILURE() << std::hexfloat << "x = " << xs[i] << ": sin " << s[i] << " (in place "
				      << in_place[i] << "), cos " << c[i] << "; scalar " << ws << ", " << wc;
	}
	EXPECT_EQ(0, bad) << n << " arguments";
}

/*
 * The lanes' fast stage: what it takes, and the scalar fast stage's
 * double-doubles there, in calls of every length from 1 to 49 as
 * ExpectSameResults makes them, so that each kind of block has its turn:
 * one register, three side by side, full or padded.
 */
void
ExpectSameFastStage(const std::vector<double> &xs)
{
	size_t n = xs.size();
	std::vector<double[4]> dd(n);
	std::unique_ptr<bool[]> taken(new bool[n]);
	for (size_t i = 0, len = 1; i < n; i += len, len = len % 49 + 1) {
		size_t m = len < n - i ? len : n - i;
		ASSERT_TRUE(cr_fast_lanes(m, &xs[i], &dd[i], &taken[i]));
	}
	long bad = 0;
	for (size_t i = 0; i < n; i++) {
		double ax = std::fabs(xs[i]);
		bool want = ax >= 0x1p-26 && ax < 0x1p40;
		if (want != taken[i]) {
			if (bad++ < 10)
				ADD_FAILURE() << std::hexfloat << "x = " << xs[i] << (want ? " not" : "")
					      << " taken by the lanes";
			continue;
		}
		if (!want)
			continue;
		double sh, sl, ch, cl;
		ASSERT_TRUE(cr_fast(xs[i], CR_SIN, &sh, &sl) && cr_fast(xs[i], CR_COS, &ch, &cl));
		if (!(SameBits(sh, dd[i][0]) && SameBits(sl, dd[i][1]) && SameBits(ch, dd[i][2]) &&
			SameBits(cl, dd[i][3])) &&
		    bad++ < 10)
			ADD_FAILURE() << std::hexfloat << "x = " << xs[i] << ": lanes sin " << dd[i][0] << " + "
				      << dd[i][1] << ", cos " << dd[i][2] << " + " << dd[i][3] << "; scalar "
				      << sh << " + " << sl << ", " << ch << " + " << cl;
	}
	EXPECT_EQ(0, bad) << n << " arguments";
}

class SinCosLanes : public testing::TestWithParam<std::tuple<cpu_path, Class>> {};

TEST_P(SinCosLanes, SameBitsAsScalar)
{
	cpu_path path = std::get<0>(GetParam());
	ForcedPath forced(path);
	if (!forced)
		GTEST_SKIP() << NotHere(path);
	std::vector<double> xs = std::get<1>(GetParam()).make();
	ASSERT_FALSE(xs.empty());
	ExpectSameFastStage(xs);
	ExpectSameResults(xs);
}

INSTANTIATE_TEST_SUITE_P(CorrectlyRounded, SinCosLanes,
    testing::Combine(testing::ValuesIn(kLanePaths), testing::ValuesIn(kClasses)),
    [](const testing::TestParamInfo<SinCosLanes::ParamType> &info) {
	    return std::string(CpuPathName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

/*
 * Finite arguments raise no invalid operation: a lane is never converted
 * to an integer that does not hold it (a k of 2^17 and more in the
 * reduction's 32-bit branch, or of a lane left to cr_sincos).
 */
class LanesFlags : public testing::TestWithParam<cpu_path> {};

TEST_P(LanesFlags, NoInvalidForFiniteArguments)
{
	ForcedPath forced(GetParam());
	if (!forced)
		GTEST_SKIP() << NotHere(GetParam());
	std::vector<double> xs = EveryBinade(), near = NearHalfPi();
	xs.insert(xs.end(), near.begin(), near.end());
	for (double x : {1e22, DBL_MAX, 0x1.6ac5b262ca1ffp+849})
		xs.push_back(x);
	std::vector<double> s(xs.size()), c(xs.size());
	std::feclearexcept(FE_ALL_EXCEPT);
	cr_sincos_n(xs.size(), xs.data(), s.data(), c.data());
	EXPECT_FALSE(std::fetestexcept(FE_INVALID));
}

INSTANTIATE_TEST_SUITE_P(CorrectlyRounded, LanesFlags, testing::ValuesIn(kLanePaths),
    [](const testing::TestParamInfo<cpu_path> &info) { return std::string(CpuPathName(info.param)); });

/* The scalar path: cr_sincos itself, and no fast stage of lanes. */
TEST(SinCosScalarPath, IsCrSincos)
{
	ForcedPath forced(CPU_PATH_SCALAR);
	ASSERT_TRUE(forced);
	double dd[1][4];
	bool taken[1];
	double x = 0.5;
	EXPECT_FALSE(cr_fast_lanes(1, &x, dd, taken));
	ExpectSameResults(EveryBinade());
}

/* Random bit patterns of every exponent and random arguments in [-7, 7], through the best path. */
TEST(SinCosLanesAtScale, BestPathAgainstScalar)
{
	std::mt19937_64 gen(29);
	std::uniform_real_distribution<double> small(-7.0, 7.0);
	std::vector<double> xs;
	for (long i = 0; i < (long)(1000000 * Scale()); i++) {
		if (i % 4 == 0) {
			uint64_t b = gen();
			double x;
			std::memcpy(&x, &b, sizeof x);
			xs.push_back(x);
		} else {
			xs.push_back(small(gen));
		}
	}
	printf("path %s\n", CpuPathName(CpuPath()));
	ExpectSameResults(xs);
}

} // namespace
