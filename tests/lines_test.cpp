/*
 * The line reader and writer of ck_formula_batch against the C library it
 * stands in for: ReadNumber must give strtod's double bit for bit (NaN
 * payloads too), WriteFixed must give printf("%.14f")'s bytes, and AnswerLine
 * the line ck_formula prints, for every input.  Random values in many forms
 * cover the bulk; the tables hold the forms where a fast path is most
 * likely to part from the C library.
 *
 * CK_FORMULA_DIFF_SCALE=n multiplies the number of random values by n.
 */
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "count_message.h"
#include "format.h"
#include "lines.h"
#include "parse.h"
#include "turn.h"
#include "turn_expanded.h"
#include "default_fp.h"
#include "forced_path.h"
#include "paths.h"
#include "lines_reference.h"

namespace {

/*
 * Under an emulator, ten times slower, a tenth of the values: what the
 * test guards is the same code on another processor, not a larger sample.
 */
double
Scale()
{
	const char *s = std::getenv("CK_FORMULA_DIFF_SCALE");
	if (s && std::atol(s) > 0)
		return (double)std::atol(s);
	return kEmulated ? 0.1 : 1.0;
}

/* The count compared, in the XML report and on stdout. */
void
Report(const char *what, unsigned long long n)
{
	testing::Test::RecordProperty("compared", std::to_string(n));
	printf("%s: %llu compared\n", what, n);
}

std::string
Shown(const std::string &s)
{
	std::string r;
	if (s.size() > 200)
		return Shown(s.substr(0, 200)) + "... (" + std::to_string(s.size()) + " bytes)";
	for (unsigned char c : s) {
		if (c >= ' ' && c < 0x7f && c != '\\' && c != '"') {
			r += (char)c;
		} else {
			char b[8];
			snprintf(b, sizeof b, "\\x%02x", c);
			r += b;
		}
	}
	return "\"" + r + "\"";
}

uint64_t
Bits(double x)
{
	uint64_t b;
	memcpy(&b, &x, sizeof b);
	return b;
}

double
FromBits(uint64_t b)
{
	double x;
	memcpy(&x, &b, sizeof x);
	return x;
}

#define BYTES(s) std::string(s, sizeof(s) - 1)

testing::AssertionResult
ReadsAsStrtod(const std::string &s)
{
	double got = ReadNumber(s.data(), s.data() + s.size());
	double want = strtod(s.c_str(), nullptr);
	if (Bits(got) == Bits(want))
		return testing::AssertionSuccess();
	char b[96];
	snprintf(b, sizeof b, ": ReadNumber %a (%016llx), strtod %a (%016llx)", got,
	    (unsigned long long)Bits(got), want, (unsigned long long)Bits(want));
	return testing::AssertionFailure() << Shown(s) << b;
}

testing::AssertionResult
WritesAsPrintf(double x)
{
	char got[kFixedMax];
	size_t n = WriteFixed(x, got) - got;
	std::string want = ReferenceFixed(x);
	if (std::string(got, n) == want)
		return testing::AssertionSuccess();
	char b[40];
	snprintf(b, sizeof b, "%a (%016llx)", x, (unsigned long long)Bits(x));
	return testing::AssertionFailure() << b << ": WriteFixed " << Shown(std::string(got, n))
	    << ", printf " << Shown(want);
}

/* ReadNumber */

const char *const kTails[] = {"", "", "", "", "e", "E", "e+", "e-", "x", "p", "p+3", ".",
    "..", " ", "\t5", "(", "()", "(1)", "-", "+", "0x", "e5", "e-5", "e0x"};

std::string
Tail(std::mt19937_64 &rng)
{
	unsigned k = rng() % (sizeof kTails / sizeof kTails[0] + 2);
	if (k == sizeof kTails / sizeof kTails[0])
		return std::string("\0", 1);
	if (k == sizeof kTails / sizeof kTails[0] + 1)
		return std::string("\0" "9e9", 4);
	return kTails[k];
}

/* No sign, '-' or '+' in place of the printed one. */
std::string
Signed(std::string s, std::mt19937_64 &rng)
{
	if (!s.empty() && s[0] == '-')
		s.erase(0, 1);
	switch (rng() % 4) {
	case 0:
		return "+" + s;
	case 1:
		return "-" + s;
	default:
		return s;
	}
}

TEST(ReadNumber, RandomDoublesInEveryPrintedForm)
{
	std::mt19937_64 rng(1);
	unsigned long long n = 0;
	long count = (long)(150000 * Scale());
	for (long i = 0; i < count; i++) {
		double x = FromBits(rng());
		char b[64];
		std::string forms[5];
		snprintf(b, sizeof b, "%.17g", x);
		forms[0] = b;
		snprintf(b, sizeof b, "%.25e", x);
		forms[1] = b;
		snprintf(b, sizeof b, "%a", x);
		forms[2] = b;
		forms[3] = std::string(b, std::to_chars(b, b + sizeof b, x).ptr);
		snprintf(b, sizeof b, "%.*g", (int)(rng() % 17) + 1, x);
		forms[4] = b;
		for (const std::string &f : forms) {
			ASSERT_TRUE(ReadsAsStrtod(Signed(f, rng) + Tail(rng)));
			n++;
		}
	}
	Report("ReadNumber, printed doubles", n);
}

std::string
Digits(std::mt19937_64 &rng, size_t len)
{
	std::string d(len, '0');
	for (char &c : d)
		c = (char)('0' + rng() % 10);
	/* Runs of zeros and of nines, where carries and ties hide. */
	if (rng() % 3 == 0) {
		size_t from = rng() % len, to = from + rng() % (len - from + 1);
		char fill = rng() % 2 ? '0' : '9';
		for (size_t j = from; j < to; j++)
			d[j] = fill;
	}
	return d;
}

/*
 * The digits d, times 10^exp10, written with the point somewhere and the
 * exponent that keeps the value, perhaps with leading zeros and a sign.
 */
std::string
Decimal(const std::string &d, long exp10, std::mt19937_64 &rng)
{
	std::string s;
	switch (rng() % 4) {
	case 0:
		s = "-";
		break;
	case 1:
		s = "+";
		break;
	}
	if (rng() % 8 == 0)
		s.append(rng() % 30, '0');
	size_t point = rng() % (d.size() + 1);
	if (rng() % 8 == 0) {
		s += d;		/* no point at all */
		point = d.size();
	} else {
		s += d.substr(0, point) + "." + d.substr(point);
	}
	long e = exp10 + (long)(d.size() - point);
	if (e != 0 || rng() % 2)
		s += (rng() % 2 ? "e" : "E") + std::string(e >= 0 && rng() % 2 ? "+" : "") +
		    std::to_string(e);
	return s;
}

TEST(ReadNumber, RandomDecimalStrings)
{
	std::mt19937_64 rng(2);
	unsigned long long n = 0;
	long count = (long)(300000 * Scale());
	for (long i = 0; i < count; i++) {
		size_t len;
		switch (rng() % 8) {
		case 0:
			len = 1 + rng() % 800;
			break;
		case 1:
			len = 19 + rng() % 3;	/* around the 64-bit significand */
			break;
		default:
			len = 1 + rng() % 25;
			break;
		}
		if (i % 20000 == 0)
			len = 10000 + rng() % 100;
		std::string d = Digits(rng, len);
		/* The value's magnitude: mostly in range, often past either end. */
		long mag;
		switch (rng() % 6) {
		case 0:
			mag = -330 + (long)(rng() % 20);	/* subnormals and below */
			break;
		case 1:
			mag = 300 + (long)(rng() % 15);		/* near DBL_MAX and above */
			break;
		case 2:
			mag = (long)(rng() % 200001) - 100000;
			break;
		default:
			mag = (long)(rng() % 640) - 320;
			break;
		}
		ASSERT_TRUE(ReadsAsStrtod(Decimal(d, mag - (long)len, rng) + Tail(rng)));
		n++;
	}
	Report("ReadNumber, decimal strings", n);
}

/* Little-endian base 10^9 integers, just enough for exact halfway points. */
typedef std::vector<uint32_t> Big;

void
Multiply(Big &a, uint64_t k)	/* k < 2^32 */
{
	uint64_t carry = 0;
	for (uint32_t &limb : a) {
		uint64_t t = limb * k + carry;
		limb = (uint32_t)(t % 1000000000);
		carry = t / 1000000000;
	}
	while (carry != 0) {
		a.push_back((uint32_t)(carry % 1000000000));
		carry /= 1000000000;
	}
}

std::string
ToString(const Big &a)
{
	std::string s = std::to_string(a.back());
	char b[16];
	for (size_t i = a.size() - 1; i-- > 0;) {
		snprintf(b, sizeof b, "%09u", a[i]);
		s += b;
	}
	return s;
}

/*
 * The exact decimal of (2m + 1) 2^e, the midpoint of m 2^(e+1) and its
 * successor: its digits, and the power of ten they are scaled by.
 */
std::string
Midpoint(uint64_t m, int e, long *exp10)
{
	uint64_t odd = 2 * m + 1;	/* < 2^54 */
	Big a = {(uint32_t)(odd % 1000000000), (uint32_t)(odd / 1000000000 % 1000000000),
	    (uint32_t)(odd / 1000000000 / 1000000000)};
	while (a.size() > 1 && a.back() == 0)
		a.pop_back();
	*exp10 = e < 0 ? e : 0;
	for (int k = e < 0 ? -e : e; k > 0; k -= 13)
		Multiply(a, e < 0 ? (uint64_t)std::pow(5.0, k < 13 ? k : 13) :
		    UINT64_C(1) << (k < 13 ? k : 13));
	return ToString(a);
}

TEST(ReadNumber, MidpointsBetweenDoubles)
{
	std::mt19937_64 rng(3);
	unsigned long long n = 0;
	long count = (long)(20000 * Scale());
	for (long i = 0; i < count; i++) {
		/* x = m 2^e, its successor, and the point halfway between. */
		uint64_t bits = rng() & ~(UINT64_C(1) << 63);
		switch (i % 4) {
		case 0:
			bits &= (UINT64_C(1) << 52) - 1;	/* subnormal */
			break;
		case 1:
			bits = (bits & ((UINT64_C(1) << 52) - 1)) |
			    (uint64_t)(rng() % 3 == 0 ? 2046 : 1 + rng() % 3) << 52;
			break;
		}
		if ((bits >> 52) == 0x7ff)
			continue;
		int biased = (int)(bits >> 52);
		uint64_t m = bits & ((UINT64_C(1) << 52) - 1);
		if (biased != 0)
			m |= UINT64_C(1) << 52;
		int e = (biased != 0 ? biased : 1) - 1075;
		long exp10;
		std::string d = Midpoint(m, e - 1, &exp10);
		/* The tie itself, a hair below it and a hair above it. */
		std::string below = d, above = d + "00000000000000000001";
		size_t at = below.size();
		while (below[--at] == '0')
			below[at] = '9';
		below[at]--;
		below += "99999999999999999999";
		ASSERT_TRUE(ReadsAsStrtod(Decimal(d, exp10, rng)));
		ASSERT_TRUE(ReadsAsStrtod(Decimal(below, exp10 - 20, rng)));
		ASSERT_TRUE(ReadsAsStrtod(Decimal(above, exp10 - 20, rng)));
		n += 3;
	}
	Report("ReadNumber, midpoints", n);
}

class ReadNumberForm : public testing::TestWithParam<std::string> {};

TEST_P(ReadNumberForm, IsStrtod)
{
	EXPECT_TRUE(ReadsAsStrtod(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Hard, ReadNumberForm, testing::Values(
    /* Hexadecimal: from_chars would read "0x1p3" as 0. */
    "0x1.8p3", "-0x1.8p3", "+0x1.8p3", "0x", "-0x", "0X", "0x.8p1", "0X1P-1074",
    "0x1p-1075", "0x1.8p-1074", "0x1p1024", "0x1.fffffffffffff8p1023", "0xg", "0x1p",
    "00x1p3", "-.0x1",
    /* Infinities and NaNs, any case, any sign, with payloads. */
    "inf", "-inf", "+INF", "iNf", "infinity", "-Infinity", "INFINITYx", "infinit",
    "nan", "-nan", "+NaN", "nan()", "nan(chars)", "-nan(chars)", "NaN(0x123)",
    "nan(123)", "nan(0x7ffffffffffff)", "nan(", "nan(x y)", "nanx",
    /* The longest prefix that is a number. */
    "", "1e", "1e+", "1e-", "1E", ".", "-", "+", "-.", "+.", "+.5", "-.5", ".e5",
    "1.e5", "1..5", "--1", "+-1", "-+1", "1e+-5", "e5", " 1", "\t1", "1 ",
    /* The least subnormal, and either side of half of it. */
    "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
    "-2.4703282292062327e-324", "-2.4703282292062328e-324", "-4.9406564584124654e-324",
    "2.2250738585072011e-308", "2.2250738585072014e-308", "-1e-400", "-0", "-0.0",
    "-0e999999", "0e-999999", "1e-99999999999999999999", "-1e-99999999999999999999",
    /* DBL_MAX and its rounding boundary, and past it. */
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
    "-1.7976931348623159e308", "1e309", "-1e309", "1e99999999999999999999",
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750"
    "946649017977587207096330286416692887910946555547851940402630657488671505820681908"
    "902000708383676273854845817711531764475730270069855571366959622842914819860834936"
    "475292719074168444365510704342711559699508093042880177904174497791.9999999999",
    "0.000000000000000000000000000000000000000000000000000001e-270",
    /* Digits times a power of ten that x87 arithmetic rounds twice. */
    "3.75409328e+30", "51390206.999999E+17",
    /*
     * Nines that round up to the next power of two: the significand
     * carries out of its 53 bits, and the exponent must take the carry.
     */
    "0.99999999999999999", "1.9999999999999999", "-3.99999999999999999",
    "9007199254740991.9", "0.49999999999999999999",
    /*
     * Fields that go to strtod by way of a copy, as long as its buffer on
     * the stack and a byte either side: hexadecimal is never read by the
     * fast paths.
     */
    "0x1" + std::string(124, '0'), "0x1" + std::string(125, '0'), "0x1" + std::string(126, '0'),
    /* A NUL ends the number, whatever follows. */
    BYTES("1\0" "5"), BYTES("1.5\0e3"), BYTES("-\0" "1"), BYTES("\0" "1"),
    BYTES("0x\0" "1"), BYTES("1e\0" "5"), BYTES("inf\0inity"), BYTES("nan(\0)")));

/*
 * Every class of field the fast path could take or leave, or read wrong:
 * 1 to 40 digits (past the 19 that fit in 64 bits), three sets of digits
 * (mixed, all nines, a one after zeros), no sign or either, a point at
 * every place or none, then nothing, an exponent, a would-be exponent, a
 * hexadecimal "x", another point, a NUL or a blank.  Each read alone,
 * and, but those with a blank, as the first field of a line's nine.
 */
TEST(ReadNumber, FieldClasses)
{
	const std::string kAfter[] = {"", "e5", "E-3", "e", "e+", "x1", ".5", BYTES("\0" "7"), " 9",
	    "\n"};
	unsigned long long n = 0;
	for (size_t len = 1; len <= 40; len++) {
		std::string sets[3] = {std::string(), std::string(len, '9'),
		    std::string(len - 1, '0') + "1"};
		for (size_t i = 0; i < len; i++)
			sets[0] += (char)('0' + (i * 7 + 3) % 10);
		for (const std::string &d : sets) {
			for (const char *sign : {"", "-", "+"}) {
				for (size_t point = 0; point <= len + 1; point++) {
					std::string f = sign + (point > len ? d : d.substr(0, point) + "." +
					    d.substr(point));
					for (const std::string &after : kAfter) {
						std::string s = f + after;
						ASSERT_TRUE(ReadsAsStrtod(s));
						n++;
						if (after.find_first_of(" \n") != std::string::npos)
							continue;
						/*
						 * As the first field of a line: the same double,
						 * and loose where strtod stops short of its end.
						 */
						std::string line = s + " 2 3 4 5 6 7 8 9";
						double arg[9];
						size_t fields, loose;
						ReadArguments(line.data(), line.data() + line.size(), arg, &fields,
						    &loose);
						char *stop;
						double want = strtod(s.c_str(), &stop);
						ASSERT_EQ(Bits(arg[0]), Bits(want)) << Shown(line);
						ASSERT_EQ(loose, stop == s.c_str() + s.size() ? 0u : 1u) << Shown(line);
						ASSERT_EQ(fields, 9u) << Shown(line);
					}
				}
			}
		}
	}
	Report("ReadNumber, field classes", n);
}

#if defined(__unix__) || defined(__APPLE__)
/*
 * Fields that end at the last byte of a page whose next page cannot be
 * read: a reader that loads a byte past the field's end faults.  Fields
 * the fast path takes and leaves, and one of every length to 40 (its
 * loads of eight bytes and the finding of a field's end could reach past
 * any of them), each read alone and as the last field of a line.  Then
 * buffers of 256 to 300 bytes that end there, long enough for the wide
 * reader's loads of the line's first 256 bytes: a line of nine fields
 * whose "\n" is at 255 or a little before it, its last fields just before
 * that, and the next line's bytes up to the page's end (or the line alone,
 * with or without its "\n"), where a field's 32-byte load reaches past
 * the buffer unless the reader leaves such a buffer to the scalar one.
 */
TEST(ReadNumber, FieldAtTheEndOfAMappedPage)
{
	long page = sysconf(_SC_PAGESIZE);
	void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
	    0);
	ASSERT_NE(map, MAP_FAILED);
	char *edge = static_cast<char *>(map) + page;
	ASSERT_EQ(mprotect(edge, page, PROT_NONE), 0);
	std::vector<std::string> fields = {"", "1", "-", "-7", "+.5", "0.", "12.5",
	    "-1234567890.123456789", "1e5", "1e", "0x1p3", "inf", "nan", "99999999999999999999",
	    "-0.0000000000000000000000000000001"};
	for (size_t len = 1; len <= 40; len++)
		fields.push_back(std::string(len, '7').insert(len / 2, "."));
	for (const std::string &f : fields) {
		char *s = edge - f.size();
		memcpy(s, f.data(), f.size());
		double got = ReadNumber(s, edge);
		std::string line = "1 2 3 4 5 6 7 8 " + f;
		char *l = edge - line.size();
		memcpy(l, line.data(), line.size());
		double arg[9];
		size_t n, loose;
		ReadArguments(l, edge, arg, &n, &loose);
		double want = strtod(f.c_str(), nullptr);
		EXPECT_EQ(Bits(got), Bits(want)) << Shown(f);
		if (!f.empty()) {
			EXPECT_EQ(Bits(arg[8]), Bits(want)) << Shown(f);
			EXPECT_EQ(n, 9u) << Shown(f);
		}
	}
	const char *const kLast[] = {"9", "-0.25", "-1234567890.123456789"};
	for (size_t size = 256; size <= 300; size++) {
		for (size_t eol : {size - 1, size, (size_t)255, (size_t)254, (size_t)250, (size_t)240}) {
			if (eol > size)
				continue;
			for (const char *last : kLast) {
				std::string fields = std::string("1.5 -2 3 4 5 6 7 8 ") + last;
				std::string buf = std::string(eol - fields.size(), ' ') + fields;
				if (eol < size)
					buf += "\n";
				for (size_t k = 0; buf.size() < size; k++)
					buf += k % 2 ? ' ' : (char)('1' + k % 9);
				char *l = edge - size;
				memcpy(l, buf.data(), size);
				for (bool strict : {false, true}) {
					double arg[9];
					size_t n = 0, loose = 7;
					const char *stop = ReadArguments(l, edge, arg, &n, strict ? &loose : nullptr);
					std::string at = Shown(buf.substr(0, eol)) + ", " + std::to_string(size) +
					    " bytes";
					EXPECT_EQ(stop - l, (long)eol) << at;
					EXPECT_EQ(n, 9u) << at;
					EXPECT_EQ(Bits(arg[7]), Bits(8.0)) << at;
					EXPECT_EQ(Bits(arg[8]), Bits(strtod(last, nullptr))) << at;
					if (strict) {
						EXPECT_EQ(loose, 0u) << at;
					}
				}
			}
		}
	}
	munmap(map, 2 * page);
}
#endif

/*
 * Each path of the reader against the scalar one on the same bytes (the
 * wide reader's, and those that must read as the scalar one does): lines
 * of fields in every class the fast path takes or leaves (each length to
 * 40 with the point anywhere, exponents, junk, NULs), blanks of every
 * kind, 0 to 14 fields, lines near the 256 bytes the wide reader takes and
 * fields near its 32, the "\n" or the buffer's end anywhere: the same
 * doubles, count, loose position and end, loose asked for or not.
 */
class ReadArgumentsOnPath : public testing::TestWithParam<cpu_path> {};

TEST_P(ReadArgumentsOnPath, IsTheScalarPath)
{
	cpu_path path = GetParam();
	ForcedPath forced(path);
	if (!forced)
		GTEST_SKIP() << NotHere(path);
	static const char *const kBlanks[] = {" ", " ", " ", "  ", "\t", "\r", "\v", "\f",
	    "          "};
	static const char *const kOdd[] = {"0x1.8p3", "inf", "-nan", "1,5", "1e", ".", "+.5",
	    "-0", "-", "+", "1e5", "2.5E-3", "1..2", "0.000000000000000000001", "\x80", "9",
	    "-1.2246467991473532e-16", "5e-05", "1E+5", "2.5e+300", "1e-400", "1.5e-", "0e7"};
	std::mt19937_64 rng(12);
	unsigned long long n = 0;
	long count = (long)(100000 * Scale());
	for (long i = 0; i < count; i++) {
		std::string line;
		if (rng() % 4 == 0)
			line += kBlanks[rng() % 9];
		size_t fields = rng() % 4 ? 9 : rng() % 15;
		size_t target = rng() % 4 == 0 ? 240 + rng() % 24 : 0;	/* near 256 */
		for (size_t f = 0; f < fields; f++) {
			std::string x;
			switch (rng() % 7) {
			case 6: {
				/*
				 * Halfway between two doubles, or a unit of the last digit
				 * off it, in at most 19 digits: (m + 1/2) 2^-b for m in
				 * [2^52, 2^53), whose ulp is 1, written in full.
				 */
				int b = (int)(rng() % 3);
				uint64_t m = (UINT64_C(1) << 52) + rng() % (UINT64_C(1) << 52);
				uint64_t digits = 2 * m + 1;	/* times 2^-(b+1) */
				for (int k = 0; k <= b; k++)
					digits *= 5;		/* so times 10^-(b+1) */
				digits += rng() % 3 - 1;
				std::string d = std::to_string(digits);
				x = d.substr(0, d.size() - (b + 1)) + "." + d.substr(d.size() - (b + 1));
				if (rng() % 2)
					x = "-" + x;
				break;
			}
			case 0: {
				size_t len = 1 + rng() % 40;
				x = Digits(rng, len);
				if (rng() % 4)
					x.insert(rng() % (len + 1), ".");
				x = Signed(x, rng);
				break;
			}
			case 1:
				x = kOdd[rng() % (sizeof kOdd / sizeof kOdd[0])];
				break;
			case 2:
				x = Signed(Digits(rng, 1 + rng() % 20), rng) + Tail(rng);
				break;
			default: {
				char b[64];
				double v = std::uniform_real_distribution<double>(-1000, 1000)(rng);
				x.assign(b, std::to_chars(b, b + sizeof b, v).ptr);
				break;
			}
			}
			line += x;
			if (f + 1 < fields || rng() % 4 == 0)
				line += kBlanks[rng() % 9];
		}
		if (line.size() < target)
			line.insert(line.size() - (line.empty() ? 0 : rng() % (line.size() + 1)),
			    target - line.size(), ' ');
		/* The line's end, then other bytes, or the buffer's end at some distance. */
		std::string buf = line;
		if (rng() % 8)
			buf += "\n";
		size_t tail = rng() % 4 == 0 ? rng() % 300 : 300;
		for (size_t k = 0; k < tail; k++)
			buf += (char)(rng() % 3 == 0 ? '\n' : '1' + rng() % 9);
		std::vector<char> bytes(buf.begin(), buf.end());
		const char *s = bytes.data(), *end = s + bytes.size();
		for (bool strict : {false, true}) {
			double a[9], b[9];
			size_t fa, fb, la = 7, lb = 7;
			for (int k = 0; k < 9; k++)
				a[k] = b[k] = 0.0;
			CpuSetPath(CPU_PATH_SCALAR);
			const char *ea = ReadArguments(s, end, a, &fa, strict ? &la : nullptr);
			CpuSetPath(path);
			const char *eb = ReadArguments(s, end, b, &fb, strict ? &lb : nullptr);
			ASSERT_EQ(ea - s, eb - s) << Shown(line);
			ASSERT_EQ(fa, fb) << Shown(line);
			ASSERT_EQ(la, lb) << Shown(line);
			for (size_t k = 0; k < 9 && k < fa; k++) {
				if (k == 2 && !strict)
					continue;
				ASSERT_EQ(Bits(a[k]), Bits(b[k])) << "field " << k + 1 << " of " << Shown(line);
			}
		}
		n++;
	}
	Report("ReadArguments, each path against scalar", n);
}

INSTANTIATE_TEST_SUITE_P(Paths, ReadArgumentsOnPath, testing::ValuesIn(kLanePaths),
    [](const testing::TestParamInfo<cpu_path> &info) { return std::string(CpuPathName(info.param)); });

/*
 * ReadLines on each path against ReadArguments line by line on the scalar
 * one: a block read in groups of max lines until its end, each group's
 * count, end, counts of fields, loose positions and rows (the third of
 * each 0) the same.
 */
void
ExpectLinesAsScalar(const std::string &block, size_t max, bool strict, cpu_path path)
{
	std::vector<char> bytes(block.begin(), block.end());
	const char *s = bytes.data(), *end = s + bytes.size();
	while (s < end) {
		std::vector<double> want;
		std::vector<size_t> want_fields, want_loose;
		const char *p = s;
		CpuSetPath(CPU_PATH_SCALAR);
		for (size_t n = 0; n < max && p < end; n++) {
			double a[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
			size_t f, l = 0;
			const char *e = ReadArguments(p, end, a, &f, strict ? &l : nullptr);
			want_fields.push_back(f);
			want_loose.push_back(l);
			if (f == 9)
				want.insert(want.end(), a, a + 9);
			p = e < end ? e + 1 : end;
		}
		CpuSetPath(path);
		std::vector<double> rows(9 * max, 0.25);	/* not what any row holds */
		std::vector<size_t> fields(max, 99), loose(max, 99);
		const char *stop = nullptr;
		size_t n = ReadLines(s, end, max, rows.data(), fields.data(),
		    strict ? loose.data() : nullptr, &stop);
		ASSERT_EQ(n, want_fields.size()) << Shown(std::string(s, end));
		ASSERT_EQ(stop - s, p - s) << Shown(std::string(s, end));
		for (size_t i = 0, t = 0; i < n; i++) {
			ASSERT_EQ(fields[i], want_fields[i]) << "line " << i + 1 << " of " <<
			    Shown(std::string(s, end));
			if (strict) {
				ASSERT_EQ(loose[i], want_loose[i]) << "line " << i + 1 << " of " <<
				    Shown(std::string(s, end));
			}
			if (fields[i] != 9)
				continue;
			for (size_t k = 0; k < 9; k++)
				ASSERT_EQ(Bits(rows[9 * t + k]), Bits(want[9 * t + k])) << "field " << k + 1 <<
				    " of line " << i + 1 << " of " << Shown(std::string(s, end));
			t++;
		}
		s = p;
	}
}

/* A line of nine numbers as the benchmarks' lines are, with n fields. */
std::string
PlainLine(size_t n, const char *blank = " ")
{
	static const char *const kFields[] = {"-5.118900582426383", "4.864072317121257", "3.6928",
	    "-489.8619485211566", "0.0", "-101.01787042252374", "2.122301618118682", "4.04212691589",
	    "-5.685965785160711", "7", "8"};
	std::string line;
	for (size_t i = 0; i < n; i++)
		line += std::string(i ? blank : "") + kFields[i % 11];
	return line + "\n";
}

std::string
Lines(size_t n, const std::string &line)
{
	std::string r;
	for (size_t i = 0; i < n; i++)
		r += line;
	return r;
}

/*
 * Blocks whose lines the two passes of the wide reader could differ on:
 * a line it leaves to the scalar reader (too long, or too near the end)
 * between lines it takes, a field it leaves to ReadField (an exponent,
 * too many digits, a loose one) in a middle line, lines without nine
 * fields among them, more lines than a group holds, and many short
 * fields across its 64-byte blocks.
 */
struct LinesCase {
	const char *name;
	std::string block;
};

const LinesCase kLinesCases[] = {
	{"LongLineInTheMiddle", Lines(3, PlainLine(9)) + PlainLine(9, "                              ") +
	    Lines(3, PlainLine(9))},
	{"ExponentInTheMiddle", Lines(2, PlainLine(9)) +
	    "1 2 3 -1.2246467991473532e-16 5 6 7 8 9\n" + Lines(2, PlainLine(9))},
	{"LooseAndBadLines", PlainLine(9) + "1 2 x 4 5 6 7 8 9\n" + PlainLine(8) +
	    "1 2 3 4 5 6 7 8 9z\n" + PlainLine(10) + "1 2 3 4 5 6 7 8 0x10\n" + PlainLine(9)},
	{"TwentyDigits", PlainLine(9) + "1 2 3 12345678901234567890 5 6 7 8 9\n" + PlainLine(9)},
	{"MoreThanAGroup", Lines(150, PlainLine(9))},
	{"ManyShortFields", PlainLine(9) + Lines(5, "1 2 3 4 5 6 7 8 9 ") + "\n" +
	    Lines(3, PlainLine(9))},
	{"EmptyAndBlankLines", PlainLine(9) + "\n \t\n" + PlainLine(9) + "\r\n" + PlainLine(9)},
	{"NoEndingNewline", Lines(5, PlainLine(9)) + "1 2 3 4 5 6 7 8 9"},
};

class ReadLinesOnPath : public testing::TestWithParam<cpu_path> {};

TEST_P(ReadLinesOnPath, CasesAreReadArgumentsLineByLine)
{
	cpu_path path = GetParam();
	ForcedPath forced(path);
	if (!forced)
		GTEST_SKIP() << NotHere(path);
	for (const LinesCase &c : kLinesCases) {
		SCOPED_TRACE(c.name);
		for (size_t max : {1, 2, 3, 7, 64, 100})
			for (bool strict : {false, true})
				ExpectLinesAsScalar(c.block, max, strict, path);
	}
}

/*
 * Random blocks: lines of nine fields mostly, some of other counts, in
 * the forms of the benchmarks' lines (exponents too) and the odd ones,
 * some longer than 256 bytes, the block's end anywhere, read in groups
 * of any size.
 */
TEST_P(ReadLinesOnPath, RandomBlocksAreReadArgumentsLineByLine)
{
	cpu_path path = GetParam();
	ForcedPath forced(path);
	if (!forced)
		GTEST_SKIP() << NotHere(path);
	static const char *const kBlanks[] = {" ", " ", " ", "\t", "  ", "\r", "\v\f"};
	static const char *const kOdd[] = {"x", "1e", "1.5e-", "inf", "0x1p3", "+.5", "-0", "1..2",
	    "123456789012345678901", "12345678901234567890123456789012345"};
	std::mt19937_64 rng(31);
	unsigned long long n = 0;
	long count = (long)(3000 * Scale());
	for (long b = 0; b < count; b++) {
		std::string block;
		size_t lines = 1 + rng() % 90;
		for (size_t i = 0; i < lines; i++) {
			size_t fields = rng() % 8 ? 9 : rng() % 14;
			for (size_t f = 0; f < fields; f++) {
				char t[64];
				double v = std::uniform_real_distribution<double>(-1000, 1000)(rng);
				switch (rng() % 10) {
				case 0:
					v *= 1e-17;	/* printed with an exponent */
					break;
				case 1:
					block += kOdd[rng() % (sizeof kOdd / sizeof kOdd[0])];
					v = NAN;
					break;
				case 2:
					block += std::string(40 + rng() % 200, ' ');	/* a long line */
					break;
				}
				if (!std::isnan(v))
					block.append(t, std::to_chars(t, t + sizeof t, v).ptr);
				if (f + 1 < fields)
					block += kBlanks[rng() % (sizeof kBlanks / sizeof kBlanks[0])];
			}
			if (i + 1 < lines || rng() % 4)
				block += "\n";
		}
		size_t max = 1 + rng() % 80;
		for (bool strict : {false, true})
			ExpectLinesAsScalar(block, max, strict, path);
		n++;
	}
	Report("ReadLines, each path against scalar", n);
}

INSTANTIATE_TEST_SUITE_P(Paths, ReadLinesOnPath, testing::ValuesIn(kLanePaths),
    [](const testing::TestParamInfo<cpu_path> &info) { return std::string(CpuPathName(info.param)); });

/* WriteFixed */

TEST(WriteFixed, RandomBitPatterns)
{
	std::mt19937_64 rng(4);
	unsigned long long n = 0;
	long count = (long)(150000 * Scale());
	for (long i = 0; i < count; i++, n++)
		ASSERT_TRUE(WritesAsPrintf(FromBits(rng())));
	Report("WriteFixed, bit patterns", n);
}

/*
 * Doubles around the edges of the exact integer path: |x| near 2^64 (the
 * end of it), 2^53 (no fraction left), 2^-48 (below it no digit can be
 * nonzero), 10^-14, and the subnormals; integers a few ulps either side,
 * where the fraction rounds up to a carry.
 */
TEST(WriteFixed, AroundThePathsEdges)
{
	static const int kCentres[] = {64, 63, 53, 52, 32, 1, 0, -1, -12, -46, -47, -48, -49,
	    -50, -100, -1022, -1074};
	std::mt19937_64 rng(5);
	unsigned long long n = 0;
	long count = (long)(250000 * Scale());
	for (long i = 0; i < count; i++) {
		int c = kCentres[rng() % (sizeof kCentres / sizeof kCentres[0])];
		int biased = 1023 + c + (int)(rng() % 7) - 3;
		biased = biased < 0 ? 0 : biased;
		uint64_t m = rng() & ((UINT64_C(1) << 52) - 1);
		switch (rng() % 4) {
		case 0:
			m = (UINT64_C(1) << 52) - 1 - (rng() % 4);
			break;
		case 1:
			m = rng() % 4;
			break;
		}
		double x = FromBits((uint64_t)(rng() & 1) << 63 | (uint64_t)biased << 52 | m);
		ASSERT_TRUE(WritesAsPrintf(x));

		double k = (double)(rng() >> rng() % 64);
		double y = rng() % 2 ? -k : k;
		for (int ulps = 0; ulps < 3; y = std::nextafter(y, 0.0), ulps++)
			ASSERT_TRUE(WritesAsPrintf(y));
		y = rng() % 2 ? -k : k;
		for (int ulps = 0; ulps < 3; y = std::nextafter(y, y * 2), ulps++)
			ASSERT_TRUE(WritesAsPrintf(y));
		n += 7;
	}
	Report("WriteFixed, edges", n);
}

/*
 * 10^14 x has a fractional part of exactly one half when x = j 2^-15, j
 * odd: then 10^14 x = 5^14 j / 2.  These are the ties, to be rounded to an
 * even last digit; a neighbour one ulp off either side is no tie.  Odd j
 * over 2^-s for other s give the quarters, eighths, ... near them.
 */
/*
 * A coordinate of the kind given, for WritePoints: each kind a place where
 * a way of writing it could go wrong, and kLaneKinds those that the lanes
 * write (almost) always, so that whole groups of lanes are taken.
 */
enum {
	kRandomBits,		/* any bits: large, NaN, subnormal */
	kNear1e8,		/* integer parts about 10^8, where the lanes hand over */
	kAbout999,		/* a fraction of ...99999999999995 and one ulp less */
	kTinyNegative,		/* prints as -0.00000000000000 */
	kZero,			/* either sign */
	kNanOrInf,		/* either sign, a NaN with a payload too */
	kDyadic,		/* k / 2^j: at j = 15 a tie at the fourteenth decimal */
	kTie,			/* exactly a tie, j 2^-15 for odd j, or one ulp off */
	kCarry,			/* below an integer up to 32 by a few ulps: rounds up to it */
	kDigits,		/* an integer part of 1 to 11 digits, or a power of ten */
	kPowerOfTwo,		/* 2^k, k at the lanes' shifts and 2^63, 2^64, a few ulps off */
	kSubnormal,		/* and the smallest normals */
	kFewBits,		/* odd j < 2^15 over 2^16 to 2^60: all bits below the half in F 10^14's top */
	kAnyShift,		/* a full mantissa shifted by 20 to 119 bits, about 2^33 to 2^-67 */
	kUniform,		/* -2000 to 2000 */
	kKinds
};
const int kLaneKinds[] = {kAbout999, kTinyNegative, kZero, kDyadic, kTie, kCarry, kDigits,
    kSubnormal, kFewBits, kAnyShift, kUniform};

double
Coordinate(std::mt19937_64 &rng, int kind, bool lanes)
{
	double sign = rng() % 2 ? -1.0 : 1.0, x;
	switch (kind) {
	case kRandomBits:
		return FromBits(rng());
	case kNear1e8:
		return 1e8 - std::ldexp((double)(rng() % 64), -26) + (double)(rng() % 3);
	case kAbout999:
		return (double)(rng() % 100000) + 0.999999999999995 - (rng() % 2) * 1e-15;
	case kTinyNegative:
		return -std::ldexp((double)(rng() % 1024), -60 - (int)(rng() % 40));
	case kZero:
		return sign * 0.0;
	case kNanOrInf: {
		const double special[] = {NAN, -NAN, INFINITY, -INFINITY,
		    FromBits(UINT64_C(0x7ff0000000000001) | (rng() & UINT64_C(0x800fffffffffffff)))};
		return special[rng() % 5];
	}
	case kDyadic:
		return sign * std::ldexp((double)(rng() % (UINT64_C(1) << 40)), -(int)(rng() % 21));
	case kTie:
		x = sign * std::ldexp((double)(rng() % (UINT64_C(1) << 41) * 2 + 1), -15);
		if (rng() % 3 == 0)
			x = std::nextafter(x, rng() % 2 ? 0.0 : 2 * x);
		return x;
	case kCarry:
		x = sign * (double)(1 + rng() % 32);
		for (int k = (int)(rng() % 12); k >= 0; k--)
			x = std::nextafter(x, 0.0);
		return x;
	case kDigits: {
		int digits = 1 + (int)(rng() % (lanes ? 8 : 11));
		double ten = std::pow(10.0, digits - 1);
		if (rng() % 4 == 0)
			x = std::nextafter(ten, rng() % 2 ? 0.0 : 2 * ten);
		else if (rng() % 4 == 0)
			x = ten;
		else
			x = ten + std::uniform_real_distribution<double>(0, 9 * ten)(rng);
		return sign * x;
	}
	case kPowerOfTwo: {
		const int powers[] = {26, 27, 52, 53, 63, 64, 65};
		x = std::ldexp(1.0, powers[rng() % 7]);
		for (int k = (int)(rng() % 3); k > 0; k--)
			x = std::nextafter(x, rng() % 2 ? 0.0 : 2 * x);
		return sign * x;
	}
	case kSubnormal:
		return FromBits((rng() & UINT64_C(0x800fffffffffffff)) | (rng() % 4 == 0 ? UINT64_C(1) << 52 : 0));
	case kFewBits:
		return sign * std::ldexp((double)(rng() % (1 << 14) * 2 + 1), -(int)(16 + rng() % 45));
	case kAnyShift:
		return sign * std::ldexp((double)(rng() >> 11 | UINT64_C(1) << 52), -(int)(72 + rng() % 100));
	default:
		return std::uniform_real_distribution<double>(-2000, 2000)(rng);
	}
}

/*
 * WritePoints on each path against printf for runs of every length to 40
 * (the AVX2 lanes' parts are made sixteen points at a time, the wide ones
 * eight coordinates, so every tail is there): every other run of
 * coordinates of every kind, mixed, the rest of those the lanes write.
 */
class WritePointsOnPath : public testing::TestWithParam<cpu_path> {};

TEST_P(WritePointsOnPath, RunsAreThreePrintfsALine)
{
	cpu_path path = GetParam();
	ForcedPath forced(path);
	if (!forced)
		GTEST_SKIP() << NotHere(path);
	std::mt19937_64 rng(13);
	unsigned long long n = 0;
	long count = (long)(12000 * Scale());
	std::vector<char> out(40 * (3 * kFixedMax + 3));
	for (long i = 0; i < count; i++) {
		size_t points = 1 + i % 40;
		bool lanes = i / 40 % 2;
		std::vector<double> p(3 * points);
		std::string want;
		for (size_t k = 0; k < 3 * points; k++) {
			int kind = lanes ? kLaneKinds[rng() % (sizeof kLaneKinds / sizeof kLaneKinds[0])] :
			    (int)(rng() % kKinds);
			p[k] = Coordinate(rng, kind, lanes);
			want += ReferenceFixed(p[k]) + (k % 3 < 2 ? "\t" : "\n");
		}
		char *end = WritePoints(p.data(), points, out.data());
		ASSERT_EQ(Shown(std::string(out.data(), end)), Shown(want));
		n += points;
	}
	Report("WritePoints, points", n);
}

INSTANTIATE_TEST_SUITE_P(Paths, WritePointsOnPath, testing::ValuesIn(kPaths),
    [](const testing::TestParamInfo<cpu_path> &info) { return std::string(CpuPathName(info.param)); });

TEST(WriteFixed, TiesAtTheFourteenthDecimal)
{
	std::mt19937_64 rng(6);
	unsigned long long n = 0;
	long count = (long)(250000 * Scale());
	for (long i = 0; i < count; i++) {
		uint64_t j = (rng() >> (11 + rng() % 53)) | 1;
		int s = i % 2 ? 15 : 1 + (int)(rng() % 64);
		double x = std::ldexp((double)j, -s);
		if (rng() % 2)
			x = -x;
		ASSERT_TRUE(WritesAsPrintf(x));
		ASSERT_TRUE(WritesAsPrintf(std::nextafter(x, 0.0)));
		ASSERT_TRUE(WritesAsPrintf(std::nextafter(x, 2 * x)));
		n += 3;
	}
	Report("WriteFixed, ties", n);
}

class WriteFixedValue : public testing::TestWithParam<double> {};

TEST_P(WriteFixedValue, IsPrintf)
{
	EXPECT_TRUE(WritesAsPrintf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Special, WriteFixedValue, testing::Values(
    0.0, -0.0, 1.0, -1.0, 0.5, 1e300, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN,
    -DBL_TRUE_MIN, 0x1p-1022 - 0x1p-1074, HUGE_VAL, -HUGE_VAL, NAN, -NAN,
    0x1p64, -0x1p64, 0x1p64 - 0x1p11, 0x1p53, 0x1p53 + 2, 0x1p53 - 1, 0x1p53 - 0.5,
    0.000000000000005, -0.000000000000005, 0.000000000000015, 0x1p-15, 3 * 0x1p-15,
    -0x1p-48, 0x1.fffffffffffffp-48, 0.99999999999999994, -0.99999999999999994,
    0.999999999999995, 0.9999999999999949, -4.9999999999999e-15, -1e-300));

/* TurnPointExpanded */

const double kPi = 3.14159265358979323846;

testing::AssertionResult
TurnsAsTurnPoint(const double arg[9])
{
	double got[3], want[3];
	TurnPointExpanded(arg, got);
	TurnPoint(arg, want);
	bool same = true;
	for (int i = 0; i < 3; i++)
		same = same && Bits(got[i]) == Bits(want[i]);
	if (same)
		return testing::AssertionSuccess();
	testing::AssertionResult r = testing::AssertionFailure();
	for (int i = 0; i < 9; i++)
		r << (i ? " " : "args ") << std::hexfloat << arg[i];
	for (int i = 0; i < 3; i++)
		r << "\n  x" << i << ": written out " << std::hexfloat << got[i] << ", TurnPoint " << want[i];
	return r;
}

class ExpandedRow : public testing::TestWithParam<std::vector<double>> {};

TEST_P(ExpandedRow, IsTurnPoint)
{
	EXPECT_TRUE(TurnsAsTurnPoint(GetParam().data()));
}

/*
 * Where the written-out sums may part from MultMatrix's: zero sines and
 * cosines of either sign (results that are zero, whose sign is all that
 * can differ), turns of 0 and of -0, right angles, coordinates of -0, and
 * inputs that are not finite or overflow, which the generic products
 * must take.
 */
INSTANTIATE_TEST_SUITE_P(Zeros, ExpandedRow, testing::Values(
    std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0},
    std::vector<double>{-0.0, -0.0, 0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0},
    std::vector<double>{-0.0, 0, 0, 1, -0.0, 0, 1, 0, -0.0},
    std::vector<double>{0, -0.0, 0, -0.0, 1, -0.0, -1, 2, 2},
    std::vector<double>{kPi / 2, kPi, 0, -0.0, 0, -0.0, 1, 0, kPi / 2},
    std::vector<double>{-kPi / 2, -kPi / 2, 0, 1, -1, -0.0, -1, 0, kPi},
    std::vector<double>{kPi / 2, 0, 0, 0, -0.0, 0, 1, 0, -kPi / 2},
    std::vector<double>{1e-300, -1e-300, 0, -0.0, -0.0, 1e-300, 1e-300, 0, 1e-300},
    std::vector<double>{0.3, 0.2, 0, 1e308, -1e308, 1e308, 0.7, 0, 1},
    std::vector<double>{0.3, 0.2, 0, INFINITY, 0, 0, 0, 0, 0},
    std::vector<double>{INFINITY, 0, 0, 1, 2, 3, 0, 0, 0},
    std::vector<double>{0, NAN, 0, 1, 2, 3, 0, 0, 0},
    std::vector<double>{0.5, 0.5, 0, 1, 2, 3, 1e300, -1e300, 1e300},
    std::vector<double>{0.5, 0.5, 0, 1, 2, 3, 0, 0, INFINITY},
    std::vector<double>{0.5, 0.5, 0, 1, 2, 3, 0, INFINITY, INFINITY},
    std::vector<double>{0.5, 0.5, 0, -NAN, 2, 3, 1, 0, 1},
    std::vector<double>{1e22, 1e300, 0, 1, 2, 3, 1, 0, 1e300},
    /*
     * A rate and a time that are NaNs of either sign: the turn is a NaN,
     * whose sign the written-out products would not give as MultMatrix's
     * sums do.
     */
    std::vector<double>{0, 0, 0, 1, 2, 3, NAN, -NAN, 0}));

/*
 * Random rows, each argument drawn from values that make zero and
 * one-valued factors and zero results likely, or from any bit pattern.
 */
TEST(TurnPointExpanded, RandomRowsAreTurnPoint)
{
	static const double kSpecial[] = {0.0, -0.0, 1.0, -1.0, kPi, -kPi, kPi / 2,
	    -kPi / 2, 2 * kPi, 1e-300, -1e-300, 4.9e-324, 1e300, -1e300, INFINITY,
	    -INFINITY, NAN, 0.5, 2.0};
	std::mt19937_64 rng(8);
	std::uniform_real_distribution<double> angle(-7, 7), coord(-1000, 1000);
	unsigned long long n = 0;
	long count = (long)(400000 * Scale());
	for (long i = 0; i < count; i++, n++) {
		double arg[9];
		for (int k = 0; k < 9; k++) {
			switch (rng() % 8) {
			case 0:
				arg[k] = kSpecial[rng() % (sizeof kSpecial / sizeof kSpecial[0])];
				break;
			case 1:
				arg[k] = FromBits(rng());
				break;
			default:
				arg[k] = k >= 3 && k <= 5 ? coord(rng) : angle(rng);
				break;
			}
		}
		ASSERT_TRUE(TurnsAsTurnPoint(arg));
	}
	Report("TurnPointExpanded, random rows", n);
}

/* AnswerLine */

/* The delimiter d names (null: kAtBlanks), as -d takes it. */
int
Delimiter(const char *d)
{
	int delimiter = kAtBlanks;
	EXPECT_TRUE(ParseDelimiter(d, &delimiter)) << d;
	return delimiter;
}

testing::AssertionResult
TurnsAsCommand(const std::string &line, const char *delimiter = nullptr)
{
	int d = Delimiter(delimiter);
	std::vector<char> out(kLineMax);
	size_t fields;
	char *end = AnswerLine(line.data(), line.data() + line.size(), d, out.data(), &fields);
	std::string got(out.data(), end), want = ReferenceLine(line, d);
	if (got == want && got.find('\n') == got.size() - 1)
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << Shown(line) << ": AnswerLine " << Shown(got)
	    << ", ck_formula " << Shown(want);
}

class AnswerLineCase : public testing::TestWithParam<std::string> {};

TEST_P(AnswerLineCase, IsTheCommandsLine)
{
	EXPECT_TRUE(TurnsAsCommand(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Edges, AnswerLineCase, testing::Values(
    "", " ", " \t\r\v\f ", "\r", "0 0 0 1 2 3 0 0 0", "0 0 0 1 2 3 0 0 0\r",
    "\v0\f0\t0 1 2 3 0 0 0 \r", "  0.5  0.25 x 1 2 3 1 0 1  ", "0 0 0 1 2 3 0 0",
    "0 0 0 1 2 3 0 0 0 0", "1 2 3 4 5 6 7 8 9 10 11 12 13", "0x1p-2 inf nan 1e999 -1e999 "
    "nan(7) +.5 -0x 1e", "-0 -0 -0 -0 -0 -0 -0 -0 -0", "1e-320 1e-320 1 1e-320 2e-320 "
    "3e-320 1 0 1", "1.7976931348623159e308 0 0 1 1 1 1 0 1", "0.3 0.2 0 -1 -2 -3 0.7 0 1",
    BYTES("0.3 0.2 0 1\0" "99 2 3 1\0x 0 1"), BYTES("\0 \0 \0 \0 \0 \0 \0 \0 \0"),
    BYTES("0 0 0 1 2 3 0 0 0\0"), "\xff\xfe 1 2 3 4 5 6 7 8", "1,5 2 3 4 5 6 7 8 9",
    "0 0 0 0.99999999999999999 1.9999999999999999 -3.99999999999999999 0 0 0"));

/*
 * Split at a delimiter, as cut -d splits: empty fields between
 * delimiters, before the first and after a trailing one; the blanks
 * around a field cut off, but not the delimiter when it is a blank; a
 * line of nothing but those blanks has no field.
 */
struct DelimitedLine {
	const char *delimiter;
	std::string line;
};

void
PrintTo(const DelimitedLine &c, std::ostream *os)
{
	*os << Shown(c.delimiter) << " " << Shown(c.line);
}

class DelimitedLineCase : public testing::TestWithParam<DelimitedLine> {};

TEST_P(DelimitedLineCase, IsTheCommandsLine)
{
	EXPECT_TRUE(TurnsAsCommand(GetParam().line, GetParam().delimiter));
}

INSTANTIATE_TEST_SUITE_P(Edges, DelimitedLineCase, testing::Values(
    DelimitedLine{",", "0,0,0,1,2,3,0,0,0"}, DelimitedLine{",", "0,0,0,1,2,3,0,0,0\r"},
    DelimitedLine{",", " 0 ,\t0, x y ,1 , 2,3\v,0.7,0\f, 1 \r"},
    DelimitedLine{",", "0,0,,1,2,3,,,"}, DelimitedLine{",", ",,,,,,,,"},
    DelimitedLine{",", "1,2,3,4,5,6,7,8,9,"}, DelimitedLine{",", ""}, DelimitedLine{",", " \t\r"},
    DelimitedLine{",", ","}, DelimitedLine{",", "0 0 0 1 2 3 0 0 0"},
    DelimitedLine{",", "0.5,0.25,0,1e-320,-0x1.8p1,inf,0.7,0,1"},
    DelimitedLine{";", "0,5;0,25;0;1;2;3;0,7;0;1"},
    DelimitedLine{"\t", "0\t0\t\t1\t2 \t 3\t0\t0\t0 \r"}, DelimitedLine{"\t", "\t"},
    DelimitedLine{"\t", "0\t0\t0\t1\t2\t3\t0\t0\t0\t"},
    DelimitedLine{" ", "0 0 0 1 2 3 0 0 0"}, DelimitedLine{" ", "0 0  0 1 2 3 0 0 0"},
    DelimitedLine{" ", " 0 0 0 1 2 3 0 0 0"}, DelimitedLine{" ", "0\t0 0 1 2 3 0 0\t \t0"},
    DelimitedLine{"|", BYTES("0|0|0|1\0" "99|2|3|0|0|0")},
    DelimitedLine{"x", "0x0x0x1x2x3x0x0x0"},
    DelimitedLine{",", "0,0,0,0.99999999999999999,1.9999999999999999,-3.99999999999999999,0,0,0"}));

/*
 * A byte that ends a line or is part of a number is no delimiter, nor is
 * anything but one byte; a refused one leaves the reading as it was.
 */
TEST(ParseDelimiter, RefusesWhatCannotSeparateFields)
{
	for (const char *d : {"", ",,", "\n", "\r", "0", "9", "+", "-", ".", "\xc2\xa7"}) {
		int delimiter = ',';
		EXPECT_FALSE(ParseDelimiter(d, &delimiter)) << Shown(d);
		EXPECT_EQ(',', delimiter) << Shown(d);
	}
	for (const char *d : {",", ";", "\t", " ", "|", ":", "x"})
		EXPECT_TRUE(TurnsAsCommand("0" + std::string(d) + "5", d)) << Shown(d);
}

/* One field of 20 MB, a point among its digits: one line still. */
/*
 * The count message: ck_formula's bytes for every count an int holds, and
 * past 2^31 the true count, which a cast to int would wrap (a line of
 * 2^31 + 5 fields would say -2147483643); the count alone is tested, with
 * no line of 4 GiB.
 */
TEST(CountMessage, TheCommandsForAnIntTheTrueCountPastIt)
{
	char want[64], got[64];
	for (size_t n : {0, 1, 8, 10, 12345, 2147483647}) {
		snprintf(want, sizeof want, CK_FORMULA_COUNT, (int)n);
		*WriteCountMessage(n, got) = '\0';
		EXPECT_STREQ(want, got) << n;
	}
	*WriteCountMessage(((size_t)1 << 31) + 5, got) = '\0';
	EXPECT_STREQ("give me 9 args not 2147483653!\n", got);
	if (sizeof(size_t) == 8) {
		*WriteCountMessage(SIZE_MAX, got) = '\0';
		EXPECT_STREQ("give me 9 args not 18446744073709551615!\n", got);
	}
}

TEST(AnswerLine, TwentyMegabyteField)
{
#ifdef _WIN32
	/* mingw's strtod, the reference here, takes time quadratic in digits. */
	std::string digits(64 << 10, '0');
#else
	std::string digits(20 << 20, '0');
#endif
	std::mt19937_64 rng(7);
	for (char &c : digits)
		c = (char)('0' + rng() % 10);
	digits[1] = '.';
	std::string line = "0.3 0.2 0 " + digits + " 2 3 0.7 0 1";
	EXPECT_TRUE(TurnsAsCommand(line));
	digits[1] = digits[0];
	digits[0] = '.';
	EXPECT_TRUE(TurnsAsCommand("0.3 0.2 " + digits + " 1 -" + digits + " 3 0.7 0 1"));
}

/* AnswerLines */

/*
 * A run of blocks, each given to AnswerLines in calls of its own, and the
 * tally the run must end with: the lines numbered on across the calls,
 * the first bad and first loose line kept once found.
 */
struct TallyCase {
	const char *name;
	bool strict;
	std::vector<std::string> blocks;
	uint64_t lines, bad, first_bad;
	size_t first_bad_fields;
	uint64_t loose, first_loose;
	size_t first_loose_field;
	const char *delimiter = nullptr;	/* null: at blanks */
};

std::ostream &
operator<<(std::ostream &os, const TallyCase &c)
{
	return os << c.name;
}

std::string
Tallied(const LineTally &t)
{
	char b[160];
	snprintf(b, sizeof b, "lines %llu, bad %llu (first %llu, %zu fields), loose %llu (first %llu, field %zu)",
	    (unsigned long long)t.lines, (unsigned long long)t.bad, (unsigned long long)t.first_bad,
	    t.first_bad_fields, (unsigned long long)t.loose, (unsigned long long)t.first_loose,
	    t.first_loose_field);
	return b;
}

/* The lines ck_formula prints for the lines of a block. */
std::string
ReferenceBlock(const std::string &block, int delimiter = -1)
{
	std::string want;
	for (size_t at = 0; at < block.size();) {
		size_t nl = block.find('\n', at);
		size_t stop = nl == std::string::npos ? block.size() : nl;
		want += ReferenceLine(block.substr(at, stop - at), delimiter);
		at = stop + 1;
	}
	return want;
}

class AnswerLinesCase : public testing::TestWithParam<TallyCase> {};

/*
 * Each block in one call with room to spare, and again with room for one
 * line a call, so that the loop stops and goes on inside a block too.
 */
TEST_P(AnswerLinesCase, TalliesAndPrints)
{
	const TallyCase &c = GetParam();
	LineRules rules{Delimiter(c.delimiter), c.strict};
	LineTally want;
	want.lines = c.lines;
	want.bad = c.bad;
	want.first_bad = c.first_bad;
	want.first_bad_fields = c.first_bad_fields;
	want.loose = c.loose;
	want.first_loose = c.first_loose;
	want.first_loose_field = c.first_loose_field;
	std::string expected;
	for (const std::string &b : c.blocks)
		expected += ReferenceBlock(b, rules.delimiter);

	for (size_t room : {(size_t)kLineMax * 64, (size_t)kLineMax}) {
		std::vector<char> out(room);
		std::string got;
		LineTally tally;
		for (const std::string &b : c.blocks) {
			const char *p = b.data(), *end = p + b.size();
			while (p < end) {
				Answered t = AnswerLines(p, end, out.data(), room, rules, &tally);
				ASSERT_NE(t.in, p);
				got.append(out.data(), t.out);
				p = t.in;
			}
		}
		EXPECT_EQ(Shown(got), Shown(expected)) << "room " << room;
		EXPECT_EQ(Tallied(tally), Tallied(want)) << "room " << room;
	}
}

/*
 * Random blocks of lines as a user's files have them, in the forms the
 * line loop reads fastest (printed doubles, short decimals, exponents,
 * zeros) and the forms it must hand on (hexadecimal, inf, junk after a
 * number, long digit strings), 7 to 11 fields, any blanks: AnswerLines,
 * strict or not, with room for one line a call, against ck_formula's lines
 * and the strict reading of each.
 */
TEST(AnswerLines, RandomBlocksAreTheCommandsLines)
{
	static const char *const kBlanks[] = {" ", " ", " ", "  ", "\t", " \t", "\r", "\v", "\f"};
	static const char *const kOdd[] = {"0x1.8p3", "inf", "-nan", "1,5", "90deg", "1e", ".",
	    "+.5", "-0", "00012", "1e-400", "1e400", "4.9e-324", "123456789012345678901234"};
	std::mt19937_64 rng(9);
	unsigned long long n = 0;
	long count = (long)(3000 * Scale());
	std::vector<char> out(kLineMax * 64);
	for (long i = 0; i < count; i++) {
		std::string block;
		size_t lines = 1 + rng() % 20;
		uint64_t loose = 0, first_loose = 0, bad = 0;
		size_t first_field = 0;
		for (size_t l = 0; l < lines; l++) {
			std::string line;
			if (rng() % 4 == 0)
				line += kBlanks[rng() % 9];
			size_t fields = rng() % 8 ? 9 : 7 + rng() % 5;
			for (size_t f = 0; f < fields; f++) {
				char b[64];
				double x = std::uniform_real_distribution<double>(-1000, 1000)(rng);
				switch (rng() % 8) {
				case 0:
					snprintf(b, sizeof b, "%.*g", 1 + (int)(rng() % 17), x);
					break;
				case 1:
					snprintf(b, sizeof b, "%.6e", x * 1e-20);
					break;
				case 2:
					snprintf(b, sizeof b, "%s", kOdd[rng() % (sizeof kOdd / sizeof kOdd[0])]);
					break;
				case 3:
					snprintf(b, sizeof b, "%s", rng() % 2 ? "0" : "0.0");
					break;
				default:
					b[std::to_chars(b, b + sizeof b, x).ptr - b] = '\0';
					break;
				}
				line += b;
				if (f + 1 < fields || rng() % 4 == 0)
					line += kBlanks[rng() % 9];
			}
			size_t field = ReferenceLoose(line);
			bad += ReferenceFields(line).size() != 9;
			if (field != 0 && loose++ == 0) {
				first_loose = l + 1;
				first_field = field;
			}
			block += line;
			if (l + 1 < lines || rng() % 2)
				block += "\n";
		}
		bool strict = rng() % 2;
		std::string got;
		LineTally tally;
		for (const char *p = block.data(), *end = p + block.size(); p < end;) {
			/* room for one line, or for a group */
			size_t room = i % 2 ? (size_t)kLineMax : out.size();
			Answered t = AnswerLines(p, end, out.data(), room, {kAtBlanks, strict}, &tally);
			ASSERT_NE(t.in, p);
			got.append(out.data(), t.out);
			p = t.in;
		}
		ASSERT_EQ(Shown(got), Shown(ReferenceBlock(block))) << Shown(block);
		ASSERT_EQ(tally.lines, lines) << Shown(block);
		ASSERT_EQ(tally.bad, bad) << Shown(block);
		ASSERT_EQ(tally.loose, strict ? loose : 0) << Shown(block);
		if (strict && loose != 0) {
			ASSERT_EQ(tally.first_loose, first_loose) << Shown(block);
			ASSERT_EQ(tally.first_loose_field, first_field) << Shown(block);
		}
		n += lines;
	}
	Report("AnswerLines, random lines", n);
}

/*
 * The same for lines split at a delimiter (a comma, a semicolon, a tab, a
 * space), as spreadsheets and scripts write them: fields empty or padded
 * with the other blanks, trailing delimiters, "\r\n" ends, empty lines.
 */
TEST(AnswerLines, RandomDelimitedBlocksAreTheCommandsLines)
{
	static const char *const kDelimiters[] = {",", ";", "\t", " "};
	static const char *const kPads[] = {"", "", "", " ", "\t", "\r", "\v", "\f", "  "};
	static const char *const kOdd[] = {"", "", "0x1.8p3", "inf", "-nan", "1,5", "90deg", "1e",
	    ".", "+.5", "-0", "1e-400", "1e400", "4.9e-324", "123456789012345678901234"};
	std::mt19937_64 rng(10);
	unsigned long long n = 0;
	long count = (long)(3000 * Scale());
	std::vector<char> out(kLineMax * 64);
	for (long i = 0; i < count; i++) {
		const char *d = kDelimiters[i % 4];
		int delimiter = Delimiter(d);
		std::string block;
		size_t lines = 1 + rng() % 20;
		uint64_t loose = 0, bad = 0;
		for (size_t l = 0; l < lines; l++) {
			std::string line;
			size_t fields = rng() % 8 ? 9 : rng() % 12;
			for (size_t f = 0; f < fields; f++) {
				char b[64];
				if (rng() % 6 == 0)
					snprintf(b, sizeof b, "%s", kOdd[rng() % (sizeof kOdd / sizeof kOdd[0])]);
				else
					b[std::to_chars(b, b + sizeof b,
					    std::uniform_real_distribution<double>(-1000, 1000)(rng)).ptr - b] = '\0';
				for (const char *part : {kPads[rng() % 9], (const char *)b, kPads[rng() % 9]})
					for (const char *c = part; *c != '\0'; c++)
						if (*c != *d)
							line += *c;
				if (f + 1 < fields || rng() % 8 == 0)
					line += d;
			}
			if (rng() % 4 == 0)
				line += "\r";
			loose += ReferenceLoose(line, delimiter) != 0;
			bad += ReferenceFields(line, delimiter).size() != 9;
			block += line;
			/* An empty last line is a line only when "\n" ends it. */
			if (l + 1 < lines || rng() % 2 || line.empty())
				block += "\n";
		}
		bool strict = rng() % 2;
		std::string got;
		LineTally tally;
		for (const char *p = block.data(), *end = p + block.size(); p < end;) {
			/* room for one line, or for a group */
			size_t room = i % 8 < 4 ? (size_t)kLineMax : out.size();
			Answered t = AnswerLines(p, end, out.data(), room, {delimiter, strict}, &tally);
			ASSERT_NE(t.in, p);
			got.append(out.data(), t.out);
			p = t.in;
		}
		ASSERT_EQ(Shown(got), Shown(ReferenceBlock(block, delimiter))) << d << Shown(block);
		ASSERT_EQ(tally.lines, lines) << Shown(block);
		ASSERT_EQ(tally.bad, bad) << Shown(block);
		ASSERT_EQ(tally.loose, strict ? loose : 0) << Shown(block);
		n += lines;
	}
	Report("AnswerLines, random delimited lines", n);
}

const char kGood[] = "0.3 0.2 0 1 2 3 0.7 0 1\n";

INSTANTIATE_TEST_SUITE_P(Strict, AnswerLinesCase, testing::Values(
    TallyCase{"comma_then_units", true, {"1 2 3 1,5 5 6 7 8 9deg\n"}, 1, 0, 0, 0, 1, 1, 4},
    TallyCase{"units", true, {"90deg 2 3 4 5 6 7 8 9\n"}, 1, 0, 0, 0, 1, 1, 1},
    TallyCase{"bare_exponent_last", true, {"1 2 3 4 5 6 7 8 1e"}, 1, 0, 0, 0, 1, 1, 9},
    TallyCase{"third_field_counts", true, {"1 2 x 4 5 6 7 8 9\n"}, 1, 0, 0, 0, 1, 1, 3},
    TallyCase{"lone_point", true, {"1 2 3 4 . 6 7 8 9\n"}, 1, 0, 0, 0, 1, 1, 5},
    TallyCase{"nul_inside", true, {BYTES("1 2 3 4 5 6 1\0" "5 8 9\n")}, 1, 0, 0, 0, 1, 1, 7},
    TallyCase{"numbers_in_full", true, {"0x1p3 inf nan -inf +.5 1e5 NAN(abc) 0X.8P1 "
        "-Infinity\n", "1. -.5e-3 +0 1E+2 nan() 0x1 00012 -0x.1p-2 4.9e-324\n"},
        2, 0, 0, 0, 0, 0, 0},
    TallyCase{"bad_is_not_loose", true, {"1,5 2 3\n\n1 2 3 4 5 6 7 8 9 1,5\n"},
        3, 3, 1, 3, 0, 0, 0},
    TallyCase{"across_calls", true, {kGood, "1 2\n", std::string(kGood) + kGood,
        "0 0 0 1 2 3 0 0 1e\n0 0 0 1,5 2 3 0 0 0\n", "x 0 0 1 2 3 0 0 0\n"},
        7, 1, 2, 2, 3, 5, 9},
    TallyCase{"lenient", false, {"1,5 2 3 4 5 6 7 8 9\n90deg 0 0 1 2 3 0 0 0\n1 2\n"},
        3, 1, 3, 2, 0, 0, 0},
    TallyCase{"csv_empty_field_is_loose", true, {"0,0,0,1,2,3,0,0,0\r\n0,0,0, 1 ,2,3,0,,0\r\n"},
        2, 0, 0, 0, 1, 2, 8, ","},
    TallyCase{"csv_blanks_around_are_no_part", true, {"0 ,\t0, 0 ,1,2,3,0,0,0 \r\n"},
        1, 0, 0, 0, 0, 0, 0, ","},
    TallyCase{"csv_trailing_delimiter_and_empty_line", true, {"0,0,0,1,2,3,0,0,0,\n\n 1e,2\n"},
        3, 3, 1, 10, 0, 0, 0, ","},
    TallyCase{"csv_third_field_counts", true, {"0,0,,1,2,3,0,0,0\n"}, 1, 0, 0, 0, 1, 1, 3, ","}),
    [](const testing::TestParamInfo<TallyCase> &info) { return std::string(info.param.name); });

} // namespace
