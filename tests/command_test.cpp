/*
 * The command end to end: the built binary run as a process, its standard
 * output, standard error and exit status.
 */
#include <fenv.h>
#include <getopt.h>
#include <langinfo.h>
#include <locale.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry.h"
#include "manpage.h"
#include "paths.h"
#include "runner.h"

namespace {

using namespace ck_formula_test;

struct Row {
	std::string name;
	std::vector<std::string> args;
	std::string out;
	int status;
};

void
PrintTo(const Row &row, std::ostream *os)
{
	*os << row.name;
}

class CommandTable : public testing::TestWithParam<Row> {};

TEST_P(CommandTable, PrintsTheLineAndExitStatus)
{
	const Row &row = GetParam();
	Outcome r = RunCommand(row.args);
	EXPECT_EQ(SignBlind(row.out), SignBlind(r.out));
	EXPECT_EQ(row.status, r.status);
	EXPECT_EQ("", r.err);
}

const std::string kPiHalf = "1.5707963267948966";
const std::string kPi = "3.141592653589793";
const std::string kOneTwoThree = "1.00000000000000\t2.00000000000000\t3.00000000000000\n";
const std::string kZeros = "0.00000000000000\t0.00000000000000\t0.00000000000000\n";

const Row kRows[] = {
	{"NoArguments", {}, "give me 9 args not 0!\n", 1},
	{"EightArguments", {"0", "0", "0", "1", "2", "3", "0", "0"}, "give me 9 args not 8!\n", 1},
	{"TenArguments", {"0", "0", "0", "1", "2", "3", "0", "0", "0", "0"},
	    "give me 9 args not 10!\n", 1},
	{"NoTurnIsExact", {"0", "0", "0", "1", "2", "3", "0", "0", "0"}, kOneTwoThree, 0},
	{"ThirdArgumentText", {"0", "0", "any text", "1", "2", "3", "0", "0", "0"}, kOneTwoThree, 0},
	{"ThirdArgumentNumber", {"0", "0", "-7.5e300", "1", "2", "3", "0", "0", "0"}, kOneTwoThree, 0},
	{"ThirdArgumentEmpty", {"0", "0", "", "1", "2", "3", "0", "0", "0"}, kOneTwoThree, 0},
	{"NothingNumeric", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, kZeros, 0},
	{"NumericPrefixesAndSpace", {"0", "0", "0", " 1xyz", "\t2.0e0,5", "+3", "0", "0", "0"}, kOneTwoThree, 0},
	{"MinusZeroCoordinates", {"0", "0", "0", "-0", "-0", "-0", "0", "0", "0"}, kZeros, 0},
	{"QuarterTurnAboutY", {"0", "0", "0", "1", "0", "0", kPiHalf, "0", "1"},
	    "0.00000000000000\t0.00000000000000\t-1.00000000000000\n", 0},
	{"HalfTurnAboutYLeavesMinusZero", {"0", "0", "0", "1", "0", "0", kPi, "0", "1"},
	    "-1.00000000000000\t0.00000000000000\t-0.00000000000000\n", 0},
	{"QuarterTurnAboutZ", {kPiHalf, "0", "0", "1", "1", "2", kPiHalf, "0", "1"},
	    "-1.00000000000000\t1.00000000000000\t2.00000000000000\n", 0},
	{"QuarterTurnAboutX", {kPiHalf, kPiHalf, "0", "3", "1", "2", kPiHalf, "0", "1"},
	    "3.00000000000000\t-2.00000000000000\t1.00000000000000\n", 0},
	{"StartAndEndSwappedTurnBack", {"0", "0", "0", "1", "0", "0", kPiHalf, "1", "0"},
	    "0.00000000000000\t0.00000000000000\t1.00000000000000\n", 0},
	{"RateNegatedTurnsBack", {"0", "0", "0", "1", "0", "0", "-" + kPiHalf, "0", "1"},
	    "0.00000000000000\t0.00000000000000\t1.00000000000000\n", 0},
	{"HexadecimalArguments", {"0x0p+0", "0", "0", "0x1p+0", "0", "0", "0x1.921fb54442d18p+0", "0", "0x1p0"},
	    "0.00000000000000\t0.00000000000000\t-1.00000000000000\n", 0},
	{"LargeCoordinateInFull", {"0", "0", "0", "1e20", "0", "0", "0", "0", "0"},
	    "100000000000000000000.00000000000000\t0.00000000000000\t0.00000000000000\n", 0},
	{"InfiniteCoordinate", {"0", "0", "0", "inf", "1", "2", "0", "0", "0"}, "inf\tnan\tnan\n", 0},
	{"NanCoordinate", {"0", "0", "0", "nan", "1", "2", "0", "0", "0"}, "nan\tnan\tnan\n", 0},
	{"InfiniteRate", {"0", "0", "0", "1", "2", "3", "infinity", "0", "1"}, "nan\tnan\tnan\n", 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, CommandTable, testing::ValuesIn(kRows),
    [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

TEST(Overflow, SpreadsAsInfinity)
{
	/* A quarter of a half turn about +y sums cos and sin of 1.7e308 each. */
	Outcome r = RunCommand({"0", "0", "0", "1.7e308", "0", "1.7e308", "0.7853981633974483", "0", "1"});
	EXPECT_EQ(0u, r.out.rfind("inf\t0.00000000000000\t", 0)) << r.out;
	EXPECT_EQ('\n', r.out.back());
	EXPECT_EQ(0, r.status);
}

TEST(WriteError, FullDiskIsNoResult)
{
	Outcome r = RunCommand({"0", "0", "0", "1", "2", "3", "0", "0", "0"}, environ, "/dev/full");
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("", r.err);
}

/* The EXAMPLES of the manual page are rows too. */
/*
 * The rows of a document's examples whose command is ck_formula alone, not
 * a pipeline; one that prints the usage message exits 1.
 */
std::vector<Row>
CommandRows(const std::vector<Example> &examples)
{
	std::vector<Row> rows;
	for (const Example &e : examples) {
		std::vector<std::string> words = Split(e.command, ' ');
		/* The README's first example runs the program where the build leaves it. */
		if (words.empty() || (words[0] != "ck_formula" && words[0] != "build/ck_formula") ||
		    e.command.find('|') != std::string::npos)
			continue;
		int status = e.out.rfind("give me", 0) == 0 ? 1 : 0;
		rows.push_back({"Example" + std::to_string(rows.size() + 1),
		    std::vector<std::string>(words.begin() + 1, words.end()), e.out, status});
	}
	return rows;
}

std::vector<Row>
ManPageExamples()
{
	return CommandRows(ReadExamples(kManPage));
}

INSTANTIATE_TEST_SUITE_P(ManPage, CommandTable, testing::ValuesIn(ManPageExamples()),
    [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

TEST(ManPage, CkFormulaHasExamples)
{
	EXPECT_GE(ManPageExamples().size(), 3u);
}

/* And the README's. */
std::vector<Row>
ReadmeExamples()
{
	return CommandRows(ReadConsoleExamples(kReadme));
}

INSTANTIATE_TEST_SUITE_P(Readme, CommandTable, testing::ValuesIn(ReadmeExamples()),
    [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

TEST(Readme, HasExamples)
{
	EXPECT_GE(ReadmeExamples().size(), 3u);
}

/*
 * Properties of a rotation, on fixed-seed random axes, points and turns.
 * They catch a wrong sign or grouping that a hand table can miss: the
 * length is kept, the axis u = (sin a sin b, cos a, sin a cos b) stays put,
 * turning back by -theta restores the point, and the turn is right-handed:
 * u . (p x p') = sin(theta) |p - (p.u)u|^2.
 */
struct Vec {
	double x, y, z;
};

double
Dot(Vec a, Vec b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec
Cross(Vec a, Vec b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

std::string
Num(double v)
{
	char buf[32];
	snprintf(buf, sizeof buf, "%.17g", v);
	return buf;
}

/* Turn p with the binary; alpha, beta, omega, t0, t1 as its arguments. */
Vec
Turn(double alpha, double beta, Vec p, double omega, double t0, double t1)
{
	Outcome r = RunCommand({Num(alpha), Num(beta), "0", Num(p.x), Num(p.y), Num(p.z),
	    Num(omega), Num(t0), Num(t1)});
	EXPECT_EQ(0, r.status);
	Vec q{NAN, NAN, NAN};
	EXPECT_EQ(3, sscanf(r.out.c_str(), "%lf\t%lf\t%lf", &q.x, &q.y, &q.z)) << r.out;
	return q;
}

class Property : public testing::TestWithParam<unsigned> {
protected:
	void SetUp() override
	{
		std::mt19937_64 gen(GetParam());
		std::uniform_real_distribution<double> angle(-7.0, 7.0), coord(-10.0, 10.0),
		    time(-5.0, 5.0);
		alpha = angle(gen);
		beta = angle(gen);
		omega = angle(gen);
		t0 = time(gen);
		t1 = time(gen);
		p = {coord(gen), coord(gen), coord(gen)};
		u = {std::sin(alpha) * std::sin(beta), std::cos(alpha), std::sin(alpha) * std::cos(beta)};
	}
	static void ExpectNear(Vec want, Vec got)
	{
		EXPECT_NEAR(want.x, got.x, kTol);
		EXPECT_NEAR(want.y, got.y, kTol);
		EXPECT_NEAR(want.z, got.z, kTol);
	}
	double alpha, beta, omega, t0, t1;
	Vec p, u;
	/* Fourteen printed decimals and a few roundings of size-10 values. */
	static constexpr double kTol = 1e-12;
};

TEST_P(Property, KeepsTheLength)
{
	Vec q = Turn(alpha, beta, p, omega, t0, t1);
	EXPECT_NEAR(std::sqrt(Dot(p, p)), std::sqrt(Dot(q, q)), kTol);
}

TEST_P(Property, LeavesAPointOnTheAxisInPlace)
{
	double s = p.x;
	Vec on{s * u.x, s * u.y, s * u.z};
	Vec q = Turn(alpha, beta, on, omega, t0, t1);
	ExpectNear(on, q);
}

TEST_P(Property, TurningBackRestoresThePoint)
{
	Vec q = Turn(alpha, beta, p, omega, t0, t1);
	Vec back = Turn(alpha, beta, q, omega, t1, t0);
	ExpectNear(p, back);
}

TEST_P(Property, TurnsRightHandedAboutTheAxis)
{
	Vec q = Turn(alpha, beta, p, omega, t0, t1);
	double theta = (t1 - t0) * omega;
	double along = Dot(p, u);
	Vec perp{p.x - along * u.x, p.y - along * u.y, p.z - along * u.z};
	EXPECT_NEAR(std::sin(theta) * Dot(perp, perp), Dot(u, Cross(p, q)), 1e-11);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Property, testing::Range(1u, 9u));

/*
 * A comma-decimal locale in the environment changes nothing: the program
 * never calls setlocale, so it reads and writes the point.
 */
TEST(Locale, CommaDecimalEnvironmentGivesTheSameLine)
{
	const char *name = "de_DE.UTF-8";
	locale_t loc = newlocale(LC_NUMERIC_MASK, name, (locale_t)0);
	if (loc == (locale_t)0) {
		/* An emulated target may not read the host's locale archive. */
		if (getenv("CI") != nullptr && !kEmulated)
			FAIL() << "CI must provide the locale " << name;
		GTEST_SKIP() << Noted(std::string("no locale ") + name + " here; enable it in /etc/locale.gen "
		    "and run locale-gen as root (package locales)");
	}
	EXPECT_STREQ(",", nl_langinfo_l(RADIXCHAR, loc));
	freelocale(loc);

	const std::vector<std::string> args = {"0.5", "1.25", "0", "1.5", "-2.75", "3.125", "0.5", "0", "2.5"};
	std::string lc_all = std::string("LC_ALL=") + name, lang = std::string("LANG=") + name;
	char *comma[] = {&lc_all[0], &lang[0], nullptr};
	char c_all[] = "LC_ALL=C", *plain[] = {c_all, nullptr};
	Outcome in_comma = RunCommand(args, comma), in_c = RunCommand(args, plain);
	EXPECT_EQ(in_c.out, in_comma.out);
	EXPECT_NE(std::string::npos, in_comma.out.find('.'));
	EXPECT_EQ(std::string::npos, in_comma.out.find(','));
	EXPECT_EQ(0, in_comma.status);
}

/*
 * An empty argument vector.  Only a call in-process can be sure to give the
 * entry argc = 0, and with it the count -1: a process exec'd with none gets
 * a single empty argv[0] from Linux 5.18 on.
 */
TEST(EmptyArgumentVector, InProcessCountsMinusOne)
{
	char *argv[] = {nullptr};
	std::string out;
	EXPECT_EQ(1, CallEntry(0, argv, out));
	EXPECT_EQ("give me 9 args not -1!\n", out);
}

TEST(InProcess, SameLineAsTheBinary)
{
	char prog[] = "ck_formula", a[] = "0.3", b[] = "-1.2", n[] = "0", x[] = "1e3",
	     y[] = "-2.5", z[] = "7", w[] = "0.7", t0[] = "-3", t1[] = "11.5";
	char *argv[] = {prog, a, b, n, x, y, z, w, t0, t1, nullptr};
	std::string out;
	EXPECT_EQ(0, CallEntry(10, argv, out));
	Outcome r = RunCommand({a, b, n, x, y, z, w, t0, t1});
	EXPECT_EQ(r.out, out);
	EXPECT_EQ(0, r.status);
}

/*
 * Flush-to-zero and denormals-are-zero, which a link with -Ofast or
 * -ffast-math sets before main.  The program must go back to gradual
 * underflow itself, whatever mode it is started in.  False where no such
 * mode is known here.
 */
bool
SetFlushToZero()
{
#if defined(__SSE2__)
	_mm_setcsr(_mm_getcsr() | 0x8000 | 0x0040);	/* MXCSR FTZ, DAZ */
	return true;
#elif defined(__aarch64__)
	uint64_t fpcr;
	__asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
	fpcr |= uint64_t(1) << 24;			/* FPCR FZ */
	__asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
	return true;
#else
	return false;
#endif
}

/* Rows of the golden table whose line depends on subnormals. */
const Row kSubnormalRows[] = {
	/* Subnormal arguments: a flushed one loses its sign, 0 + -0 being +0. */
	{"SubnormalCoordinates", {"0", "0", "0", "-0x1p-1074", "0x1p-1074", "-0x0.8p-1022", "0", "0", "0"},
	    "-0.00000000000000\t0.00000000000000\t-0.00000000000000\n", 0},
	/* sin a sin theta is about 1e-320, and 1e307 brings it up to y'. */
	{"SubnormalProduct", {"1e-160", "0", "0", "1e307", "0", "0", "1e-160", "0", "1"},
	    "999999999999999986031059760256457771700264183812636387524966073588356585267274"
	    "384906484641422896066678637928039265461539335317285025210333627595237061539701"
	    "073069166468937517856903985107314633964162326607112672001102016955330401859645"
	    "7812688561947201171488461172921822139066929851282122002676667750021070848"
	    ".00000000000000\t0.00000000000010\t"
	    "-99999999999999997799638240565766017436482388946780108077225324496926393922910"
	    "7492426926049423260513969768268415537077468838432306731146395363835904"
	    ".00000000000000\n", 0},
};

class FlushToZero : public testing::TestWithParam<Row> {};

TEST_P(FlushToZero, StartsFromGradualUnderflow)
{
	std::vector<std::string> words = GetParam().args;
	words.insert(words.begin(), "ck_formula");
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);

	fenv_t saved;
	ASSERT_EQ(0, fegetenv(&saved));
	/* The mode must be on indeed, or the test would prove nothing. */
	volatile double tiny = 1e-160;
	bool flushes = SetFlushToZero() && tiny * tiny == 0.0;
	std::string out;
	int status = flushes ? CallEntry(int(words.size()), argv.data(), out) : -1;
	ASSERT_EQ(0, fesetenv(&saved));
	if (!flushes)
		GTEST_SKIP() << Noted("no flush-to-zero mode known on this processor");
	EXPECT_EQ(GetParam().out, out);
	EXPECT_EQ(0, status);
}

/*
 * The same rows through ck_formula_batch, one line of input each: with one
 * thread the line is turned by the thread that ran main, with two by one
 * the program started.
 */
TEST_P(FlushToZero, BatchStartsFromGradualUnderflow)
{
	std::string line;
	for (const std::string &w : GetParam().args)
		line += (line.empty() ? "" : " ") + w;
	std::string in = testing::TempDir() + "ck_formula_flush_" + GetParam().name;
	{
		std::ofstream(in) << line << "\n";
	}
#if defined(__i386__)
	/*
	 * qemu-user for 32-bit x86, where the cross builds run, hangs in the
	 * first thread a dynamically linked program starts; the threaded row
	 * runs on the other processors.
	 */
	const char *const counts[] = {"1"};
#else
	const char *const counts[] = {"1", "2"};
#endif
	for (const char *threads : counts) {
		SCOPED_TRACE(std::string("-j ") + threads);
		std::vector<std::string> words = {"ck_formula_batch", "-j", threads, in};
		std::vector<char *> argv;
		for (std::string &w : words)
			argv.push_back(&w[0]);
		argv.push_back(nullptr);

		fenv_t saved;
		ASSERT_EQ(0, fegetenv(&saved));
		volatile double tiny = 1e-160;
		bool flushes = SetFlushToZero() && tiny * tiny == 0.0;
		optind = 0;	/* getopt starts afresh */
		std::string out;
		int status = flushes ? CallEntry(ck_formula_batch_main, int(words.size()), argv.data(), out) : -1;
		ASSERT_EQ(0, fesetenv(&saved));
		if (!flushes)
			GTEST_SKIP() << Noted("no flush-to-zero mode known on this processor");
		EXPECT_EQ(GetParam().out, out);
		EXPECT_EQ(0, status);
	}
	remove(in.c_str());
}

INSTANTIATE_TEST_SUITE_P(Rows, FlushToZero, testing::ValuesIn(kSubnormalRows),
    [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

} // namespace
