/*
 * ck_formula_batch end to end: the built binary run as a process on
 * standard input and on files, its output, standard error and exit status.
 * Whatever the line, its output must be the bytes of one ck_formula call.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "batch_block.h"
#include "manpage.h"
#include "paths.h"
#include "runner.h"

namespace {

using namespace ck_formula_test;

const std::string kOneTwoThree = "1.00000000000000\t2.00000000000000\t3.00000000000000\n";
const std::string kHalfTurn = "-1.00000000000000\t0.00000000000000\t-0.00000000000000\n";
const std::string kNoTurn = "0 0 0 1 2 3 0 0 0";
const std::string kTiltOne = "1 0 0 0 0 1 3.141592653589793 0 1";
const std::string kTiltOneOut = "0.00000000000000\t0.90929742682568\t0.41614683654714\n";
const std::string kTiltZeroOut = "0.00000000000000\t0.00000000000000\t-1.00000000000000\n";

/*
 * The scratch files this process made, removed when its tests are over,
 * whether they passed or not, so that runs of the suite leave nothing in
 * the temporary directory.
 */
std::vector<std::string> scratch_paths;

class ScratchFiles : public testing::Environment {
public:
	void TearDown() override
	{
		for (const std::string &path : scratch_paths)
			unlink(path.c_str());
		scratch_paths.clear();
	}
};

testing::Environment *const kScratchFiles = testing::AddGlobalTestEnvironment(new ScratchFiles);

/*
 * A file in the test's temporary directory, holding text, named for the
 * test too: ctest runs tests side by side.
 */
std::string
Scratch(const std::string &name, const std::string &text)
{
	std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
	std::replace(test.begin(), test.end(), '/', '_');
	std::string path = testing::TempDir() + "ck_formula_batch_" + std::to_string(getpid()) + "_" + test + "_" + name;
	std::ofstream(path, std::ios::binary) << text;
	scratch_paths.push_back(path);
	return path;
}

/* Start the batch command with args, standard input and output at in, out. */
pid_t
SpawnBatch(std::vector<std::string> args, int in, int out, int err = 2)
{
	std::vector<std::string> words(kBatchCommand,
	    kBatchCommand + sizeof kBatchCommand / sizeof *kBatchCommand - 1);
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, in, 0);
	posix_spawn_file_actions_adddup2(&fa, out, 1);
	posix_spawn_file_actions_adddup2(&fa, err, 2);
	pid_t pid = -1;
	if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
		ADD_FAILURE() << "cannot run " << argv[0];
	posix_spawn_file_actions_destroy(&fa);
	return pid;
}

struct Row {
	std::string name;
	std::vector<std::string> args;
	std::string in, out;
	int status;
	std::string err;	/* what standard error must hold; "" for nothing */
};

void
PrintTo(const Row &row, std::ostream *os)
{
	*os << row.name;
}

class BatchTable : public testing::TestWithParam<Row> {};

TEST_P(BatchTable, PrintsTheLinesAndExitStatus)
{
	const Row &row = GetParam();
	Outcome r = RunBatch(row.args, row.in);
	EXPECT_EQ(SignBlind(row.out), SignBlind(r.out));
	EXPECT_EQ(row.status, r.status);
	if (row.err.empty())
		EXPECT_EQ("", r.err);
	else
		EXPECT_NE(std::string::npos, r.err.find(row.err)) << r.err;
}

const std::string kUsage = "usage: ck_formula_batch [-j N] [-d CHAR] [--strict] [FILE...]\n";

const Row kRows[] = {
	{"NoInputNoOutput", {}, "", "", 0, ""},
	{"OneLine", {}, kNoTurn + "\n", kOneTwoThree, 0, ""},
	{"LastLineWithoutNewline", {}, "0 0 0 1 0 0 3.141592653589793 0 1", kHalfTurn, 0, ""},
	{"CrlfAndEveryBlank", {}, " 0\t0\v0\f1  2 3 0 0 0\r\n0 0 0 1 2 3 0 0 0\r", kOneTwoThree + kOneTwoThree, 0, ""},
	{"EmptyLineIsCountZero", {}, "\n" + kNoTurn + "\n", "give me 9 args not 0!\n" + kOneTwoThree, 1,
	    "ck_formula_batch: 1 line without 9 fields, the first (standard input):1 (0 fields)\n"},
	{"BlanksOnlyIsCountZero", {}, " \t\r\n", "give me 9 args not 0!\n", 1, "(standard input):1"},
	{"WrongCountsStillWriteEveryLine", {}, kNoTurn + "\n0 0 0 1 2 3 0 0\n" + kNoTurn + " 0\n" + kNoTurn,
	    kOneTwoThree + "give me 9 args not 8!\ngive me 9 args not 10!\n" + kOneTwoThree, 1,
	    "2 lines without 9 fields, the first (standard input):2 (8 fields)"},
	{"NulEndsTheNumberNotTheField", {}, std::string("0 0 0 1\0" "99 2 3 0 0 0\n", 21), kOneTwoThree, 0, ""},
	{"LenientFields", {}, "0 0 any 1xyz +2 0x1.8p1 . - 1e\n", kOneTwoThree, 0, ""},
	{"StandardInputAsDash", {"-"}, kNoTurn, kOneTwoThree, 0, ""},
	{"OneThreadSameLines", {"-j", "1"}, kNoTurn + "\n" + kNoTurn, kOneTwoThree + kOneTwoThree, 0, ""},
	{"ZeroThreadsIsAUsageError", {"-j", "0"}, kNoTurn, "", 2, kUsage},
	{"ThreadsMustBeANumber", {"-j", "4x"}, kNoTurn, "", 2, "-j wants a number of threads"},
	{"UnknownOption", {"-x"}, kNoTurn, "", 2, kUsage},
	{"UnreadableFileIsNamedAndTheRestRead", {"/nonexistent/points", "-"}, kNoTurn, kOneTwoThree, 2,
	    "ck_formula_batch: /nonexistent/points: No such file or directory\n"},
	{"DirectoryIsNamed", {"/", "-"}, kNoTurn, kOneTwoThree, 2, "ck_formula_batch: /: Is a directory\n"},
	{"MoreThreadsIsAUsageError", {"-j", "1025"}, kNoTurn, "", 2, "-j wants a number of threads from 1 to 1024"},
	/*
	 * A spreadsheet's UTF-8 byte-order mark is no part of the first field;
	 * later, it is.  The tilt of 1 turns z elsewhere than the tilt of 0
	 * that the field gives with the mark in it.
	 */
	{"ByteOrderMarkDropped", {}, "\xef\xbb\xbf" + kTiltOne, kTiltOneOut, 0, ""},
	{"ByteOrderMarkOnlyFirst", {}, "\xef\xbb\xbf" + kTiltOne + "\n\xef\xbb\xbf" + kTiltOne + "\n",
	    kTiltOneOut + kTiltZeroOut, 0, ""},
	{"HalfAMarkIsAField", {}, "\xef\xbb" + kTiltOne, kTiltZeroOut, 0, ""},
	{"ByteOrderMarkAloneIsNoLine", {}, "\xef\xbb\xbf", "", 0, ""},
	{"StrictNamesTheFirstLooseField", {"--strict"}, kNoTurn + "\n0 0 0 1 2 3 0 0 0\n0 0 0 1,5 2 3 0 0 0\n0 0 0 1 2 3e 0 0 0\n",
	    kOneTwoThree + kOneTwoThree + kOneTwoThree + kOneTwoThree, 1,
	    "ck_formula_batch: 2 lines with a field not a number in full, the first (standard input):3 (field 4)\n"},
	{"StrictTakesHexInfNan", {"--strict"}, "0x0 0 nan 1 2 3 0 -0 +0x0p3\n0 0 inf 1 2 3 0 0 0", kOneTwoThree + kOneTwoThree, 0, ""},
	{"StrictAndCountsTogether", {"--strict", "-j", "2"}, "1 2\n0 0 0 1 2 3 0 0 90deg\n",
	    "give me 9 args not 2!\n" + kOneTwoThree, 1, "1 line with a field not a number in full, the first (standard input):2 (field 9)"},
	{"StrictOneThread", {"--strict", "-j", "1"}, "0 0 0 1 2 3 0 0 90deg\n", kOneTwoThree, 1, "(standard input):1 (field 9)"},
	{"LenientByDefault", {}, "0 0 0 1 2 3 0 0 90deg\n", kOneTwoThree, 0, ""},
	/* Fields split at a delimiter, as a spreadsheet's CSV has them. */
	{"CsvWithMarkAndCrlf", {"-d", ","}, "\xef\xbb\xbf" "0,0,0,1,2,3,0,0,0\r\n 0 , 0 ,,1,2,3,0,0,0\r\n",
	    kOneTwoThree + kOneTwoThree, 0, ""},
	{"CsvCountsEmptyFields", {"--delimiter=,", "-j", "2"}, "0,0,0,1,2,3,0,0,0,\n\n,\n",
	    "give me 9 args not 10!\ngive me 9 args not 0!\ngive me 9 args not 2!\n", 1,
	    "3 lines without 9 fields, the first (standard input):1 (10 fields)"},
	{"CsvStrictEmptyFieldIsLoose", {"-d", ";", "--strict"}, "0;0;0;1;2;3;0;;0\n", kOneTwoThree, 1,
	    "(standard input):1 (field 8)"},
	{"TabDelimitedKeepsEmptyFields", {"-d", "\t"}, "0\t0\t\t1\t2\t3\t0\t0\t0\n", kOneTwoThree, 0, ""},
	{"DelimiterDigitRefused", {"-d", "5"}, kNoTurn, "", 2, "-d wants one byte"},
	{"DelimiterSignRefused", {"-d", "-"}, kNoTurn, "", 2, kUsage},
	{"DelimiterNewlineRefused", {"-d", "\n"}, kNoTurn, "", 2, kUsage},
	{"DelimiterOfTwoBytesRefused", {"-d", ",,"}, kNoTurn, "", 2, kUsage},
	{"DelimiterEmptyRefused", {"--delimiter="}, kNoTurn, "", 2, kUsage},
};

INSTANTIATE_TEST_SUITE_P(Rows, BatchTable, testing::ValuesIn(kRows),
    [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

/* The most threads -j takes are started, and turn the lines. */
TEST(Options, ThousandThreads)
{
	if (kBatchCommand[1] != nullptr)
		GTEST_SKIP() << Noted("a wrapper or emulator has thread limits of its own (valgrind 500)");
	Outcome r = RunBatch({"-j", "1024"}, kNoTurn + "\n" + kNoTurn);
	EXPECT_EQ(kOneTwoThree + kOneTwoThree, r.out);
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("", r.err);
}

/* A usage error's every line, getopt's own too, names the program as the others do. */
TEST(Options, UsageErrorsNameTheProgram)
{
	for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
		 {"-x"}, {"-j"}, {"--bogus"}, {"--strict=yes"}, {"-d"}, {"-j", "0"}}) {
		Outcome r = RunBatch(args, kNoTurn);
		EXPECT_EQ(2, r.status) << args[0];
		std::istringstream lines(r.err);
		int said = 0;
		for (std::string line; std::getline(lines, line); said++)
			EXPECT_TRUE(line.rfind("ck_formula_batch: ", 0) == 0 || line + "\n" == kUsage)
			    << args[0] << ": " << line;
		EXPECT_EQ(2, said) << args[0] << ": " << r.err;
	}
}

TEST(Options, HelpAndVersion)
{
	Outcome help = RunBatch({"-h"});
	EXPECT_EQ(0u, help.out.rfind(kUsage, 0)) << help.out;
	EXPECT_NE(std::string::npos, help.out.find("-j N"));
	EXPECT_NE(std::string::npos, help.out.find("-d CHAR, --delimiter=CHAR"));
	EXPECT_EQ(0, help.status);
	Outcome version = RunBatch({"--version"});
	EXPECT_EQ("ck_formula_batch " CK_FORMULA_PROJECT_VERSION "\n", version.out);
	EXPECT_EQ(0, version.status);
}

/*
 * The manual page's examples are rows too: "$ printf 'FORMAT' |
 * ck_formula_batch", the format's escapes as printf reads them.
 */
std::string
Printf(const std::string &format)
{
	std::string s;
	for (size_t i = 0; i < format.size(); i++) {
		if (format[i] != '\\' || i + 1 == format.size()) {
			s += format[i];
			continue;
		}
		switch (format[++i]) {
		case 'n': s += '\n'; break;
		case 't': s += '\t'; break;
		case 'r': s += '\r'; break;
		case '\\': s += '\\'; break;
		default: ADD_FAILURE() << "no such escape in the example: \\" << format[i];
		}
	}
	return s;
}

std::vector<Row>
BatchRows(const std::vector<Example> &examples)
{
	std::vector<Row> rows;
	for (const Example &e : examples) {
		size_t open = e.command.find("printf '"), close = e.command.find("' ");
		if (open != 0 || close == std::string::npos ||
		    e.command.find("| ck_formula_batch", close) == std::string::npos)
			continue;
		/* As a terminal shows it: standard error's lines among the others. */
		std::string out, err;
		std::istringstream shown(e.out);
		for (std::string line; std::getline(shown, line);)
			(line.rfind("ck_formula_batch: ", 0) == 0 ? err : out) += line + "\n";
		int status = out.find("give me") != std::string::npos ? 1 : 0;
		EXPECT_EQ(status == 1, !err.empty()) << "the example shows no standard error: " << e.command;
		/* The options after the command's name, a word each, quotes taken off. */
		std::vector<std::string> args;
		std::istringstream words(e.command.substr(e.command.find("| ck_formula_batch") + 18));
		for (std::string w; words >> w;)
			args.push_back(w.size() >= 2 && w[0] == '\'' && w.back() == '\'' ? w.substr(1, w.size() - 2) : w);
		rows.push_back({"Example" + std::to_string(rows.size() + 1), args,
		    Printf(e.command.substr(8, close - 8)), out, status, err});
	}
	return rows;
}

std::vector<Row>
ManPageExamples()
{
	return BatchRows(ReadExamples(kBatchManPage));
}

/* And the README's. */
INSTANTIATE_TEST_SUITE_P(Readme, BatchTable, testing::ValuesIn(BatchRows(ReadConsoleExamples(kReadme))),
    [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(ManPage, BatchTable, testing::ValuesIn(ManPageExamples()),
    [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

TEST(ManPage, HasExamples)
{
	EXPECT_GE(ManPageExamples().size(), 3u);
}

/* Several files: read in order, each line numbered within its own file. */
TEST(Files, InOrderWithLineNumbersOfTheirOwn)
{
	std::string a = Scratch("a", kNoTurn + "\n" + kNoTurn + "\n");
	std::string b = Scratch("b", kNoTurn + "\n1 2 3\n\n");
	Outcome r = RunBatch({a, b});
	EXPECT_EQ(kOneTwoThree + kOneTwoThree + kOneTwoThree + "give me 9 args not 3!\ngive me 9 args not 0!\n", r.out);
	EXPECT_EQ("ck_formula_batch: 2 lines without 9 fields, the first " + b + ":2 (3 fields)\n", r.err);
	EXPECT_EQ(1, r.status);
}

/*
 * Lines of every kind, in the forms atof reads, against one ck_formula
 * call per line: the two commands must agree on every byte.
 */
std::string
RandomField(std::mt19937_64 &gen)
{
	static const char *const odd[] = {"inf", "-Infinity", "nan", "-nan", "NaN(123)", "+5", "-0",
	    "0x1.8p3", "0X.8P1", "0x", "1e", "1e+", ".", "-", "+", "1e400", "-1e400", "1e-320",
	    "4.9e-324", "2.4703282292062327e-324", "abc", "12abc", "1,5", "00012.50",
	    "123456789012345678901234567890", "1.7976931348623159e308"};
	std::uniform_int_distribution<int> kind(0, 9);
	char buf[64];
	switch (kind(gen)) {
	case 0:
		return odd[gen() % (sizeof odd / sizeof *odd)];
	case 1: {
		uint64_t bits = gen();
		double d;
		memcpy(&d, &bits, sizeof d);
		snprintf(buf, sizeof buf, "%.17g", d);
		return buf;
	}
	case 2:
		snprintf(buf, sizeof buf, "%a", std::uniform_real_distribution<double>(-1e6, 1e6)(gen));
		return buf;
	default:
		snprintf(buf, sizeof buf, "%.17g", std::uniform_real_distribution<double>(-1000, 1000)(gen));
		return buf;
	}
}

/*
 * How many random lines: under an emulator, where each call of ck_formula
 * costs a start of the emulator, a quarter; what the tests guard there is
 * the same code on another processor, not a larger sample.
 */
int
RandomLines(int native)
{
	return kEmulated ? native / 4 : native;
}

TEST(AgreesWithCkFormula, OnRandomLines)
{
	std::mt19937_64 gen(12);
	std::string input, want;
	for (int i = 0; i < RandomLines(300); i++) {
		std::vector<std::string> fields;
		int n = i % 23 == 0 ? (int)(gen() % 12) : 9;
		std::string line;
		for (int k = 0; k < n; k++) {
			fields.push_back(RandomField(gen));
			line += (k ? " " : "") + fields.back();
		}
		input += line + "\n";
		want += RunCommand(fields).out;
	}
	for (const char *threads : {"1", "3"}) {
		Outcome r = RunBatch({"-j", threads}, input);
		EXPECT_EQ(want, r.out) << "-j " << threads;
		EXPECT_EQ(1, r.status);
	}
}

/*
 * A rate, start or end that is a NaN or an infinity makes the turn a NaN,
 * whose sign IEEE 754 leaves to the processor: the tables compare NaNs
 * without it, but the batch command must print the sign ck_formula prints
 * on the same machine.
 */
TEST(AgreesWithCkFormula, NanSignsOfRatesAndTimes)
{
	static const char *const values[] = {"nan", "-nan", "inf", "-inf", "0", "2"};
	std::string input, want;
	for (const char *rate : values) {
		for (const char *t0 : values) {
			for (const char *t1 : values) {
				std::vector<std::string> args = {"0.5", "0.25", "0", "1", "2", "3", rate, t0, t1};
				for (size_t k = 0; k < args.size(); k++)
					input += args[k] + (k < 8 ? " " : "\n");
				want += RunCommand(args).out;
			}
		}
	}
	Outcome r = RunBatch({"-j", "2"}, input);
	EXPECT_EQ(want, r.out);
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("", r.err);
}

/*
 * Lines split at a delimiter against one ck_formula call per line, given
 * the fields between the delimiters as they stand, blanks around them
 * and all: fields empty and padded, trailing delimiters, "\r\n" ends.
 */
TEST(AgreesWithCkFormula, OnDelimitedLines)
{
	static const char *const pads[] = {"", "", "", " ", "\t", "  ", "\v"};
	for (const char *d : {",", ";", "\t", " "}) {
		std::mt19937_64 gen(13);
		std::string input, want;
		for (int i = 0; i < RandomLines(120); i++) {
			std::vector<std::string> fields;
			int n = i % 17 == 0 ? 1 + (int)(gen() % 11) : 9;
			std::string line;
			for (int k = 0; k < n; k++) {
				std::string f = gen() % 9 == 0 ? "" : RandomField(gen);
				if (f.find(*d) != std::string::npos)
					f = "1.5";	/* "1,5", which is two fields here */
				for (const char *pad : {pads[gen() % 7], pads[gen() % 7]})
					if (*pad != *d)
						f = k % 2 ? f + pad : pad + f;
				fields.push_back(f);
				line += (k ? d : "") + f;
			}
			if (i % 5 == 0) {
				line += "\r";
				fields.back() += "\r";
			}
			input += line + "\n";
			want += RunCommand(fields).out;
		}
		for (const char *threads : {"1", "3"}) {
			Outcome r = RunBatch({"-j", threads, "-d", d}, input);
			EXPECT_EQ(want, r.out) << "-d '" << d << "' -j " << threads;
			EXPECT_EQ(1, r.status);
		}
	}
}

/* The golden table through one run: every row's line, in order. */
TEST(GoldenTable, EveryLineInOneRun)
{
	std::ifstream table(kGoldenTable);
	ASSERT_TRUE(table.is_open()) << kGoldenTable;
	std::string input, want;
	for (std::string line; std::getline(table, line);) {
		std::vector<std::string> f = Split(line, '\t');
		ASSERT_EQ(12u, f.size()) << line;
		for (int i = 0; i < 9; i++)
			input += f[i] + (i < 8 ? "\t" : "\n");
		want += f[9] + "\t" + f[10] + "\t" + f[11] + "\n";
	}
	Outcome r = RunBatch({"-j", "2"}, input);
	EXPECT_EQ(SignBlind(want), SignBlind(r.out));
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("", r.err);
}

/*
 * A long input with short and very long lines, in blocks of every size:
 * the same bytes for every number of threads, in bounded memory.
 */
TEST(Threads, SameBytesForEveryCount)
{
	std::mt19937_64 gen(7);
	std::string input;
	for (int i = 0; i < 60000; i++) {
		if (i % 20011 == 5)
			input += "0 0 0 " + std::string(300000, '1') + ".5 2 3 0 0 0\n";
		else if (i % 997 == 0)
			input += "1 2\n";
		else
			input += RandomField(gen) + " 0.5 0 1 2 3 0.25 -1 2\n";
	}
	Outcome one = RunBatch({"-j", "1"}, input);
	EXPECT_EQ(1, one.status);
	for (const char *threads : {"2", "5", "16"}) {
		Outcome r = RunBatch({"-j", threads}, input);
		EXPECT_TRUE(one.out == r.out) << "-j " << threads << " differs";
		EXPECT_EQ(one.err, r.err);
		EXPECT_EQ(1, r.status);
	}
}

/*
 * Lines that write far more than the lines before them did: a block sized
 * for lines of numbers then fills its output buffer many times over, which
 * grows where memory allows and is written in parts where not.  The parts
 * must come whole and in order, the bad lines after them counted once,
 * and a file's note after its last lines, for every number of threads.
 */
TEST(Threads, LinesThatWriteMoreThanTheLinesBefore)
{
	std::mt19937_64 gen(11);
	std::string input;
	for (int i = 0; i < 12000; i++)
		input += RandomField(gen) + " 0.5 0 1 2 3 0.25 -1 2\n";
	for (int round = 0; round < 2; round++) {
		input += std::string(200000, '\n') + "1 2\n";
		for (int i = 0; i < 300; i++)
			input += "0 0 0 1e300 -1e300 1e299 0.5 2 3\n";
		input += "1 2 3\n";
	}
	std::string f = Scratch("more", input), gone = Scratch("gone", "");
	unlink(gone.c_str());
	Outcome one = RunBatch({"-j", "1", f, gone, f});
	ASSERT_EQ(2, one.status);
	EXPECT_NE(std::string::npos, one.err.find("800008 lines without 9 fields, the first " + f + ":12001 (0 fields)"))
	    << one.err;
	for (const char *threads : {"2", "7"}) {
		Outcome r = RunBatch({"-j", threads, f, gone, f});
		EXPECT_TRUE(one.out == r.out) << "-j " << threads << " differs";
		EXPECT_EQ(one.err, r.err) << "-j " << threads;
		EXPECT_EQ(2, r.status) << "-j " << threads;
		Outcome piped = RunBatch({"-j", threads}, input);
		EXPECT_TRUE(one.out.substr(0, piped.out.size()) == piped.out && 2 * piped.out.size() == one.out.size())
		    << "-j " << threads << " from a pipe differs";
		EXPECT_EQ(1, piped.status) << "-j " << threads;
	}
}

/*
 * Any bytes at all, NULs and invalid UTF-8 among them, and a field of
 * 20 MB: one line out for every line in, and a count or a result for each.
 */
TEST(AnyBytes, OneLineOutForEveryLineIn)
{
	std::mt19937_64 gen(3);
	std::string input;
	for (int i = 0; i < 200000; i++) {
		unsigned char c = (unsigned char)gen();
		input += (char)(c % 7 == 0 ? '\n' : c % 5 == 0 ? ' ' : c);
	}
	input += "\n0 0 0 0." + std::string(20000000, '7') + " 2 3 0 0 0\n\xff\xfe\x80 \xc3\x28";
	size_t lines = std::count(input.begin(), input.end(), '\n') + (input.back() != '\n');
	Outcome r = RunBatch({"-j", "3"}, input);
	EXPECT_EQ(lines, (size_t)std::count(r.out.begin(), r.out.end(), '\n'));
	EXPECT_EQ('\n', r.out.back());
	EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
	std::istringstream out(r.out);
	for (std::string line; std::getline(out, line);) {
		double x, y, z;
		char end;
		bool count = line.rfind("give me 9 args not ", 0) == 0 && line.back() == '!';
		bool point = sscanf(line.c_str(), "%lf\t%lf\t%lf%c", &x, &y, &z, &end) == 3;
		ASSERT_TRUE(count || point) << line.substr(0, 200);
	}
	EXPECT_NE(std::string::npos, r.out.find("\n0.77777777777778\t2.00000000000000\t3.00000000000000\n"));
}

TEST(WriteError, FullDiskOrClosedOutputIsNoResult)
{
	Outcome full = RunBatch({}, kNoTurn + "\n", "/dev/full");
	EXPECT_EQ(1, full.status);
	EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", full.err);
	Outcome closed = RunBatch({}, kNoTurn + "\n", "");
	EXPECT_EQ(1, closed.status);
	EXPECT_EQ("ck_formula_batch: write error: Bad file descriptor\n", closed.err);
}

/*
 * Ended by SIGPIPE when its reader goes away, as other filters are; with
 * SIGPIPE ignored by the shell that starts it, the write error is said.
 */
TEST(ClosedPipe, EndsQuietlyUnlessSigpipeIsIgnored)
{
	if (kBatchCommand[1] != nullptr)
		GTEST_SKIP() << Noted("the wrapper or emulator would be the one to see SIGPIPE");
	std::string points;
	for (int i = 0; i < 200000; i++)
		points += kNoTurn + "\n";
	std::string in = Scratch("many", points);
	const struct {
		const char *trap;
		int status;
		const char *err;
	} kCases[] = {
		{"", 128 + SIGPIPE, ""},
		{"trap '' PIPE; ", 1, "ck_formula_batch: write error: Broken pipe\n"},
	};
	for (const auto &c : kCases) {
		std::string err = Scratch("err", "");
		std::string script = std::string(c.trap) + "'" + kBatchCommand[0] + "' '" + in + "' 2>'" +
		    err + "' | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}";
		Outcome r = RunProgram({"bash", "-c", script}, {});
		EXPECT_EQ(c.status, r.status) << c.trap;
		std::ifstream e(err);
		EXPECT_EQ(c.err, std::string(std::istreambuf_iterator<char>(e), {})) << c.trap;
	}
}

/*
 * A program that writes a line and waits for its answer before the next
 * (a co-process) gets each answer at once, with any number of threads.
 */
TEST(CoProcess, EachAnswerComesBeforeTheNextLine)
{
	for (const char *threads : {"1", "4"}) {
		int in[2], out[2];
		ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
		ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
		pid_t pid = SpawnBatch({"-j", threads}, in[0], out[1]);
		ASSERT_GT(pid, 0);
		close(in[0]);
		close(out[1]);
		for (int i = 0; i < 3; i++) {
			std::string line = kNoTurn + "\n";
			ASSERT_EQ((ssize_t)line.size(), write(in[1], line.data(), line.size()));
			std::string got;
			while (got.find('\n') == std::string::npos) {
				struct pollfd p = {out[0], POLLIN, 0};
				ASSERT_EQ(1, poll(&p, 1, 30000)) << "-j " << threads << ": no answer to line " << i + 1;
				char buf[256];
				ssize_t n = read(out[0], buf, sizeof buf);
				ASSERT_GT(n, 0);
				got.append(buf, n);
			}
			EXPECT_EQ(kOneTwoThree, got);
		}
		close(in[1]);
		close(out[0]);
		int ws;
		waitpid(pid, &ws, 0);
		EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
	}
}

/* The batch command's words quoted for bash, wrapper or emulator first. */
std::string
BatchWords()
{
	std::string words;
	for (const char *const *w = kBatchCommand; *w != nullptr; w++)
		words += std::string(words.empty() ? "" : " ") + "'" + *w + "'";
	return words;
}

/* bash -c script, with B the batch command. */
Outcome
RunScript(const std::string &script)
{
	return RunProgram({"bash", "-c", "B() { " + BatchWords() + " \"$@\"; }; " + script}, {});
}

bool
UnderWrapperOrSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
	return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
	return true;
#endif
#endif
	return kBatchCommand[1] != nullptr;
}

/* What fd gives until n bytes have come or it ends. */
std::string
ReadUpTo(int fd, size_t n)
{
	std::string got;
	while (got.size() < n) {
		struct pollfd p = {fd, POLLIN, 0};
		if (poll(&p, 1, 10000) != 1)	/* a stall, not a slow machine */
			break;
		char buf[65536];
		ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
		if (k <= 0)
			break;
		got.append(buf, k);
	}
	return got;
}

int
Reap(pid_t pid)
{
	int ws;
	if (waitpid(pid, &ws, 0) != pid)
		return -1;
	return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

/* Output as input: refused, as cat refuses it, and the file left as it was. */
TEST(Files, OutputAsInputRefused)
{
	const std::string text = kNoTurn + "\n";
	std::string self = Scratch("self", text), other = Scratch("other", text);
	/* A program that read its own output would stop at the size limit. */
	for (std::string run : {"B '" + self + "' >>'" + self + "'", "B - <'" + self + "' >>'" + self + "'",
		 "B -j 3 '" + other + "' '" + self + "' >>'" + self + "'"}) {
		run = "ulimit -f 1000; " + run;
		std::ofstream(self, std::ios::binary) << text;
		Outcome r = RunScript(run);
		EXPECT_EQ(2, r.status) << run;
		EXPECT_NE(std::string::npos, r.err.find(": input file is output file\n")) << r.err;
		std::ifstream f(self, std::ios::binary);
		std::string now((std::istreambuf_iterator<char>(f)), {});
		bool with_other = run.find(other) != std::string::npos;
		EXPECT_EQ(text + (with_other ? kOneTwoThree : ""), now) << run;
	}
}

/* Two failures: the larger status is the one given. */
TEST(Status, UnreadableFileAndWriteErrorGiveTwo)
{
	Outcome r = RunBatch({"/nonexistent/points", "-"}, kNoTurn + "\n", "/dev/full");
	EXPECT_EQ(2, r.status);
	EXPECT_NE(std::string::npos, r.err.find("/nonexistent/points: No such file")) << r.err;
	EXPECT_NE(std::string::npos, r.err.find("write error: No space left on device")) << r.err;
}

/* Standard input goes by one name, in read errors as in the summary. */
TEST(Status, StandardInputHasOneName)
{
	Outcome r = RunScript("B </");
	EXPECT_EQ(2, r.status);
	EXPECT_EQ("ck_formula_batch: (standard input): Is a directory\n", r.err);
}

/* Standard input a file read twice: the second time it is at its end. */
TEST(Files, DashTwiceOnAFile)
{
	std::string f = Scratch("twice", kNoTurn + "\n" + kNoTurn + "\n");
	for (const char *threads : {"1", "3"}) {
		Outcome r = RunScript("B -j " + std::string(threads) + " - - <'" + f + "'");
		EXPECT_EQ(kOneTwoThree + kOneTwoThree, r.out) << "-j " << threads;
		EXPECT_EQ("", r.err);
		EXPECT_EQ(0, r.status);
	}
}

/* The first bad line's number, far past the first block. */
TEST(Files, FirstBadLinePastTheFirstBlocks)
{
	std::string input;
	for (int i = 0; i < 30000; i++)
		input += kNoTurn + "\n";
	input += "1 2\n" + kNoTurn + "\n\n";
	std::string f = Scratch("late", input);
	for (const char *threads : {"1", "4"}) {
		Outcome r = RunBatch({"-j", threads, f, f});
		EXPECT_EQ(1, r.status);
		EXPECT_EQ("ck_formula_batch: 4 lines without 9 fields, the first " + f + ":30001 (2 fields)\n", r.err);
	}
}

/*
 * A regular file's blocks past its first are read by the threads that
 * turn them, each block cut after the last line end in its last 4 KiB:
 * lines of every length, some far longer than those 4 KiB, from a named
 * file and from standard input, one left where a reader before stopped
 * at its second line, which the lines must start from, and at whose end
 * they must leave it.  The same bytes as one thread's.
 */
TEST(Threads, FileReadByTheThreads)
{
	std::mt19937_64 gen(17);
	std::string input;
	while (input.size() < 8000000) {
		if (gen() % 4000 == 0)
			input += "0 0 0 " + std::string(gen() % 20000, '1') + ".5 2 3 0 0 0\n";
		else if (gen() % 300 == 0)
			input += std::string(gen() % 5000, ' ') + "\n";
		else
			input += RandomField(gen) + " 0.5 0 1 2 3 0.25 -1 2\n";
	}
	std::string f = Scratch("many", input);
	Outcome one = RunBatch({"-j", "1", f});
	ASSERT_EQ(1, one.status);
	std::string rest = one.out.substr(one.out.find('\n') + 1);
	for (const char *threads : {"3", "8"}) {
		std::string j = threads;
		Outcome named = RunBatch({"-j", j, f, f});
		EXPECT_TRUE(one.out + one.out == named.out) << "-j " << j << " differs";
		Outcome in = RunScript("B -j " + j + " <'" + f + "'");
		EXPECT_TRUE(one.out == in.out) << "-j " << j << " from standard input differs";
		/* bash's read leaves the offset after the line it read. */
		Outcome after = RunScript("{ read -r line; B -j " + j + "; echo end; cat; } <'" + f + "'");
		EXPECT_TRUE(rest + "end\n" == after.out) << "-j " << j << " after a line differs";
		EXPECT_EQ(1, named.status);
		EXPECT_EQ(1, in.status);
	}
}

/*
 * A byte-order mark where the second read of a file begins is no mark: the
 * first two lines fill the first read exactly, so that a block begins there.
 */
TEST(Files, ByteOrderMarkOnlyAtTheFilesStart)
{
	std::string head = "\xef\xbb\xbf" + kTiltOne + "\n" + kNoTurn;
	head += std::string(kBlockBytes - head.size() - 1, ' ') + "\n";
	std::string f = Scratch("mark", head + "\xef\xbb\xbf" + kTiltOne + "\n");
	for (const char *threads : {"1", "3"}) {
		Outcome r = RunBatch({"-j", threads, f, f});
		EXPECT_EQ(kTiltOneOut + kOneTwoThree + kTiltZeroOut + kTiltOneOut + kOneTwoThree + kTiltZeroOut, r.out)
		    << "-j " << threads;
		EXPECT_EQ(0, r.status);
	}
}

/*
 * No finished answer waits for input: after FILE, the program may wait
 * for a named pipe's writer or for a co-process's next line, but the
 * answers to FILE's lines come first, with any number of threads.
 */
class NoAnswerWaits : public testing::TestWithParam<const char *> {};

TEST_P(NoAnswerWaits, ForANamedPipe)
{
	std::string one = Scratch("one", kNoTurn + "\n");
	std::string fifo = Scratch("fifo", "");
	ASSERT_EQ(0, unlink(fifo.c_str()));
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	int out[2], null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	pid_t pid = SpawnBatch({"-j", GetParam(), one, fifo}, null, out[1]);
	ASSERT_GT(pid, 0);
	close(out[1]);
	close(null);
	if (ReadUpTo(out[0], kOneTwoThree.size()) != kOneTwoThree) {
		kill(pid, SIGKILL);	/* it may never end */
		Reap(pid);
		FAIL() << "the answer waited for the pipe";
	}
	/* Open the writing end, which lets the program go on, once it has opened its own. */
	int w = -1;
	for (int tries = 0; w < 0 && tries < 1000; tries++) {
		if ((w = open(fifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK)) < 0)
			usleep(10000);
	}
	ASSERT_GE(w, 0) << "the program never opened the named pipe";
	fcntl(w, F_SETFL, 0);
	std::string line = kNoTurn + "\n";
	EXPECT_EQ((ssize_t)line.size(), write(w, line.data(), line.size()));
	close(w);
	EXPECT_EQ(kOneTwoThree, ReadUpTo(out[0], 1 << 20));
	close(out[0]);
	EXPECT_EQ(0, Reap(pid));
	unlink(fifo.c_str());
}

TEST_P(NoAnswerWaits, ForACoProcess)
{
	std::string points;
	for (int i = 0; i < 5000; i++)
		points += kNoTurn + "\n";
	std::string f = Scratch("points", points);
	int in[2], out[2];
	ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	pid_t pid = SpawnBatch({"-j", GetParam(), f, "-"}, in[0], out[1]);
	ASSERT_GT(pid, 0);
	close(in[0]);
	close(out[1]);
	/* The file's answers before the co-process writes anything. */
	std::string got = ReadUpTo(out[0], 5000 * kOneTwoThree.size());
	bool answered = got.size() == 5000 * kOneTwoThree.size();
	EXPECT_TRUE(answered) << "the file's answers waited for standard input";
	for (int i = 0; answered && i < 2; i++) {
		std::string line = kNoTurn + "\n";
		ASSERT_EQ((ssize_t)line.size(), write(in[1], line.data(), line.size()));
		answered = ReadUpTo(out[0], kOneTwoThree.size()) == kOneTwoThree;
		EXPECT_TRUE(answered) << "no answer to line " << i + 1;
	}
	if (!answered)
		kill(pid, SIGKILL);	/* it may never end */
	close(in[1]);
	close(out[0]);
	EXPECT_EQ(answered ? 0 : 128 + SIGKILL, Reap(pid));
}

/*
 * "- -" on a terminal: the first "-" ends with a line without "\n" and
 * Control-D; its answer comes before anything is typed for the second.
 */
TEST_P(NoAnswerWaits, ForATerminal)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(master, 0);
	ASSERT_EQ(0, grantpt(master));
	ASSERT_EQ(0, unlockpt(master));
	int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
	ASSERT_GE(slave, 0);
	struct termios t;
	ASSERT_EQ(0, tcgetattr(slave, &t));
	t.c_lflag &= ~ECHO;
	ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &t));
	int out[2];
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	pid_t pid = SpawnBatch({"-j", GetParam(), "-", "-"}, slave, out[1]);
	ASSERT_GT(pid, 0);
	close(slave);
	close(out[1]);
	std::string typed = kNoTurn + "\n" + kNoTurn + "\x04";
	ASSERT_EQ((ssize_t)typed.size(), write(master, typed.data(), typed.size()));
	std::string got = ReadUpTo(out[0], kOneTwoThree.size());
	ASSERT_EQ(1, write(master, "\x04", 1));	/* at a line's start: the end of the first "-" */
	got += ReadUpTo(out[0], kOneTwoThree.size());
	bool answered = got == kOneTwoThree + kOneTwoThree;
	EXPECT_TRUE(answered) << "the first input's last answer waited for the second";
	if (!answered)
		kill(pid, SIGKILL);
	ASSERT_EQ(1, write(master, "\x04", 1));	/* the end of the second */
	EXPECT_EQ("", ReadUpTo(out[0], 1 << 20));
	close(out[0]);
	EXPECT_EQ(answered ? 0 : 128 + SIGKILL, Reap(pid));
	close(master);
}

INSTANTIATE_TEST_SUITE_P(Threads, NoAnswerWaits, testing::Values("1", "2", "4", "16"),
    [](const testing::TestParamInfo<const char *> &info) { return std::string("j") + info.param; });

/*
 * Descriptors left non-blocking by whoever made them: a read or write
 * that would wait says EAGAIN, and the program must wait and go on.  The
 * input comes in two parts, the second only once the first's answers are
 * in, so that the program finds its input empty; the output is not read
 * until the input is all written, or no more can be, so that it fills.
 */
TEST(NonBlocking, StandardInputAndOutputLoseNothing)
{
	/*
	 * Lines that differ, compared byte for byte: a short write taken up
	 * again from the wrong place would keep the length right.
	 */
	std::string first, rest, want;
	for (int i = 0; i < 100; i++)
		first += kNoTurn + "\n";
	want = std::string();
	for (int i = 0; i < 100; i++)
		want += kOneTwoThree;
	for (int i = 1; i <= 100000; i++) {
		rest += "0 0 0 " + std::to_string(i) + " 2 3 0 0 0\n";
		want += std::to_string(i) + ".00000000000000\t2.00000000000000\t3.00000000000000\n";
	}
	struct sigaction ignore = {}, saved;
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ignore, &saved);	/* a program that gave up reading is a failure, not the test's end */
	for (const char *threads : {"1", "4"}) {
		int in[2], out[2];
		ASSERT_EQ(0, pipe2(in, O_CLOEXEC | O_NONBLOCK));
		ASSERT_EQ(0, pipe2(out, O_CLOEXEC | O_NONBLOCK));
		pid_t pid = SpawnBatch({"-j", threads}, in[0], out[1]);
		ASSERT_GT(pid, 0);
		close(in[0]);
		close(out[1]);
		ASSERT_EQ((ssize_t)first.size(), write(in[1], first.data(), first.size()));
		std::string got = ReadUpTo(out[0], 100 * kOneTwoThree.size());
		ASSERT_EQ(100 * kOneTwoThree.size(), got.size()) << "-j " << threads;
		size_t fed = 0;
		bool draining = false;
		while (fed < rest.size()) {
			struct pollfd p[2] = {{in[1], POLLOUT, 0}, {draining ? out[0] : -1, POLLIN, 0}};
			if (poll(p, 2, 200) == 0)
				draining = true;	/* the program waits for its output to be read */
			if (p[0].revents != 0) {
				ssize_t n = write(in[1], rest.data() + fed, rest.size() - fed);
				if (n < 0 && errno != EAGAIN)
					break;
				if (n > 0)
					fed += n;
			}
			if (p[1].revents != 0) {
				char buf[65536];
				ssize_t n = read(out[0], buf, sizeof buf);
				if (n > 0)
					got.append(buf, n);
			}
		}
		EXPECT_EQ(rest.size(), fed) << "-j " << threads << ": the program stopped reading";
		close(in[1]);
		int flags = fcntl(out[0], F_GETFL);
		fcntl(out[0], F_SETFL, flags & ~O_NONBLOCK);
		got += ReadUpTo(out[0], 1 << 30);
		close(out[0]);
		EXPECT_EQ(want.size(), got.size()) << "-j " << threads;
		EXPECT_TRUE(want == got) << "-j " << threads << ": other bytes";
		EXPECT_EQ(0, Reap(pid)) << "-j " << threads;
	}
	sigaction(SIGPIPE, &saved, nullptr);
}

/* Full disk with many blocks in flight: one message, all threads stopped. */
TEST(WriteError, ThreadsStopCleanly)
{
	std::string points;
	for (int i = 0; i < 200000; i++)
		points += kNoTurn + "\n";
	std::string f = Scratch("full", points);
	for (const char *threads : {"6", "64"}) {
		Outcome r = RunBatch({"-j", threads, f}, "", "/dev/full");
		EXPECT_EQ(1, r.status);
		EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", r.err);
	}
}

/* A write error while the reader waits for a named pipe's writer. */
TEST(WriteError, StopsAWaitForANamedPipe)
{
	std::string f = Scratch("one", kNoTurn + "\n"), fifo = Scratch("fifo", "");
	ASSERT_EQ(0, unlink(fifo.c_str()));
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	for (const char *threads : {"1", "4"}) {
		/* The timeout only ends a program that would wait for ever. */
		Outcome r = RunScript("timeout 60 " + BatchWords() + " -j " + std::string(threads) + " '" + f + "' '" + fifo + "' >/dev/full");
		EXPECT_EQ(1, r.status) << "-j " << threads;
		EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", r.err);
	}
	unlink(fifo.c_str());
}

/*
 * Under a limit of address space, threads that cannot be started leave
 * the ones that could, or this one alone: the same bytes, a note only
 * when -j asked for them.  Memory that runs out for a long line: a
 * message and status 2, every line before it whole, none half written.
 */
TEST(Limits, ThreadsThatCannotStart)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own memory would meet the limit first");
	std::string points;
	for (int i = 0; i < 20000; i++)
		points += (i % 7 ? kNoTurn : kTiltOne) + "\n";
	std::string f = Scratch("limits", points);
	Outcome one = RunBatch({"-j", "1", f});
	ASSERT_EQ(0, one.status);
	Outcome asked = RunScript("ulimit -v 60000; B -j 1024 '" + f + "'");
	EXPECT_TRUE(one.out == asked.out);
	EXPECT_EQ(0, asked.status) << asked.err;
	EXPECT_NE(std::string::npos, asked.err.find("-j 1024: ")) << asked.err;
	EXPECT_NE(std::string::npos, asked.err.find("threads could be started")) << asked.err;
	Outcome unasked = RunScript("ulimit -v 60000; B '" + f + "'");
	EXPECT_TRUE(one.out == unasked.out);
	EXPECT_EQ(0, unasked.status) << unasked.err;
	EXPECT_EQ("", unasked.err);
}

TEST(Limits, MemoryThatRunsOut)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own memory would meet the limit first");
	std::string f = Scratch("huge", kNoTurn + "\n0 0 0 " + std::string(80000000, '1') + " 2 3 0 0 0\n" + kNoTurn + "\n");
	for (const char *threads : {"1", "4"}) {
		Outcome r = RunScript("ulimit -v 80000; B -j " + std::string(threads) + " '" + f + "'");
		EXPECT_EQ(kOneTwoThree, r.out) << "-j " << threads;
		EXPECT_EQ(2, r.status);
		EXPECT_NE(std::string::npos, r.err.find("ck_formula_batch: out of memory\n")) << r.err;
	}
	unlink(f.c_str());
}

/*
 * Peak resident size, whatever the input and the threads: under 64 MiB,
 * read from /proc while the program waits on standard input after the
 * whole input is answered (the rusage of a child that posix_spawn started
 * counts the parent's size before the exec).  Empty lines write 22 bytes
 * for one; lines of 1e308 write 32 for one.  The input comes from a file
 * (read as fast as the disk gives it) or through a pipe.
 */
struct MemoryRow {
	std::string name, line;
	int lines;
	const char *threads;
	bool file;
};

void
PrintTo(const MemoryRow &row, std::ostream *os)
{
	*os << row.name;
}

class Memory : public testing::TestWithParam<MemoryRow> {};

TEST_P(Memory, PeakResidentBounded)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's sizes are its own");
	const MemoryRow &row = GetParam();
	std::string line_out = RunCommand(Split(row.line, ' ')).out;
	if (row.line.empty())
		line_out = "give me 9 args not 0!\n";
	std::string input;
	for (int i = 0; i < row.lines; i++)
		input += row.line + "\n";
	size_t want = line_out.size() * row.lines;
	std::vector<std::string> args = {"-j", row.threads};
	if (row.file)
		args.push_back(Scratch("memory", input));
	args.push_back("-");
	int in[2], out[2], null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
	ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
	pid_t pid = SpawnBatch(args, in[0], out[1], null);
	ASSERT_GT(pid, 0);
	close(in[0]);
	close(out[1]);
	close(null);
	size_t fed = row.file ? input.size() : 0, got = 0;
	fcntl(in[1], F_SETFL, O_NONBLOCK);
	while (got < want) {
		struct pollfd p[2] = {{out[0], POLLIN, 0}, {fed < input.size() ? in[1] : -1, POLLOUT, 0}};
		ASSERT_GT(poll(p, 2, 30000), 0);
		if (p[0].revents != 0) {
			char buf[65536];
			ssize_t n = read(out[0], buf, sizeof buf);
			ASSERT_GT(n, 0);
			got += n;
		}
		if (p[1].revents != 0) {
			ssize_t n = write(in[1], input.data() + fed, input.size() - fed);
			if (n > 0)
				fed += n;
		}
	}
	long peak_kib = -1;
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	for (std::string line; std::getline(status, line);)
		if (line.rfind("VmHWM:", 0) == 0)
			peak_kib = std::atol(line.c_str() + 6);
	close(in[1]);
	close(out[0]);
	EXPECT_EQ(row.line.empty() ? 1 : 0, Reap(pid));
	ASSERT_GT(peak_kib, 0) << "no VmHWM in /proc";
	EXPECT_LT(peak_kib, 64 * 1024) << "KiB resident at the most";
}

const char kFar[] = "0 0 0 1e308 1e308 1e308 0 0 0";

const MemoryRow kMemoryRows[] = {
	{"EmptyLinesFileJ1", "", 1000000, "1", true},
	{"EmptyLinesFileJ16", "", 4000000, "16", true},
	{"EmptyLinesFileJ1024", "", 4000000, "1024", true},
	{"EmptyLinesPipeJ16", "", 4000000, "16", false},
	{"EmptyLinesPipeJ1024", "", 4000000, "1024", false},
	{"FarPointsFileJ1", kFar, 10000, "1", true},
	{"FarPointsFileJ16", kFar, 80000, "16", true},
	{"FarPointsFileJ1024", kFar, 80000, "1024", true},
	{"FarPointsPipeJ1", kFar, 10000, "1", false},
	{"FarPointsPipeJ1024", kFar, 80000, "1024", false},
};

INSTANTIATE_TEST_SUITE_P(Inputs, Memory, testing::ValuesIn(kMemoryRows),
    [](const testing::TestParamInfo<MemoryRow> &info) { return info.param.name; });

/*
 * A child given a deadline: its exit status, or -1 after SIGKILL once
 * seconds have passed (a wait that would never end is a failure, fast).
 */
int
ReapWithin(pid_t pid, int seconds)
{
	for (int tick = 0; tick < seconds * 100; tick++) {
		int ws;
		pid_t r = waitpid(pid, &ws, WNOHANG);
		if (r == pid)
			return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
		if (r < 0)
			return -1;
		usleep(10000);
	}
	kill(pid, SIGKILL);
	Reap(pid);
	ADD_FAILURE() << "still running after " << seconds << " s";
	return -1;
}

/* How a child's standard descriptors are set up, for Launch. */
struct Launch {
	std::vector<std::string> args;	/* after the program's name */
	std::string input;		/* on a pipe as standard input */
	bool stdin_closed = false;
	bool stdin_write_end = false;	/* standard input the writing end of standard output's pipe */
	int stdin_fd = -1;		/* or this descriptor, which the caller keeps */
	bool stdout_closed = false;
	const char *stdout_path = nullptr;
	bool block_usr1 = false;	/* SIGUSR1 blocked in the mask it starts with */
	std::vector<std::string> command;	/* the program: the batch command if empty */
};

/*
 * Run as l says, its standard output and error read, under a deadline:
 * status -1 when the deadline ended it.
 */
Outcome
RunWithin(const Launch &l, int seconds)
{
	std::vector<std::string> words = l.command;
	if (words.empty())
		words.assign(kBatchCommand, kBatchCommand + sizeof kBatchCommand / sizeof *kBatchCommand - 1);
	words.insert(words.end(), l.args.begin(), l.args.end());
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	Outcome r{"", "", -1};
	int in[2], out[2], err[2];
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe";
		return r;
	}
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	if (l.stdin_closed)
		posix_spawn_file_actions_addclose(&fa, 0);
	else if (l.stdin_write_end)
		posix_spawn_file_actions_adddup2(&fa, out[1], 0);
	else
		posix_spawn_file_actions_adddup2(&fa, l.stdin_fd >= 0 ? l.stdin_fd : in[0], 0);
	if (l.stdout_closed)
		posix_spawn_file_actions_addclose(&fa, 1);
	else if (l.stdout_path != nullptr)
		posix_spawn_file_actions_addopen(&fa, 1, l.stdout_path, O_WRONLY, 0);
	else
		posix_spawn_file_actions_adddup2(&fa, out[1], 1);
	posix_spawn_file_actions_adddup2(&fa, err[1], 2);
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t mask;
	sigemptyset(&mask);
	if (l.block_usr1)
		sigaddset(&mask, SIGUSR1);
	posix_spawnattr_setsigmask(&attr, &mask);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
	pid_t pid;
	int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&fa);
	posix_spawnattr_destroy(&attr);
	close(in[0]);
	close(out[1]);
	close(err[1]);
	if (rc != 0) {
		ADD_FAILURE() << "cannot run " << argv[0];
		for (int fd : {in[1], out[0], err[0]})
			close(fd);
		return r;
	}
	/* Small inputs only: they fit in the pipe.  No reader is no failure: that is the row's. */
	struct sigaction ignore = {}, saved;
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ignore, &saved);
	if (!l.input.empty() && write(in[1], l.input.data(), l.input.size()) != (ssize_t)l.input.size() &&
	    errno != EPIPE)
		ADD_FAILURE() << "input too large for the pipe";
	sigaction(SIGPIPE, &saved, nullptr);
	close(in[1]);
	std::string *sink[2] = {&r.out, &r.err};
	struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	for (int open = 2, waited = 0; open > 0 && waited < seconds * 10;) {
		if (poll(fds, 2, 100) == 0) {
			waited++;
			continue;
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buf[65536];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0) {
				sink[i]->append(buf, n);
			} else {
				close(fds[i].fd);
				fds[i].fd = -1;
				open--;
			}
		}
	}
	r.status = ReapWithin(pid, 1);
	for (struct pollfd &p : fds)
		if (p.fd >= 0)
			close(p.fd);
	return r;
}

/*
 * The standard descriptors as daemons, cron and shells leave them: closed
 * standard input, output or both, and standard input the writing end of a
 * pipe (0>&1), with standard input, a FILE and standard input, and a FILE
 * alone, each at -j 1 and -j 2 with the same status and messages.  A read
 * that cannot be done is a read error (status 2), a line that cannot be
 * written a write error (status 1) that stops the rest; no descriptor the
 * program opens takes the place of a closed one.
 */
struct DescriptorRow {
	std::string name;
	bool stdin_closed, stdout_closed, stdin_write_end;
	std::vector<std::string> files;	/* "f" is a file of one line */
	std::string out;
	int status;
	std::string err;
};

void
PrintTo(const DescriptorRow &row, std::ostream *os)
{
	*os << row.name;
}

const char kBadStdin[] = "ck_formula_batch: (standard input): Bad file descriptor\n";
const char kBadStdout[] = "ck_formula_batch: write error: Bad file descriptor\n";

const DescriptorRow kDescriptorRows[] = {
	{"StdinClosedDash", true, false, false, {"-"}, "", 2, kBadStdin},
	{"StdinClosedFileDash", true, false, false, {"f", "-"}, kOneTwoThree, 2, kBadStdin},
	{"StdinClosedFile", true, false, false, {"f"}, kOneTwoThree, 0, ""},
	{"StdoutClosedDash", false, true, false, {"-"}, "", 1, kBadStdout},
	{"StdoutClosedFileDash", false, true, false, {"f", "-"}, "", 1, kBadStdout},
	{"StdoutClosedFile", false, true, false, {"f"}, "", 1, kBadStdout},
	{"BothClosedDash", true, true, false, {"-"}, "", 2, kBadStdin},
	{"BothClosedFileDash", true, true, false, {"f", "-"}, "", 1, kBadStdout},
	{"BothClosedFile", true, true, false, {"f"}, "", 1, kBadStdout},
	{"StdinWriteEndDash", false, false, true, {"-"}, "", 2, kBadStdin},
	{"StdinWriteEndFileDash", false, false, true, {"f", "-"}, kOneTwoThree, 2, kBadStdin},
	{"StdinWriteEndFile", false, false, true, {"f"}, kOneTwoThree, 0, ""},
};

class Descriptors : public testing::TestWithParam<std::tuple<DescriptorRow, const char *>> {};

TEST_P(Descriptors, SameStatusAndMessageAtEveryJ)
{
	const DescriptorRow &row = std::get<0>(GetParam());
	if (UnderWrapperOrSanitizer() && (row.stdin_closed || row.stdout_closed))
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's runtime opens descriptors of its own, on the closed ones");
	Launch l;
	l.args = {"-j", std::get<1>(GetParam())};
	std::string f = Scratch("f", kNoTurn + "\n");
	for (const std::string &name : row.files)
		l.args.push_back(name == "f" ? f : name);
	l.input = kNoTurn + "\n";
	l.stdin_closed = row.stdin_closed;
	l.stdout_closed = row.stdout_closed;
	l.stdin_write_end = row.stdin_write_end;
	Outcome r = RunWithin(l, 20);
	EXPECT_EQ(row.out, r.out);
	EXPECT_EQ(row.status, r.status);
	EXPECT_EQ(row.err, r.err);
}

INSTANTIATE_TEST_SUITE_P(States, Descriptors,
    testing::Combine(testing::ValuesIn(kDescriptorRows), testing::Values("1", "2")),
    [](const testing::TestParamInfo<std::tuple<DescriptorRow, const char *>> &info) {
	    return std::get<0>(info.param).name + "J" + std::get<1>(info.param);
    });

/*
 * A write error (or its absence) decides alike at every -j: it stops the
 * reading, so a FILE after it is not opened, and nothing is said of it.
 */
TEST(Status, WriteErrorStopsTheReadingAtEveryJ)
{
	std::string one = Scratch("one", kNoTurn + "\n");
	for (const char *threads : {"1", "2", "8"}) {
		Launch l;
		l.args = {"-j", threads, one, "/nonexistent/points"};
		l.stdout_path = "/dev/full";
		Outcome r = RunWithin(l, 20);
		EXPECT_EQ(1, r.status) << "-j " << threads;
		EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", r.err) << "-j " << threads;
	}
}

/*
 * After a write error the summary counts the lines whose answers were
 * written, whatever -j and however a block's output was cut into parts:
 * the file cut off by a size limit (SIGXFSZ ignored) says which.  The
 * second input's lines write forty times more midway, so that blocks
 * turned by the threads drain their output in parts.
 */
TEST(Status, SummaryAfterAWriteErrorCountsTheLinesWritten)
{
	std::string uniform, jump;
	for (int i = 0; i < 20000; i++)
		uniform += "1 2\n" + kNoTurn + "\n";
	for (int i = 0; i < 30000; i++)
		jump += i % 7 == 3 ? "1 2\n" : kNoTurn + "\n";
	for (int i = 0; i < 20000; i++)
		jump += i % 5 == 1 ? "1 2 3\n" : "0 0 0 1e300 -1e300 1e300 0 0 0\n";
	struct {
		std::string name, input, blocks;
	} inputs[] = {{"uniform", uniform, "200"}, {"jump", jump, "16000"}};
	for (const auto &in : inputs) {
		std::string path = Scratch(in.name, in.input), cut = Scratch(in.name + "-cut", "");
		for (const char *threads : {"1", "2", "4", "16"}) {
			Launch l;
			l.command = {"/bin/sh", "-c", "ulimit -f " + in.blocks + "; trap '' XFSZ; exec \"$@\" >\"$0\"", cut};
			l.command.insert(l.command.end(), kBatchCommand,
			    kBatchCommand + sizeof kBatchCommand / sizeof *kBatchCommand - 1);
			l.args = {"-j", threads, path};
			Outcome r = RunWithin(l, 60);
			std::ifstream f(cut, std::ios::binary);
			std::string written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
			ASSERT_EQ((size_t)std::stoul(in.blocks) * 512, written.size()) << in.name << " -j " << threads;
			uint64_t lines = 0, bad = 0, first = 0;
			for (size_t at = 0, nl; (nl = written.find('\n', at)) != std::string::npos; at = nl + 1) {
				lines++;
				if (written.compare(at, 8, "give me ") == 0 && bad++ == 0)
					first = lines;
			}
			std::string want = "ck_formula_batch: write error: File too large\n"
			    "ck_formula_batch: " + std::to_string(bad) + " lines without 9 fields, the first " +
			    path + ":" + std::to_string(first) + " (2 fields)\n";
			EXPECT_EQ(1, r.status) << in.name << " -j " << threads;
			EXPECT_EQ(want, r.err) << in.name << " -j " << threads;
		}
	}
}

/* /dev/null is both standard input and output: a device, not a file read into itself. */
TEST(Files, NullDeviceInAndOut)
{
	for (const char *threads : {"1", "2"}) {
		Outcome r = RunScript("B -j " + std::string(threads) + " </dev/null >/dev/null");
		EXPECT_EQ(0, r.status) << "-j " << threads;
		EXPECT_EQ("", r.err);
	}
}

/* --help and --version that cannot be written: a write error, said. */
TEST(Options, HelpAndVersionWriteErrors)
{
	for (const char *option : {"--help", "--version"}) {
		Outcome full = RunBatch({option}, "", "/dev/full");
		EXPECT_EQ(1, full.status) << option;
		EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", full.err) << option;
		Outcome closed = RunBatch({option}, "", "");
		EXPECT_EQ(1, closed.status) << option;
		EXPECT_EQ("ck_formula_batch: write error: Bad file descriptor\n", closed.err) << option;
	}
}

/*
 * A write error ends the run promptly whatever the reader waits in: a
 * read of a pipe whose writer stays and says nothing, a poll of such a
 * pipe left non-blocking with no descriptor to spare (ulimit -n 4), an
 * open of a named pipe with SIGUSR1 blocked in the mask the program was
 * started with (as some supervisors start theirs).
 */
struct StopRow {
	std::string name;
	const char *threads;
	bool nonblocking, few_descriptors, fifo, block_usr1;
};

void
PrintTo(const StopRow &row, std::ostream *os)
{
	*os << row.name;
}

class StopsPromptly : public testing::TestWithParam<StopRow> {};

TEST_P(StopsPromptly, AfterAWriteError)
{
	const StopRow &row = GetParam();
	if (row.few_descriptors && UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's runtime needs descriptors beyond the limit");
	if (row.few_descriptors && !kStaticPrograms)
		GTEST_SKIP() << Noted("the dynamic loader needs descriptors beyond the limit");
	if (kBatchCommand[1] != nullptr)
		GTEST_SKIP() << Noted("a wrapper or emulator handles the signals and the mask itself");
	std::string one = Scratch("one", kNoTurn + "\n"), fifo = Scratch("fifo", "");
	ASSERT_EQ(0, unlink(fifo.c_str()));
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	int in[2];
	ASSERT_EQ(0, pipe2(in, O_CLOEXEC | (row.nonblocking ? O_NONBLOCK : 0)));
	std::string line = kNoTurn + "\n";
	ASSERT_EQ((ssize_t)line.size(), write(in[1], line.data(), line.size()));
	Launch l;
	l.stdin_fd = in[0];
	l.stdout_path = "/dev/full";
	l.block_usr1 = row.block_usr1;
	std::vector<std::string> args = {"-j", row.threads};
	if (row.fifo)
		args.insert(args.end(), {one, fifo});
	if (row.few_descriptors) {
		l.command = {"bash", "-c", "ulimit -n 4 && exec " + BatchWords() + " \"$@\"", "bash"};
		l.args = args;
	} else {
		l.args = args;
	}
	Outcome r = RunWithin(l, 20);
	close(in[0]);
	close(in[1]);
	unlink(fifo.c_str());
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("ck_formula_batch: write error: No space left on device\n", r.err);
}

const StopRow kStopRows[] = {
	{"ReadOfAnOpenPipeJ2", "2", false, false, false, false},
	{"ReadOfAnOpenPipeJ8", "8", false, false, false, false},
	{"PollWithFewDescriptorsJ4", "4", true, true, false, false},
	{"PollWithFewDescriptorsJ1", "1", true, true, false, false},
	{"NamedPipeSignalBlockedJ1", "1", false, false, true, true},
	{"NamedPipeSignalBlockedJ4", "4", false, false, true, true},
	{"ReadSignalBlockedJ2", "2", false, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Waits, StopsPromptly, testing::ValuesIn(kStopRows),
    [](const testing::TestParamInfo<StopRow> &info) { return info.param.name; });

/* Bytes fd holds unread (a pipe's or a socket's), polled until none: the program has read them. */
bool
ReadByTheProgram(int fd)
{
	for (int tick = 0; tick < 2000; tick++) {
		int n = -1;
		if (ioctl(fd, FIONREAD, &n) != 0)
			return false;
		if (n == 0)
			return true;
		usleep(5000);
	}
	return false;
}

/*
 * Standard input a TCP connection whose peer sends a line, waits for its
 * answer, sends part of another and resets the connection: the whole
 * line is answered, the cut one is not (it is no line a newline or the
 * end of the input ended), and the error is named, status 2.
 */
TEST(ReadError, CutLineIsNotTurned)
{
	for (const char *threads : {"1", "2"}) {
		SCOPED_TRACE(std::string("-j ") + threads);
		int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		ASSERT_GE(listener, 0);
		struct sockaddr_in a = {};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof a;
		ASSERT_EQ(0, bind(listener, (struct sockaddr *)&a, sizeof a));
		ASSERT_EQ(0, listen(listener, 1));
		ASSERT_EQ(0, getsockname(listener, (struct sockaddr *)&a, &len));
		int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		ASSERT_EQ(0, connect(peer, (struct sockaddr *)&a, sizeof a));
		int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
		ASSERT_GE(conn, 0);
		close(listener);
		int out[2], err[2];
		ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
		ASSERT_EQ(0, pipe2(err, O_CLOEXEC));
		pid_t pid = SpawnBatch({"-j", threads}, conn, out[1], err[1]);
		ASSERT_GT(pid, 0);
		close(out[1]);
		close(err[1]);
		std::string whole = kNoTurn + "\n", cut = "0 0 0 1 0 0 1 0 3";
		ASSERT_EQ((ssize_t)whole.size(), write(peer, whole.data(), whole.size()));
		EXPECT_EQ(kOneTwoThree, ReadUpTo(out[0], kOneTwoThree.size()));
		ASSERT_EQ((ssize_t)cut.size(), write(peer, cut.data(), cut.size()));
		EXPECT_TRUE(ReadByTheProgram(conn)) << "the program did not read the cut line";
		struct linger reset = {1, 0};
		ASSERT_EQ(0, setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset));
		close(peer);	/* with a linger of 0: a reset */
		close(conn);
		EXPECT_EQ("", ReadUpTo(out[0], 1 << 20));
		EXPECT_EQ("ck_formula_batch: (standard input): Connection reset by peer\n", ReadUpTo(err[0], 1 << 20));
		close(out[0]);
		close(err[0]);
		EXPECT_EQ(2, ReapWithin(pid, 20));
	}
}

/*
 * A co-process that writes its byte-order mark in pieces (EF, then BB BF
 * and an empty line; or EF BB, then BF and "5") gets the answer at once,
 * not at the end of its input: the line after the mark is shorter than
 * the mark's bytes that came first, which were looked through for a "\n".
 */
TEST(CoProcess, ByteOrderMarkInPieces)
{
	const std::string pieces[][3] = {{"\xef", "\xbb\xbf\n", "give me 9 args not 0!\n"},
	    {"\xef\xbb", "\xbf" "5\n", "give me 9 args not 1!\n"}};
	for (const char *threads : {"1", "2"}) {
		for (const auto &piece : pieces) {
			SCOPED_TRACE(std::string("-j ") + threads + ", first piece of " + std::to_string(piece[0].size()));
			int in[2], out[2], null = open("/dev/null", O_WRONLY | O_CLOEXEC);
			ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
			ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
			pid_t pid = SpawnBatch({"-j", threads}, in[0], out[1], null);
			ASSERT_GT(pid, 0);
			close(out[1]);
			close(null);
			ASSERT_EQ((ssize_t)piece[0].size(), write(in[1], piece[0].data(), piece[0].size()));
			EXPECT_TRUE(ReadByTheProgram(in[0]));
			ASSERT_EQ((ssize_t)piece[1].size(), write(in[1], piece[1].data(), piece[1].size()));
			EXPECT_EQ(piece[2], ReadUpTo(out[0], piece[2].size())) << "the answer waited for the input's end";
			close(in[0]);
			close(in[1]);
			EXPECT_EQ("", ReadUpTo(out[0], 1 << 20));
			close(out[0]);
			EXPECT_EQ(1, ReapWithin(pid, 20));
		}
	}
}

/*
 * Fewer threads than -j asks for (a limit on processes, for a user of no
 * other process): those that started go on, and the note says how many;
 * the reader's thread is started first, so that it is not the one left out.
 */
TEST(Limits, ThreadsShortKeepThoseStarted)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own threads would count against the limit");
	if (getuid() != 0)
		GTEST_SKIP() << Noted("the limit on processes counts all of this user's; run as root, the test takes a user of none");
	std::string points;
	for (int i = 0; i < 20000; i++)
		points += (i % 7 ? kNoTurn : kTiltOne) + "\n";
	std::string f = Scratch("short", points);
	chmod(f.c_str(), 0644);
	Outcome one = RunBatch({"-j", "1", f});
	ASSERT_EQ(0, one.status);
	/* The program, its reader and four workers. */
	Outcome r = RunProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "bash", "-c",
	    "ulimit -u 6 && exec " + BatchWords() + " -j 16 '" + f + "'"}, {});
	EXPECT_TRUE(one.out == r.out);
	EXPECT_EQ(0, r.status);
	int started = -1;
	EXPECT_EQ(1, sscanf(r.err.c_str(), "ck_formula_batch: -j 16: %d threads could be started", &started)) << r.err;
	EXPECT_GE(started, 1) << r.err;
	EXPECT_LT(started, 16) << r.err;
	EXPECT_NE(std::string::npos, r.err.find("going on with those")) << r.err;
}

/*
 * Memory that runs out is told at every limit: under each of a range of
 * limits (MALLOC_ARENA_MAX=1 keeps the threads' own arenas from taking
 * the room), either every line is written or the ones before the long
 * line are, with the message and status 2; never a line left out quietly.
 * The long line's 11.2 MB fill its block's buffer almost to its last
 * growth, so that at some limit the reader holds it and the copy that
 * strtod reads, made while it is turned, is what fails.
 */
TEST(Limits, MemoryThatRunsOutInATurnIsTold)
{
	if (UnderWrapperOrSanitizer())
		GTEST_SKIP() << Noted("a wrapper's or sanitizer's own memory would meet the limit first");
	std::string f = Scratch("long", kNoTurn + "\n0 0 0 " + std::string(11200000, '1') + " 2 3 0 0 0\n" + kNoTurn + "\n");
	int told = 0, whole = 0;
	for (const char *threads : {"1", "2"}) {
		for (int kib = 16000; kib <= 64000; kib += 1500) {
			Outcome r = RunScript("export MALLOC_ARENA_MAX=1; ulimit -v " + std::to_string(kib) + " && B -j " +
			    threads + " '" + f + "'");
			SCOPED_TRACE(std::string("-j ") + threads + ", ulimit -v " + std::to_string(kib));
			/* Threads that the limit leaves out are told first, and are no failure. */
			if (r.err.find("threads could be started, going on with") != std::string::npos)
				r.err.erase(0, r.err.find('\n') + 1);
			if (r.status == 0) {
				whole++;
				EXPECT_EQ(3u, (size_t)std::count(r.out.begin(), r.out.end(), '\n'));
				EXPECT_EQ("", r.err);
			} else {
				told++;
				EXPECT_EQ(2, r.status);
				EXPECT_EQ(kOneTwoThree, r.out);
				EXPECT_EQ("ck_formula_batch: out of memory\n", r.err);
			}
		}
	}
	EXPECT_GT(told, 0) << "no limit was low enough";
	EXPECT_GT(whole, 0) << "no limit was high enough";
	unlink(f.c_str());
}

/* One line larger than the whole budget goes through alone, with threads. */
TEST(Limits, LineLargerThanTheBudget)
{
	std::string f = Scratch("huge", "0 0 0 0." + std::string(40u << 20, '7') + " 2 3 0 0 0\n" + kNoTurn + "\n");
	for (const char *threads : {"2", "4"}) {
		Launch l;
		l.args = {"-j", threads, f};
		Outcome r = RunWithin(l, 30);
		EXPECT_EQ("0.77777777777778\t2.00000000000000\t3.00000000000000\n" + kOneTwoThree, r.out) << "-j " << threads;
		EXPECT_EQ(0, r.status);
		EXPECT_EQ("", r.err);
	}
	unlink(f.c_str());
}

} // namespace
