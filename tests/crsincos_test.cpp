/*
 * The correctly rounded sine and cosine against MPFR: mpfr_sin and mpfr_cos
 * at 53 bits, rounded to nearest and subnormalised in the exponent range of
 * a double, are the correctly rounded doubles.  Every value must agree bit
 * for bit; the stages are also checked on their own, so that a fault the
 * other stage would hide still shows.
 *
 * CK_FORMULA_MPFR_SCALE=n multiplies the number of random values by n.
 */
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "crsincos.h"
#include "crsincos_stages.h"
#include "default_fp.h"
#include "paths.h"

namespace {

const char *const kName[] = {"sin", "cos"};

int
Scale()
{
	const char *s = std::getenv("CK_FORMULA_MPFR_SCALE");
	return s && std::atoi(s) > 0 ? std::atoi(s) : 1;
}

class Mpfr {
public:
	explicit Mpfr(mpfr_prec_t prec) { mpfr_init2(v, prec); }
	~Mpfr() { mpfr_clear(v); }
	Mpfr(const Mpfr &) = delete;
	Mpfr &operator=(const Mpfr &) = delete;
	mpfr_t v;
};

/* The correctly rounded double. */
double
Reference(double x, cr_function func)
{
	mpfr_set_emin(-1073); /* 2^-1074 = 0.5 2^-1073, the least subnormal */
	mpfr_set_emax(1024);
	Mpfr a(53), y(53);
	mpfr_set_d(a.v, x, MPFR_RNDN);
	int t = func == CR_SIN ? mpfr_sin(y.v, a.v, MPFR_RNDN) : mpfr_cos(y.v, a.v, MPFR_RNDN);
	mpfr_subnormalize(y.v, t, MPFR_RNDN);
	double r = mpfr_get_d(y.v, MPFR_RNDN);
	mpfr_set_emin(mpfr_get_emin_min());
	mpfr_set_emax(mpfr_get_emax_max());
	return r;
}

bool
Same(double a, double b)
{
	return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

double
Ours(double x, cr_function func)
{
	return func == CR_SIN ? cr_sin(x) : cr_cos(x);
}

/*
 * Compares cr_sin, cr_cos and cr_sincos at every x; reports the first few
 * mismatches.
 */
void
ExpectCorrect(const std::vector<double> &xs, const char *what)
{
	long mismatches = 0;
	for (double x : xs) {
		double both[2];
		cr_sincos(x, &both[CR_SIN], &both[CR_COS]);
		for (cr_function func : {CR_SIN, CR_COS}) {
			double want = Reference(x, func), got = Ours(x, func);
			if ((!Same(want, got) || !Same(want, both[func])) && mismatches++ < 10)
				ADD_FAILURE() << kName[func] << "(" << std::hexfloat << x << ") = " << got
					      << " (from cr_sincos " << both[func] << "), correctly rounded "
					      << want;
		}
	}
	EXPECT_EQ(0, mismatches) << what << ": " << 2 * xs.size() << " values";
	std::printf("%s: %zu values, %ld mismatches\n", what, 2 * xs.size(), mismatches);
}

double
FromBits(uint64_t b)
{
	double x;
	std::memcpy(&x, &b, sizeof x);
	return x;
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

TEST(CorrectlyRounded, SpecialValues)
{
	const double inf = HUGE_VAL;
	EXPECT_TRUE(std::isnan(cr_sin(inf)) && std::isnan(cr_sin(-inf)) && std::isnan(cr_sin(NAN)));
	EXPECT_TRUE(std::isnan(cr_cos(inf)) && std::isnan(cr_cos(-inf)) && std::isnan(cr_cos(NAN)));
	EXPECT_TRUE(Same(0.0, cr_sin(0.0)));
	EXPECT_TRUE(Same(-0.0, cr_sin(-0.0)));
	EXPECT_EQ(1.0, cr_cos(-0.0));

	std::vector<double> xs;
	for (double x : {0.0, DBL_TRUE_MIN, 3 * DBL_TRUE_MIN, DBL_MIN / 3, DBL_MIN, DBL_MAX,
		 std::ldexp(1.0, -27), std::ldexp(1.0, -26), 0.7853981633974483, 1.0, 3.0,
		 1.5707963267948966, 3.141592653589793, 6.283185307179586, 1e22, 1e300,
		 0x1.6ac5b262ca1ffp+849 /* of all doubles the nearest to a multiple of pi/2 */})
		for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, inf)})
			for (double s : {y, -y})
				xs.push_back(s);
	ExpectCorrect(xs, "special values");
}

/* Random doubles, an equal number in every binade, subnormals included, both signs. */
TEST(CorrectlyRounded, EveryBinade)
{
	std::mt19937_64 gen(20261222);
	int per = 160 * Scale();
	std::vector<double> xs;
	for (uint64_t biased = 0; biased < 2047; biased++)
		for (int i = 0; i < per; i++) {
			uint64_t b = biased << 52 | (gen() & ((1ull << 52) - 1)) | (gen() & 1) << 63;
			xs.push_back(FromBits(b));
		}
	ExpectCorrect(xs, "every binade");
}

/* Where the arguments of the program mostly are. */
TEST(CorrectlyRounded, SmallArguments)
{
	std::mt19937_64 gen(7);
	std::uniform_real_distribution<double> in(-7.0, 7.0);
	std::vector<double> xs;
	for (int i = 0; i < 300000 * Scale(); i++)
		xs.push_back(in(gen));
	ExpectCorrect(xs, "[-7, 7]");
}

/*
 * The doubles nearest to k pi/2, and their neighbours: there sin or cos is
 * tiny, and only an exact reduction gets its digits.  k runs over the
 * first integers and over random ones of every size up to DBL_MAX.
 */
/* The double nearest to k pi/2 and its two neighbours on either side, for each k. */
std::vector<double>
NearestToMultiples(const std::vector<double> &ks)
{
	Mpfr half_pi(1200), kx(1200);
	mpfr_const_pi(half_pi.v, MPFR_RNDN);
	mpfr_div_2ui(half_pi.v, half_pi.v, 1, MPFR_RNDN);
	std::vector<double> xs;
	for (double k : ks) {
		mpfr_mul_d(kx.v, half_pi.v, k, MPFR_RNDN);
		double x = mpfr_get_d(kx.v, MPFR_RNDN);
		if (!std::isfinite(x))
			continue;
		double lo = x, hi = x;
		xs.push_back(x);
		for (int i = 0; i < 2; i++) {
			lo = std::nextafter(lo, 0.0);
			hi = std::nextafter(hi, HUGE_VAL);
			xs.push_back(lo);
			xs.push_back(hi);
		}
	}
	return xs;
}

std::vector<double>
NearMultiplesOfHalfPi()
{
	std::mt19937_64 gen(11);
	std::vector<double> ks;
	for (int k = 1; k <= 5000 * Scale(); k++)
		ks.push_back(k);
	for (int bits = 14; bits < 1024; bits++)
		for (int i = 0; i < 4 * Scale(); i++)
			ks.push_back(std::ldexp(double(gen() >> 11), bits - 53));
	return NearestToMultiples(ks);
}

/*
 * The fast stage's reductions at their edges: the doubles on either side
 * of 2^17, where Cody-Waite's wide form takes over, and of 2^40, where
 * Payne-Hanek does, and those nearest to k pi/2 for random k of every
 * size below 2^40 2/pi, for the last few k below either edge and the
 * first above 2^17, where k times the last pieces of pi/2 and the
 * roundings weigh most against a small r, and for k = 2^j, where the
 * first step cancels to 0 (2^j C1 is a double).
 */
std::vector<double>
CodyWaiteEdges()
{
	std::mt19937_64 gen(13);
	std::vector<double> ks, xs;
	for (int k = 83400; k <= 83500; k++) /* 2^17 2/pi = 83443.03 */
		ks.push_back(k);
	for (double k = 699970842150; k <= 699970842191; k++) /* 2^40 2/pi = 699970842190.6 */
		ks.push_back(k);
	for (int j = 1; j < 40; j++)
		ks.push_back(std::ldexp(1.0, j));
	for (int i = 0; i < 4000 * Scale(); i++) {
		ks.push_back(double(1 + gen() % 83443));
		ks.push_back(double(1 + gen() % 699970842190));
	}
	xs = NearestToMultiples(ks);
	for (double edge : {0x1p17, 0x1p40}) {
		double lo = edge, hi = edge;
		for (int i = 0; i < 50; i++) {
			xs.push_back(lo = std::nextafter(lo, 0.0));
			xs.push_back(hi = std::nextafter(hi, HUGE_VAL));
		}
	}
	return xs;
}

/*
 * The hardest reductions: in each binade, x = m 2^(E-52), m in [2^52, 2^53),
 * x 2/pi = m a + an integer with a the fraction of 2^(E-52) 2/pi, and the
 * denominators q of the convergents of a's continued fraction make q a
 * the nearest to an integer of all multiples up to q.  A multiple of such
 * a q in range gives m with m a within some 2^-60 to 2^-2 of an integer:
 * the doubles nearest to multiples of pi/2, of every exponent from 2^-1 up,
 * those of Cody-Waite's reduction below 2^17 among them.
 */
std::vector<double>
HardestReductions()
{
	Mpfr two_over_pi(1400), a(1400), t(1400);
	mpfr_const_pi(two_over_pi.v, MPFR_RNDN);
	mpfr_ui_div(two_over_pi.v, 2, two_over_pi.v, MPFR_RNDN);
	std::vector<double> xs;
	for (int e = -53; e <= 1023 - 52; e++) {
		mpfr_mul_2si(a.v, two_over_pi.v, e, MPFR_RNDN);
		mpfr_frac(a.v, a.v, MPFR_RNDN);
		uint64_t q0 = 1, q1 = 0; /* denominators of the last two convergents */
		for (int i = 0; i < 80; i++) {
			mpfr_ui_div(a.v, 1, a.v, MPFR_RNDN);
			uint64_t digit = mpfr_get_ui(a.v, MPFR_RNDZ);
			mpfr_frac(a.v, a.v, MPFR_RNDN);
			if (digit > (1ull << 53) || q0 > (1ull << 53) / (digit + 1))
				break;
			uint64_t q = digit * q0 + q1;
			q1 = q0;
			q0 = q;
			uint64_t m = q * (((1ull << 52) + q - 1) / q);
			if (m < (1ull << 53)) {
				xs.push_back(std::ldexp(double(m), e));
				xs.push_back(-std::ldexp(double(m), e));
			}
		}
	}
	return xs;
}

/*
 * The edges of the fast stage's table: r = i/256, where the table's point
 * is exact, and r = (i +- 1/2)/256, where the index changes, with a few
 * ulps either side, for r up to pi/4; both directly (x = r) and through
 * the doubles nearest to k pi/2 +- r, both signs.  r - i/256 is exact only
 * if the index is exactly the nearest to 256 r.
 */
std::vector<double>
TableEdges()
{
	Mpfr half_pi(200), t(200);
	mpfr_const_pi(half_pi.v, MPFR_RNDN);
	mpfr_div_2ui(half_pi.v, half_pi.v, 1, MPFR_RNDN);
	std::vector<double> xs;
	for (int m = 1; m <= 402; m++) /* r = m/512 <= pi/4 */
		for (int k = 0; k <= 4; k++)
			for (int side : {1, -1}) {
				if (k == 0 && side < 0)
					continue;
				mpfr_mul_ui(t.v, half_pi.v, k, MPFR_RNDN);
				if (side > 0)
					mpfr_add_d(t.v, t.v, m / 512.0, MPFR_RNDN);
				else
					mpfr_sub_d(t.v, t.v, m / 512.0, MPFR_RNDN);
				double x = mpfr_get_d(t.v, MPFR_RNDN), lo = x, hi = x;
				xs.push_back(x);
				for (int i = 0; i < 3; i++) {
					xs.push_back(lo = std::nextafter(lo, 0.0));
					xs.push_back(hi = std::nextafter(hi, HUGE_VAL));
				}
			}
	for (size_t i = 0, n = xs.size(); i < n; i++)
		xs.push_back(-xs[i]);
	return xs;
}

/*
 * Doubles whose reduced argument is the one below 2^-9 = 1/2 of the
 * table's step, 2^-9 - 2^-62: there 256 r + 1/2 rounds up to 1, so an
 * index formed so takes the wrong point and r - 1/256 is no longer exact,
 * one ulp off in the result, which the rounding test lets through.
 */
struct Known {
	double x;
	cr_function func;
	double y;
};

const Known kTableEdgeCases[] = {
	{0x1.fffffffffffffp-10, CR_SIN, 0x1.ffffeaaaaaeeep-10},
	{0x1.672012e4553d8p+272, CR_SIN, 0x1.ffffeaaaaaeeep-10},
	{0x1.c62817953a657p+961, CR_SIN, 0x1.ffffeaaaaaeeep-10},
	{0x1.1eb8b89d38aa1p+932, CR_COS, -0x1.ffffeaaaaaeeep-10},
};

TEST(CorrectlyRounded, TableEdges)
{
	std::vector<double> xs = TableEdges();
	for (const Known &c : kTableEdgeCases)
		for (int s : {1, -1}) {
			double x = s * c.x, y = c.func == CR_SIN ? s * c.y : c.y;
			EXPECT_TRUE(Same(y, Reference(x, c.func))) << "table row " << std::hexfloat << x;
			xs.push_back(x);
		}
	ExpectCorrect(xs, "table edges");
}

TEST(CorrectlyRounded, NearMultiplesOfHalfPi)
{
	std::vector<double> xs = NearMultiplesOfHalfPi(), hardest = HardestReductions();
	ExpectCorrect(xs, "near k pi/2");
	ExpectCorrect(hardest, "hardest reductions");
	EXPECT_GT(hardest.size(), 20000u);
}

/*
 * Arguments whose sine or cosine lies nearer than most to halfway between
 * two doubles: those tests/crsincos/search_hard.cpp drew at random, down
 * to 2^-32.1 ulp, and those tests/crsincos/solve_hard.cpp found by solving
 * the Taylor series for where the value crosses a midpoint, near 0 (x in
 * [2^-27, 2^-17), down to 2^-54.6 ulp) and near k pi/2 (down to 2^-40.6);
 * the table holds the correctly rounded results as MPFR gave them.  The
 * nearest take some 108 correct bits to round, so an accurate stage that
 * rounds from fewer of its bits fails here, where no random argument
 * comes near enough to show it.  All lie within 2^-24 ulp of a midpoint,
 * far inside the fast stage's margin of about 2^-14 ulp: its rounding test
 * must hand every one to the accurate stage, or it is more permissive than
 * its error bound allows (cos x for x below 2^-26 is outside the stages'
 * domain, and cr_fast_round refuses it).
 */
TEST(CorrectlyRounded, HardestCasesFound)
{
	std::ifstream table(kHardCases);
	ASSERT_TRUE(table.is_open()) << kHardCases;
	int rows = 0;
	long mismatches = 0;
	for (std::string line; std::getline(table, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream in(line);
		std::string func, xs, ys;
		in >> func >> xs >> ys;
		double x = std::strtod(xs.c_str(), nullptr), y = std::strtod(ys.c_str(), nullptr);
		cr_function f = func == "sin" ? CR_SIN : CR_COS;
		rows++;
		EXPECT_TRUE(Same(y, Reference(x, f))) << "table row " << line;
		if (!Same(y, Ours(x, f)) && mismatches++ < 10)
			ADD_FAILURE() << line << ": got " << std::hexfloat << Ours(x, f);
		double fast;
		EXPECT_FALSE(cr_fast_round(x, f, &fast)) << "the fast stage decides " << line;
	}
	EXPECT_EQ(0, mismatches);
	EXPECT_GE(rows, 100);
}

/*
 * The double nearest to a multiple of pi/2 in each binade from 2^17 to
 * 2^40, where the wide reduction cancels most (tests/crsincos/
 * worst_reductions.tsv, from the continued fractions of 2^e 2/pi): |x -
 * k pi/2| down to 2^-59.03, which the reduction's error bound assumes.
 * The table's results are checked against MPFR first.
 */
struct Worst {
	double x, sin, cos;
};

std::vector<Worst>
WorstReductions()
{
	std::ifstream table(kWorstReductions);
	std::vector<Worst> rows;
	for (std::string line; std::getline(table, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream in(line);
		std::string x, s, c;
		in >> x >> s >> c;
		rows.push_back({std::strtod(x.c_str(), nullptr), std::strtod(s.c_str(), nullptr),
		    std::strtod(c.c_str(), nullptr)});
	}
	return rows;
}

TEST(CorrectlyRounded, WorstReductions)
{
	std::vector<Worst> rows = WorstReductions();
	ASSERT_GE(rows.size(), 20u) << kWorstReductions;
	std::vector<double> xs;
	for (const Worst &w : rows)
		for (int sign : {1, -1}) {
			double x = sign * w.x, s = sign * w.sin;
			EXPECT_TRUE(Same(s, Reference(x, CR_SIN)) && Same(w.cos, Reference(x, CR_COS)))
			    << "table row " << std::hexfloat << w.x;
			Around(&xs, x, 2);
		}
	ExpectCorrect(xs, "worst reductions");
}

/* Relative error of hi + lo against the exact value. */
double
RelativeError(double x, cr_function func, double hi, double lo)
{
	Mpfr a(53), exact(400), got(400);
	mpfr_set_d(a.v, x, MPFR_RNDN);
	if (func == CR_SIN)
		mpfr_sin(exact.v, a.v, MPFR_RNDN);
	else
		mpfr_cos(exact.v, a.v, MPFR_RNDN);
	mpfr_set_d(got.v, hi, MPFR_RNDN);
	mpfr_add_d(got.v, got.v, lo, MPFR_RNDN);
	mpfr_sub(got.v, got.v, exact.v, MPFR_RNDN);
	mpfr_div(got.v, got.v, exact.v, MPFR_RNDN);
	return std::fabs(mpfr_get_d(got.v, MPFR_RNDN));
}

std::vector<double>
StageArguments(int count)
{
	std::mt19937_64 gen(3);
	std::vector<double> xs;
	for (int i = 0; i < count; i++) {
		/* exponents from 2^-26 to 2^1023, more of them small */
		int e = int(gen() % 1050) - 26;
		if (gen() % 2)
			e = int(gen() % 30) - 26;
		double x = std::ldexp(1.0 + double(gen() >> 12) * 0x1p-52, e);
		xs.push_back(gen() % 2 ? -x : x);
	}
	return xs;
}

/* Doubles near (k + d) pi/2 with d about 2^-j: reduced arguments of every size the fast stage takes. */
std::vector<double>
SmallReductions(int count)
{
	Mpfr half_pi(1200), kx(1200);
	mpfr_const_pi(half_pi.v, MPFR_RNDN);
	mpfr_div_2ui(half_pi.v, half_pi.v, 1, MPFR_RNDN);
	std::mt19937_64 gen(5);
	std::vector<double> xs;
	for (int i = 0; i < count; i++) {
		int j = 1 + int(gen() % 30), kbits = 1 + int(gen() % 60);
		double k = double(gen() >> (64 - kbits));
		double d = std::ldexp(1.0 + double(gen() >> 12) * 0x1p-52, -j);
		mpfr_set_d(kx.v, k, MPFR_RNDN);
		mpfr_add_d(kx.v, kx.v, gen() % 2 ? d : -d, MPFR_RNDN);
		mpfr_mul(kx.v, kx.v, half_pi.v, MPFR_RNDN);
		double x = mpfr_get_d(kx.v, MPFR_RNDN);
		if (std::fabs(x) >= 0x1p-26) /* below, the stages are not used */
			xs.push_back(x);
	}
	return xs;
}

/*
 * The fast stage takes every argument, the hardest reductions, the
 * nearest to multiples of pi/2 up to 2^40 and the edges of Cody-Waite's
 * reductions and of the table too, and its result is
 * within the error bound its proof gives, tighter than the one its
 * rounding test allows: an index cut towards zero, with |d| up to 2^-8,
 * stays inside the second but not the first.
 */
TEST(CorrectlyRounded, FastStageKeepsItsErrorBound)
{
	double worst = 0;
	int used = 0;
	std::vector<double> xs = StageArguments(100000 * Scale()), small = SmallReductions(50000 * Scale()),
			    hardest = HardestReductions(), edges = CodyWaiteEdges(), table = TableEdges();
	for (const Worst &w : WorstReductions())
		for (double x : {w.x, -w.x})
			Around(&xs, x, 2);
	xs.insert(xs.end(), small.begin(), small.end());
	xs.insert(xs.end(), hardest.begin(), hardest.end());
	xs.insert(xs.end(), edges.begin(), edges.end());
	xs.insert(xs.end(), table.begin(), table.end());
	for (double x : xs)
		for (cr_function func : {CR_SIN, CR_COS}) {
			double hi, lo;
			if (!cr_fast(x, func, &hi, &lo)) {
				ADD_FAILURE() << "the fast stage refuses " << std::hexfloat << x;
				continue;
			}
			used++;
			double err = RelativeError(x, func, hi, lo);
			worst = std::fmax(worst, err);
			if (err >= cr_fast_proof)
				ADD_FAILURE() << kName[func] << "(" << std::hexfloat << x << "): relative error "
					      << err;
		}
	EXPECT_GT(used, 150000 * Scale());
	RecordProperty("worst_log2", std::to_string(std::log2(worst)));
}

/* The accurate stage alone, at both precisions, decides and is right. */
TEST(CorrectlyRounded, AccurateStageAlone)
{
	long mismatches = 0, undecided = 0;
	for (double x : StageArguments(20000 * Scale()))
		for (cr_function func : {CR_SIN, CR_COS})
			for (int limbs : {8, 16}) {
				double y;
				if (!cr_accurate(x, func, limbs, &y))
					undecided++;
				if (!Same(y, Reference(x, func)) && mismatches++ < 10)
					ADD_FAILURE() << kName[func] << "(" << std::hexfloat << x << ") at " << limbs
						      << " limbs: " << y;
			}
	EXPECT_EQ(0, mismatches);
	EXPECT_EQ(0, undecided);
}

/*
 * The fast stage's reduction on its own, range by range, against MPFR:
 * the quadrant, |r| <= pi/4 + 2^-12, and the relative error of r within
 * the bound its proof gives (ReduceFast), for the doubles nearest to
 * multiples of pi/2 and random arguments.  A term of the wide reduction
 * left out, or its roundings regrouped, shows here long before it shows
 * in a sine or cosine.
 */
struct ReductionRange {
	const char *name;
	double lo, hi, bound;
};

class Reduction : public testing::TestWithParam<ReductionRange> {};

TEST_P(Reduction, KeepsItsErrorBound)
{
	const ReductionRange &range = GetParam();
	std::vector<double> xs = StageArguments(100000 * Scale()), more[] = {SmallReductions(50000 * Scale()),
								       HardestReductions(), CodyWaiteEdges(),
								       NearMultiplesOfHalfPi()};
	for (const std::vector<double> &m : more)
		xs.insert(xs.end(), m.begin(), m.end());
	for (const Worst &w : WorstReductions())
		Around(&xs, w.x, 2);
	Mpfr half_pi(1400), ax(1400), k(1400), r(1400), got(1400);
	mpfr_const_pi(half_pi.v, MPFR_RNDN);
	mpfr_div_2ui(half_pi.v, half_pi.v, 1, MPFR_RNDN);
	double worst = 0;
	long used = 0, bad = 0;
	for (double x : xs) {
		double a = std::fabs(x), hi, lo;
		int quadrant;
		if (a <= 0x1.921fb54442d18p-1 || a < range.lo || a >= range.hi)
			continue;
		if (!cr_reduce_fast(x, &quadrant, &hi, &lo)) {
			if (bad++ < 10)
				ADD_FAILURE() << "no reduction of " << std::hexfloat << x;
			continue;
		}
		used++;
		/* k from the result itself, then r exactly; hi + lo and k pi/2 are exact at 1400 bits */
		mpfr_set_d(ax.v, a, MPFR_RNDN);
		mpfr_set_d(got.v, hi, MPFR_RNDN);
		mpfr_add_d(got.v, got.v, lo, MPFR_RNDN);
		mpfr_sub(k.v, ax.v, got.v, MPFR_RNDN);
		mpfr_div(k.v, k.v, half_pi.v, MPFR_RNDN);
		mpfr_rint(k.v, k.v, MPFR_RNDN);
		mpfr_mul(r.v, k.v, half_pi.v, MPFR_RNDN);
		mpfr_sub(r.v, ax.v, r.v, MPFR_RNDN);
		double rd = mpfr_get_d(r.v, MPFR_RNDN);
		mpfr_div_2ui(k.v, k.v, 2, MPFR_RNDN);
		mpfr_frac(k.v, k.v, MPFR_RNDN);
		int kq = (int)(mpfr_get_d(k.v, MPFR_RNDN) * 4);
		mpfr_sub(got.v, got.v, r.v, MPFR_RNDN);
		mpfr_div(got.v, got.v, r.v, MPFR_RNDN);
		double err = std::fabs(mpfr_get_d(got.v, MPFR_RNDN));
		worst = std::fmax(worst, err);
		if ((kq != quadrant || std::fabs(rd) > 0x1.921fb54442d18p-1 + 0x1p-12 || !(err < range.bound)) &&
		    bad++ < 10)
			ADD_FAILURE() << std::hexfloat << x << ": quadrant " << quadrant << " for " << kq << ", r "
				      << rd << ", relative error " << err;
	}
	EXPECT_EQ(0, bad);
	EXPECT_GT(used, 1000);
	RecordProperty("worst_log2", std::to_string(std::log2(worst)));
}

INSTANTIATE_TEST_SUITE_P(CorrectlyRounded, Reduction,
    testing::Values(ReductionRange{"CodyWaite", 0, 0x1p17, 0x1p-88},
	ReductionRange{"CodyWaiteWide", 0x1p17, 0x1p40, 0x1p-103},
	ReductionRange{"PayneHanek", 0x1p40, HUGE_VAL, 0x1p-95}),
    [](const testing::TestParamInfo<ReductionRange> &info) { return std::string(info.param.name); });

/*
 * Outside their domain (x finite, |x| >= 2^-26) the stages refuse rather
 * than run: the accurate stage's fixed point cannot hold a tiny x and
 * would index before its first limb.
 */
class StagesRefuse : public testing::TestWithParam<double> {};

TEST_P(StagesRefuse, OutsideTheirDomain)
{
	for (double x : {GetParam(), -GetParam()})
		for (cr_function func : {CR_SIN, CR_COS}) {
			double hi, lo, y;
			EXPECT_FALSE(cr_fast(x, func, &hi, &lo)) << x;
			EXPECT_FALSE(cr_fast_round(x, func, &y)) << x;
			for (int limbs : {8, 16})
				EXPECT_FALSE(cr_accurate(x, func, limbs, &y)) << x;
		}
}

INSTANTIATE_TEST_SUITE_P(CorrectlyRounded, StagesRefuse,
    testing::Values(0.0, DBL_TRUE_MIN, DBL_MIN, 0x1p-204, 0x1.fffffffffffffp-27, HUGE_VAL, NAN));

} // namespace
