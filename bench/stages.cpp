/*
 * stages - the cost per line of each step of ck_formula_batch's line work
 *
 *	stages FILE [ROUNDS]
 *
 * The file (lines of nine fields) is read into memory once; then each step
 * is timed alone over all its lines, the best of ROUNDS (default 5) runs,
 * with the monotonic clock: reading the fields (ReadNumber on each, its
 * bounds found ahead), sine and cosine of the three angles, the products
 * (TurnPoint less its sines and cosines, and the same of TurnPointExpanded,
 * which the batch uses), writing three results (WriteFixed), and the whole
 * of AnswerLines on one core.  The loop finds and reads the fields in one
 * pass, inlined, for less than ReadNumber's calls cost: what it takes
 * beyond the other steps is shown last as finding and reading.  Last,
 * WritePoints alone in runs of 64 lines, as AnswerLines calls it, on each
 * path the processor has.  A checksum goes to standard error so that no
 * loop can be left out.
 */
#include <fenv.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "cpu_lanes.h"
#include "format.h"
#include "lines.h"
#include "parse.h"
#include "turn.h"
#include "turn_expanded.h"

namespace {

double
Now()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec * 1e-9;
}

bool
IsBlank(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n');
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2 && argc != 3) {
		fputs("usage: stages FILE [ROUNDS]\n", stderr);
		return 2;
	}
	int rounds = argc == 3 ? atoi(argv[2]) : 5;
	fesetenv(FE_DFL_ENV);
	FILE *f = fopen(argv[1], "rb");
	if (f == NULL) {
		perror(argv[1]);
		return 2;
	}
	std::string text;
	char buf[1 << 16];
	for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
		text.append(buf, n);
	fclose(f);
	const char *s = text.data(), *end = s + text.size();

	/* The fields' bounds, then their values, the sines and the results. */
	std::vector<const char *> bounds;
	size_t lines = 0;
	for (const char *p = s; p < end; p++) {
		if (*p == '\n') {
			lines++;
		} else if (!IsBlank(*p) && (p == s || IsBlank(p[-1]) || p[-1] == '\n')) {
			const char *q = p;
			while (q < end && !IsBlank(*q) && *q != '\n')
				q++;
			bounds.push_back(p);
			bounds.push_back(q);
			p = q - 1;
		}
	}
	if (bounds.size() != 2 * 9 * lines) {
		fprintf(stderr, "%s: not nine fields on every line\n", argv[1]);
		return 2;
	}
	std::vector<double> args(9 * lines), sc(6 * lines), res(3 * lines);
	for (size_t i = 0; i < 9 * lines; i++)
		args[i] = ReadNumber(bounds[2 * i], bounds[2 * i + 1]);
	for (size_t i = 0; i < lines; i++)
		TurnPoint(&args[9 * i], &res[3 * i]);
	std::vector<char> out(lines * kLineMax / 4 + kLineMax * 66);

	const char *names[] = {"ReadNumber, a call a field", "sine and cosine",
	    "products, TurnPoint", "products, TurnPointExpanded", "writing the results",
	    "AnswerLines, all of it"};
	double best[6];
	for (double &b : best)
		b = 1e300;
	double check = 0;
	for (int r = 0; r < rounds; r++) {
		double t[7];
		t[0] = Now();
		double sum = 0;
		for (size_t i = 0; i < 9 * lines; i++)
			sum += ReadNumber(bounds[2 * i], bounds[2 * i + 1]);
		t[1] = Now();
		for (size_t i = 0; i < lines; i++) {
			const double *a = &args[9 * i];
			double *o = &sc[6 * i];
			double th = (a[8] - a[7]) * a[6];
			o[0] = sin(a[0]), o[1] = cos(a[0]);
			o[2] = sin(a[1]), o[3] = cos(a[1]);
			o[4] = sin(th), o[5] = cos(th);
		}
		t[2] = Now();
		for (size_t i = 0; i < lines; i++)
			TurnPoint(&args[9 * i], &res[3 * i]);
		t[3] = Now();
		for (size_t i = 0; i < lines; i++)
			TurnPointExpanded(&args[9 * i], &res[3 * i]);
		t[4] = Now();
		char *o = out.data();
		for (size_t i = 0; i < 3 * lines; i++) {
			o = WriteFixed(res[i], o);
			if (o - out.data() > (long)(out.size() - 2 * kLineMax))
				o = out.data();
		}
		t[5] = Now();
		LineTally tally;
		std::vector<char> block(1 << 20);
		for (const char *p = s; p < end;) {
			Answered tr = AnswerLines(p, end, block.data(), block.size(), LineRules(), &tally);
			check += tr.out - block.data();
			p = tr.in;
		}
		t[6] = Now();
		check += sum + sc[lines] + res[lines] + (double)(o - out.data());
		for (int k = 0; k < 6; k++)
			if (t[k + 1] - t[k] < best[k])
				best[k] = t[k + 1] - t[k];
	}

	/* WritePoints as AnswerLines calls it, on each path. */
	double points[CPU_PATH_AVX512_WIDE + 1];
	cpu_path best_path = CpuPath();
	for (int path = CPU_PATH_SCALAR; path <= best_path; path++) {
		CpuSetPath((cpu_path)path);
		points[path] = 1e300;
		for (int r = 0; r < rounds; r++) {
			double t0 = Now();
			char *o = out.data();
			for (size_t i = 0; i < lines; i += 64) {
				o = WritePoints(&res[3 * i], lines - i < 64 ? lines - i : 64, o);
				if (o - out.data() > (long)(out.size() - 65 * kLineMax))
					o = out.data();
			}
			double t = Now() - t0;
			check += (double)(o - out.data());
			if (t < points[path])
				points[path] = t;
		}
	}
	CpuSetPath(best_path);
	fprintf(stderr, "checksum %g\n", check);
	/* The products less the sines and cosines each TurnPoint makes. */
	best[2] -= best[1];
	best[3] -= best[1];
	for (int k = 0; k < 6; k++)
		printf("%-30s %6.1f ns a line\n", names[k], best[k] / lines * 1e9);
	printf("%-30s %6.1f ns a line\n", "finding and reading, in the loop",
	    (best[5] - best[1] - best[3] - best[4]) / lines * 1e9);
	for (int path = CPU_PATH_SCALAR; path <= best_path; path++) {
		std::string name = std::string("WritePoints, ") + CpuPathName((cpu_path)path);
		printf("%-30s %6.1f ns a line\n", name.c_str(), points[path] / lines * 1e9);
	}
	return 0;
}
