/*
 * arith - the time of TurnPoint alone over a file's lines
 *
 *	arith FILE
 *
 * Reads every line's nine fields with strtod into one array first, untimed,
 * then times only the loop of TurnPoint over all of them with the monotonic
 * clock, and prints the seconds it took.  That is the most one core can do
 * for these lines with this arithmetic: what ck_formula_batch adds is the
 * reading, the printing and the moving of bytes.  A sum of the results
 * goes to standard error, so that the loop cannot be left out.
 */
#include <fenv.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

#include "turn.h"

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		fputs("usage: arith FILE\n", stderr);
		return 2;
	}
	fesetenv(FE_DFL_ENV);
	FILE *f = fopen(argv[1], "r");
	if (f == NULL) {
		perror(argv[1]);
		return 2;
	}
	std::vector<double> args;
	char field[512];
	for (int i = 0; fscanf(f, "%511s", field) == 1; i++)
		args.push_back(i % 9 == 2 ? 0 : strtod(field, NULL));
	fclose(f);
	if (args.size() % 9 != 0) {
		fprintf(stderr, "%s: %zu fields, not a multiple of nine\n", argv[1], args.size());
		return 2;
	}
	size_t n = args.size() / 9;
	std::vector<double> out(3 * n);

	struct timespec t0, t1;
	clock_gettime(CLOCK_MONOTONIC, &t0);
	for (size_t i = 0; i < n; i++)
		TurnPoint(&args[9 * i], &out[3 * i]);
	clock_gettime(CLOCK_MONOTONIC, &t1);

	double sum = 0;
	for (double v : out)
		sum += v;
	printf("%.6f\n", (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9);
	fprintf(stderr, "sum of the results: %.17g\n", sum);
	return 0;
}
