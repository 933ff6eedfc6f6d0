/*
 * libck_formula against the golden table, in the default floating-point
 * environment and in the ones a caller may have set.
 *
 *	library_test golden TABLE
 *	library_test environment TABLE
 *
 * golden: every row's arguments give doubles whose "%.14f" are the row's
 * fields (a NaN's sign aside), through ck_formula_turn and, all rows in one
 * call, through ck_formula_turn_n; the same in place, the point written
 * over the arguments, and no point at all.  environment: under each environment of
 * a table of callers' ones (other rounding modes, flush-to-zero and
 * denormals-are-zero, exception flags raised, every exception trapping)
 * both give the same bits as in the default one, and leave the caller's
 * environment as it was, its flags too: none that the arithmetic raised
 * is left behind, none that the caller had is cleared.  A row
 * with a subnormal coordinate joins the table there: flushed, its sign
 * would be lost.
 */
#define _GNU_SOURCE	/* feenableexcept */
#include <fenv.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ck_formula.h"
#include "fpenv.h"

enum { kMaxRows = 1024 };

static double args[kMaxRows][9], got[kMaxRows][3], want_bits[kMaxRows][3];
static char want[kMaxRows][3][64];
static int rows, failures;

static void
Fail(const char *what, int row, const char *detail)
{
	if (row < 0)
		fprintf(stderr, "%s: %s\n", what, detail);
	else
		fprintf(stderr, "%s: row %d: %s\n", what, row + 1, detail);
	failures++;
}

/* Nine arguments and three fields, tab-separated, as strtod reads them. */
static void
ReadTable(const char *path)
{
	FILE *f = fopen(path, "r");
	char line[4096];
	if (f == NULL) {
		perror(path);
		exit(2);
	}
	while (fgets(line, sizeof line, f) != NULL && rows < kMaxRows) {
		char *field = strtok(line, "\t\n");
		for (int i = 0; i < 12 && field != NULL; i++, field = strtok(NULL, "\t\n")) {
			if (i < 9)
				args[rows][i] = strtod(field, NULL);
			else
				snprintf(want[rows][i - 9], sizeof want[0][0], "%s", field);
		}
		rows++;
	}
	fclose(f);
	if (rows < 300) {
		fprintf(stderr, "%s: %d rows, the table is incomplete\n", path, rows);
		exit(2);
	}
}

/* A NaN is printed with the sign it happens to carry. */
static const char *
SignBlind(const char *s)
{
	return s[0] == '-' && strcmp(s + 1, "nan") == 0 ? s + 1 : s;
}

static void
Golden(void)
{
	for (int r = 0; r < rows; r++) {
		ck_formula_turn(args[r], got[r]);
		for (int k = 0; k < 3; k++) {
			char field[64];
			snprintf(field, sizeof field, "%.14f", got[r][k]);
			if (strcmp(SignBlind(field), SignBlind(want[r][k])) != 0) {
				char detail[200];
				snprintf(detail, sizeof detail, "field %d is %.63s, not %.63s", k + 1, field, want[r][k]);
				Fail("ck_formula_turn", r, detail);
			}
		}
	}
	memcpy(want_bits, got, sizeof got);
	memset(got, 0, sizeof got);
	ck_formula_turn_n(rows, &args[0][0], &got[0][0]);
	for (int r = 0; r < rows; r++)
		if (memcmp(got[r], want_bits[r], sizeof got[r]) != 0)
			Fail("ck_formula_turn_n", r, "differs from ck_formula_turn");
}

/*
 * Results written over the arguments: point over arg's first three and
 * over its last three (rate, start, end, read after the angles), and the
 * n points over the rows, packed at their start.  No points, and no
 * arrays either, is a call that does nothing.
 */
static void
InPlace(void)
{
	static double all[kMaxRows * 9];
	for (int r = 0; r < rows; r++) {
		double a[9];
		for (int at = 0; at <= 6; at += 6) {
			memcpy(a, args[r], sizeof a);
			ck_formula_turn(a, a + at);
			if (memcmp(a + at, want_bits[r], sizeof want_bits[r]) != 0)
				Fail(at == 0 ? "ck_formula_turn(arg, arg)" : "ck_formula_turn(arg, arg + 6)", r,
					"differs from ck_formula_turn into another array");
		}
	}
	memcpy(all, args, 9 * sizeof all[0] * rows);
	ck_formula_turn_n(rows, all, all);
	for (int r = 0; r < rows; r++)
		if (memcmp(all + 3 * r, want_bits[r], sizeof want_bits[r]) != 0)
			Fail("ck_formula_turn_n(n, args, args)", r, "differs from ck_formula_turn");
	ck_formula_turn_n(0, NULL, NULL);
}

/*
 * The header's version is the build's, as a string and as a number that
 * the preprocessor compares; the library is the build it says it is.
 */
#if !(CK_FORMULA_VERSION_NUM >= 0x010000)
#error "CK_FORMULA_VERSION_NUM is no number for #if, or below 1.0.0"
#endif
static void
Version(void)
{
	char num[32];
	snprintf(num, sizeof num, "%d.%d.%d", CK_FORMULA_VERSION_NUM >> 16,
		CK_FORMULA_VERSION_NUM >> 8 & 0xff, CK_FORMULA_VERSION_NUM & 0xff);
	const char *const versions[][2] = {
		{"ck_formula_version()", ck_formula_version()},
		{"CK_FORMULA_VERSION", CK_FORMULA_VERSION},
		{"CK_FORMULA_VERSION_NUM", num},
	};
	for (size_t i = 0; i < sizeof versions / sizeof versions[0]; i++)
		if (strcmp(versions[i][1], CK_FORMULA_PROJECT_VERSION) != 0) {
			fprintf(stderr, "%s is %s, not the build's %s\n", versions[i][0], versions[i][1],
				CK_FORMULA_PROJECT_VERSION);
			failures++;
		}
	if (ck_formula_correctly_rounded() != CK_FORMULA_BUILT_CORRECTLY_ROUNDED) {
		fprintf(stderr, "ck_formula_correctly_rounded() is %d in a build with the option %s\n",
			ck_formula_correctly_rounded(), CK_FORMULA_BUILT_CORRECTLY_ROUNDED ? "on" : "off");
		failures++;
	}
}

/* What a caller may have set, and what it must find again. */
struct Caller {
	const char *name;
	int round;
	unsigned long flush;	/* bits set in the control register */
	int raised;		/* exception flags raised beforehand */
	int traps;		/* exceptions that trap */
};

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
#define FLUSH 0x8040ul			/* MXCSR FTZ and DAZ */
#elif defined(__aarch64__)
#define FLUSH (1ul << 24)		/* FPCR FZ */
#else
#define FLUSH 0ul
#endif

static const struct Caller callers[] = {
	{"upward", FE_UPWARD, 0, 0, 0},
	{"downward", FE_DOWNWARD, 0, 0, 0},
	{"toward zero", FE_TOWARDZERO, 0, 0, 0},
	{"flush to zero", FE_TONEAREST, FLUSH, 0, 0},
	{"upward, flush to zero", FE_UPWARD, FLUSH, FE_DIVBYZERO, 0},
	{"nearest, flags raised", FE_TONEAREST, 0, FE_DIVBYZERO | FE_INVALID, 0},
	{"every exception trapping", FE_TONEAREST, 0, 0, FE_ALL_EXCEPT},
};

struct State {
	int round, flags, traps;
	unsigned long csr;
};

static struct State
Now(void)
{
	struct State s = {fegetround(), fetestexcept(FE_ALL_EXCEPT), 0, 0};
#ifdef __GLIBC__
	s.traps = fegetexcept();
#endif
#ifdef CK_FORMULA_CSR
	s.csr = GetCsr();
#endif
	return s;
}

static int
Same(const struct State *a, const struct State *b)
{
	return a->round == b->round && a->flags == b->flags && a->traps == b->traps && a->csr == b->csr;
}

static void
Environment(void)
{
	/* A negative subnormal x on the axis: x' is x itself, sign and all. */
	double tiny[9] = {0, 0, 0, -0x1p-1030, 0, 0, 0, 0, 0};
	memcpy(args[rows], tiny, sizeof tiny);
	ck_formula_turn(args[rows], want_bits[rows]);
	if (want_bits[rows][0] != -0x1p-1030)
		Fail("subnormal row", rows, "x' is not x");
	rows++;

	for (size_t c = 0; c < sizeof callers / sizeof callers[0]; c++) {
		const struct Caller *caller = &callers[c];
		if (caller->flush != 0 && FLUSH == 0)
			continue;	/* no such bits to set here */
		fesetround(caller->round);
		feclearexcept(FE_ALL_EXCEPT);
		feraiseexcept(caller->raised);
		if (caller->traps != 0) {
#ifdef __GLIBC__
			if (feenableexcept(caller->traps) == -1)
				continue;	/* a processor that cannot trap */
#else
			continue;
#endif
		}
#ifdef CK_FORMULA_CSR
		SetCsr(GetCsr() | caller->flush);
#endif
		struct State before = Now();
		int differ = 0;
		for (int r = 0; r < rows; r++) {
			double p[3];
			ck_formula_turn(args[r], p);
			differ += memcmp(p, want_bits[r], sizeof p) != 0;
		}
		struct State after_one = Now();
		memset(got, 0, sizeof got);
		ck_formula_turn_n(rows, &args[0][0], &got[0][0]);
		struct State after_n = Now();
		fesetenv(FE_DFL_ENV);
#ifdef CK_FORMULA_CSR
		SetCsr(GetCsr() & ~FLUSH);
#endif

		for (int r = 0; r < rows; r++)
			differ += memcmp(got[r], want_bits[r], sizeof got[r]) != 0;
		if (differ != 0)
			Fail(caller->name, -1, "results differ from the default environment's");
		const struct State *after[] = {&after_one, &after_n};
		for (int i = 0; i < 2; i++)
			if (!Same(after[i], &before)) {
				fprintf(stderr, "%s: after %s: rounding %d flags %#x traps %#x csr %#lx, "
					"not rounding %d flags %#x traps %#x csr %#lx\n", caller->name,
					i == 0 ? "ck_formula_turn" : "ck_formula_turn_n",
					after[i]->round, after[i]->flags, after[i]->traps, after[i]->csr,
					before.round, before.flags, before.traps, before.csr);
				failures++;
			}
	}
}

int
main(int argc, char *argv[])
{
	if (argc != 3 || (strcmp(argv[1], "golden") != 0 && strcmp(argv[1], "environment") != 0)) {
		fprintf(stderr, "usage: library_test golden|environment TABLE\n");
		return 2;
	}
	ReadTable(argv[2]);
	Version();
	Golden();
	InPlace();
	if (strcmp(argv[1], "environment") == 0)
		Environment();
	if (failures != 0)
		fprintf(stderr, "%d failures\n", failures);
	return failures != 0;
}
