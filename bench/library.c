/*
 * library - a point through libck_formula one call at a time beside all
 * points in one call
 *
 *	library [-r rounds] [-n points]
 *
 * Turns POINTS pseudo-random points (1,000,000) held in memory through the
 * shared library: all in one ck_formula_turn_n call, then with one
 * ck_formula_turn call a point, from callers that keep the default
 * environment, that have flags raised (as any caller has after its own
 * arithmetic), that round upward and that flush subnormals to zero, where
 * the library must change the environment and change it back on every
 * call.  Each way's doubles are first checked to be ck_formula_turn_n's,
 * bit for bit.  Times are the best of ROUNDS rounds (5), in nanoseconds a
 * point and against ck_formula_turn_n's, as a Markdown table.  The
 * arguments come from a fixed-seed xorshift, so every run turns the same
 * points.
 */
#define _POSIX_C_SOURCE 200809L
#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ck_formula.h"
#include "fpenv.h"

static double
Now(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec * 1e-9;
}

/* Uniform doubles in [-a, a]. */
static double
Uniform(uint64_t *s, double a)
{
	*s ^= *s << 13;
	*s ^= *s >> 7;
	*s ^= *s << 17;
	return a * ((double)(*s >> 11) * 0x1p-52 - 1.0);
}

/* Angles of a few turns, coordinates up to 100, an interval up to 10. */
static void
Fill(double *args, size_t n)
{
	static const double scale[9] = {3.2, 3.2, 0, 100, 100, 100, 1, 10, 10};
	uint64_t s = 0x9e3779b97f4a7c15u;
	for (size_t i = 0; i < 9 * n; i++)
		args[i] = Uniform(&s, scale[i % 9]);
}

enum Caller { kDefault, kFlags, kUpward, kFlush };

static void
Enter(enum Caller c)
{
	fesetenv(FE_DFL_ENV);
	switch (c) {
	case kDefault:
		break;
	case kFlags:
		feraiseexcept(FE_INEXACT);
		break;
	case kUpward:
		fesetround(FE_UPWARD);
		break;
	case kFlush:
#ifdef CK_FORMULA_CSR
		SetCsr(GetCsr() | CK_FORMULA_CSR_FLUSH);
#endif
		break;
	}
}

/* Seconds for n points: in one call (caller < 0), or one call a point. */
static double
Time(int caller, size_t n, const double *args, double *points)
{
	Enter(caller < 0 ? kDefault : (enum Caller)caller);
	double t = Now();
	if (caller < 0)
		ck_formula_turn_n(n, args, points);
	else
		for (size_t i = 0; i < n; i++)
			ck_formula_turn(args + 9 * i, points + 3 * i);
	t = Now() - t;
	fesetenv(FE_DFL_ENV);
#ifdef CK_FORMULA_CSR
	SetCsr(GetCsr() & ~CK_FORMULA_CSR_FLUSH);
#endif
	return t;
}

int
main(int argc, char *argv[])
{
	long rounds = 5, n = 1000000;
	int opt;
	while ((opt = getopt(argc, argv, "r:n:")) != -1) {
		long *v = opt == 'r' ? &rounds : opt == 'n' ? &n : NULL;
		char *end;
		if (v == NULL || (*v = strtol(optarg, &end, 10)) < 1 || *end != '\0') {
			fputs("usage: library [-r rounds] [-n points]\n", stderr);
			return 2;
		}
	}
	if (optind != argc) {
		fputs("usage: library [-r rounds] [-n points]\n", stderr);
		return 2;
	}
	double *args = malloc(9 * sizeof *args * n);
	double *want = malloc(3 * sizeof *want * n);
	double *got = malloc(3 * sizeof *got * n);
	if (args == NULL || want == NULL || got == NULL) {
		fputs("library: out of memory\n", stderr);
		return 2;
	}
	Fill(args, n);

	static const char *const way[] = {
		"`ck_formula_turn_n`, all points in one call",
		"`ck_formula_turn`, a call a point, default environment",
		"`ck_formula_turn`, a call a point, inexact flag raised",
		"`ck_formula_turn`, a call a point, rounding upward",
		"`ck_formula_turn`, a call a point, flush-to-zero",
	};
	enum { kWays = sizeof way / sizeof way[0] };
	double best[kWays];
	Time(-1, n, args, want);
	for (int w = 1; w < kWays; w++) {
		memset(got, 0, 3 * sizeof *got * n);
		Time(w - 1, n, args, got);
		if (memcmp(got, want, 3 * sizeof *got * n) != 0) {
			fprintf(stderr, "library: %s gives other doubles than all in one call\n", way[w]);
			return 1;
		}
	}
	for (int w = 0; w < kWays; w++)
		best[w] = 1e30;
	/* The ways in turn within each round, so that drift favours none. */
	for (long r = 0; r < rounds; r++)
		for (int w = 0; w < kWays; w++) {
			double t = Time(w - 1, n, args, got);
			best[w] = t < best[w] ? t : best[w];
		}

	printf("%ld points, best of %ld rounds; libck_formula %s\n\n", n, rounds, ck_formula_version());
	printf("| way | per point | × all in one call |\n|---|---:|---:|\n");
	for (int w = 0; w < kWays; w++)
		printf("| %s | %.0f ns | %.2f |\n", way[w], best[w] / n * 1e9, best[w] / best[0]);
	free(args);
	free(want);
	free(got);
	return 0;
}
