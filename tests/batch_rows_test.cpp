/*
 * ck_formula_batch end to end, its options and rows: the table of inputs
 * and what each gives (the manual page's and the README's examples among
 * them), the options, the files named and the order they are read in,
 * and lines of every kind against one ck_formula call per line.  Whatever
 * the line, its output must be the bytes of one ck_formula call.
 *
 * Some faults give no wrong bytes but a program that never ends: a "\r"
 * not taken for a blank (CrlfAndEveryBlank), or the check for an output
 * buffer's room halved (a block then turns no line in the room it has,
 * and asks again for ever).  The deadline on every run (kRunSeconds,
 * runner.h) is what catches them: the rows fail in seconds, not the
 * whole suite at ctest's deadline.
 */
#include "batch_block.h"
#include "batch_harness.h"
#include "entry.h"
#include "manpage.h"

namespace {

using namespace ck_formula_test;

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

/*
 * The bounds on memory that the manual page and the README state are the
 * program's own (kBudget, kResidentMost, which the memory tests hold it
 * to): a change to either must show in both.
 */
TEST(Documents, StateTheMemoryBounds)
{
	auto text = [](const char *path) {
		std::ifstream f(path);
		std::string all, line;
		while (std::getline(f, line))
			all += line + " ";
		return all;
	};
	std::string page = text(kBatchManPage), readme = text(kReadme);
	std::string budget = "budget of " + std::to_string(kBudget >> 20) + " MiB";
	std::string most = "under " + std::to_string(kResidentMost >> 20) + " MiB";
	EXPECT_NE(std::string::npos, page.find(budget)) << budget;
	EXPECT_NE(std::string::npos, page.find(most)) << most;
	EXPECT_NE(std::string::npos, readme.find(most)) << most;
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
 * An empty argument vector, as a program started by execve with none
 * gets it: ck_formula counts -1 arguments, ck_formula_batch takes it for
 * no arguments and reads standard input.  Where the kernel gives such a
 * program one empty argument instead (Linux from 5.18 on), argc 0 cannot
 * be had from it, and the rows are skipped.
 */
struct EmptyArgvRow {
	std::string name;
	const char *const *command;	/* kCommand or kBatchCommand */
	std::string in, out;
	int status;
};

void
PrintTo(const EmptyArgvRow &row, std::ostream *os)
{
	*os << row.name;
}

class EmptyArgumentVector : public testing::TestWithParam<EmptyArgvRow> {};

TEST_P(EmptyArgumentVector, ExecutedWithNone)
{
	const EmptyArgvRow &row = GetParam();
	if (row.command[1] != nullptr)
		GTEST_SKIP() << Noted("a wrapper or emulator is the program that execve would start");
	Outcome probe = RunProgram({CK_FORMULA_EMPTY_ARGV, CK_FORMULA_EMPTY_ARGV}, {});
	ASSERT_EQ(0, probe.status) << probe.err;
	if (probe.out != "0\n")
		GTEST_SKIP() << Noted("this kernel starts a program given no arguments with one empty one (argc " +
		    probe.out.substr(0, probe.out.find('\n')) + ")");
	Outcome r = RunProgram({CK_FORMULA_EMPTY_ARGV, row.command[0]}, {}, row.in);
	EXPECT_EQ(row.out, r.out);
	EXPECT_EQ(row.status, r.status);
	EXPECT_EQ("", r.err);
}

INSTANTIATE_TEST_SUITE_P(Commands, EmptyArgumentVector, testing::Values(
    EmptyArgvRow{"CkFormulaCountsMinusOne", kCommand, "", "give me 9 args not -1!\n", 1},
    EmptyArgvRow{"BatchReadsStandardInput", kBatchCommand, kNoTurn + "\n", kOneTwoThree, 0}),
    [](const testing::TestParamInfo<EmptyArgvRow> &info) { return info.param.name; });

/*
 * The same for ck_formula_batch called in-process, which argc 0 reaches
 * whatever the kernel (ck_formula's is command_test's): standard input a
 * file of one line.
 */
TEST(InProcess, BatchGivenAnEmptyArgumentVector)
{
	std::string f = Scratch("in", kNoTurn + "\n");
	int in = open(f.c_str(), O_RDONLY | O_CLOEXEC), saved = dup(0);
	ASSERT_GE(in, 0);
	ASSERT_GE(saved, 0);
	ASSERT_EQ(0, dup2(in, 0));
	close(in);
	char *argv[] = {nullptr};
	optind = 0;	/* getopt starts afresh */
	std::string out;
	int status = CallEntry(ck_formula_batch_main, 0, argv, out);
	dup2(saved, 0);
	close(saved);
	EXPECT_EQ(kOneTwoThree, out);
	EXPECT_EQ(0, status);
}

} // namespace
