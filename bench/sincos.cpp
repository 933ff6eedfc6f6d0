/*
 * Cost of the correctly rounded cr_sincos beside the C library's sin and
 * cos, one call of each, and of cr_sincos_n on each vector path this
 * processor has, on the same 10^7 pseudo-random arguments of each range:
 * nanoseconds per argument and the ratios, the best of a few rounds.  The arguments come from a fixed-seed xorshift, so every run
 * times the same values.
 *
 *	bench/sincos.sh [rounds]
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "cpu_lanes.h"
#include "crsincos.h"
#include "crsincos_vec.h"

namespace {

const int kCount = 10000000;

double
Now()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec * 1e-9;
}

/*
 * Uniform doubles in [-a, a], or for lo > 0 of magnitude uniform in
 * [lo, a] and of either sign.
 */
void
Fill(double *xs, double lo, double a)
{
	uint64_t s = 0x9e3779b97f4a7c15u;
	for (int i = 0; i < kCount; i++) {
		s ^= s << 13;
		s ^= s >> 7;
		s ^= s << 17;
		double u = (double)(s >> 11) * 0x1p-52 - 1.0; /* [-1, 1) */
		if (lo > 0)
			xs[i] = u < 0 ? -(lo + (a - lo) * -u) : lo + (a - lo) * u;
		else
			xs[i] = a * u;
	}
}

/* Each result feeds a sum that is printed, so that no call can be left out. */
double
TimeCr(const double *xs, double *sum)
{
	double t = Now(), acc = 0;
	for (int i = 0; i < kCount; i++) {
		double s, c;
		cr_sincos(xs[i], &s, &c);
		acc += s + c;
	}
	*sum += acc;
	return (Now() - t) / kCount * 1e9;
}

/* cr_sincos_n on one path, in calls of 1024 arguments. */
double
TimeLanes(cpu_path path, const double *xs, double *sum)
{
	static double s[1024], c[1024];
	CpuSetPath(path);
	double t = Now(), acc = 0;
	for (int i = 0; i < kCount; i += 1024) {
		int n = kCount - i < 1024 ? kCount - i : 1024;
		cr_sincos_n(n, xs + i, s, c);
		for (int j = 0; j < n; j++)
			acc += s[j] + c[j];
	}
	*sum += acc;
	return (Now() - t) / kCount * 1e9;
}

double
TimeLibm(const double *xs, double *sum)
{
	double t = Now(), acc = 0;
	for (int i = 0; i < kCount; i++)
		acc += sin(xs[i]) + cos(xs[i]);
	*sum += acc;
	return (Now() - t) / kCount * 1e9;
}

} // namespace

int
main(int argc, char **argv)
{
	int rounds = argc > 1 ? atoi(argv[1]) : 5;
	if (rounds < 1)
		rounds = 1;
	double *xs = (double *)malloc(kCount * sizeof *xs), sum = 0;
	if (xs == NULL)
		return 1;
	const cpu_path paths[] = {CPU_PATH_AVX2, CPU_PATH_AVX512};
	const char *names[] = {"avx2", "avx512"};
	printf("%-16s %12s %12s", "range", "cr_sincos", "sin+cos");
	for (int p = 0; p < 2; p++)
		if (paths[p] <= CpuBestPath())
			printf(" %12s %8s", names[p], "/sin+cos");
	printf("\n");
	/* the last beyond Cody-Waite's first range, where the reduction needs more of pi/2 */
	const struct {
		const char *name;
		double lo, a;
	} ranges[] = {
		{"[-pi, pi]", 0, 3.141592653589793},
		{"[-7, 7]", 0, 7},
		{"[-1e4, 1e4]", 0, 1e4},
		{"+-[2^17, 2^40]", 0x1p17, 0x1p40},
	};
	for (const auto &range : ranges) {
		Fill(xs, range.lo, range.a);
		double cr = 1e30, lib = 1e30, lanes[2] = {1e30, 1e30};
		for (int r = 0; r < rounds; r++) {
			double t = TimeCr(xs, &sum);
			cr = t < cr ? t : cr;
			t = TimeLibm(xs, &sum);
			lib = t < lib ? t : lib;
			for (int p = 0; p < 2; p++)
				if (paths[p] <= CpuBestPath()) {
					t = TimeLanes(paths[p], xs, &sum);
					lanes[p] = t < lanes[p] ? t : lanes[p];
				}
		}
		printf("%-16s %9.1f ns %9.1f ns", range.name, cr, lib);
		for (int p = 0; p < 2; p++)
			if (paths[p] <= CpuBestPath())
				printf(" %9.1f ns %7.2fx", lanes[p], lanes[p] / lib);
		printf("\n");
	}
	fprintf(stderr, "(checksum %g)\n", sum);
	free(xs);
	return 0;
}
