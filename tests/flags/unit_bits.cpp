/*
 * The doubles of the units that fix the digits, printed bit for bit: the
 * turn of many rows by every path (TurnPoint, TurnPointExpanded and each
 * set of lanes this processor has, forced in turn) and, for the correctly
 * rounded sine and cosine, cr_sincos and each set of lanes of
 * cr_sincos_n.  Built once with the project's flags and again with a
 * compiler's own defaults and other flags (flags_test.sh), the two must
 * print the same bytes: the units keep their roundings themselves,
 * whatever they are compiled with.  A NaN is printed without its sign,
 * which the order of an addition's operands decides and which IEEE 754
 * leaves open.
 */
#include <fenv.h>
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "cpu_lanes.h"
#include "crsincos.h"
#include "crsincos_vec.h"
#include "turn.h"
#include "turn_expanded.h"
#include "turn_points.h"

namespace {

uint64_t state = 0x9e3779b97f4a7c15u;

/* xorshift64*: the same numbers from every compiler and flag. */
uint64_t
Next()
{
	state ^= state >> 12;
	state ^= state << 25;
	state ^= state >> 27;
	return state * 0x2545f4914f6cdd1du;
}

/* Uniform in [-r, r), from the top 53 bits: exact, whatever the flags. */
double
Uniform(double r)
{
	return ((double)(Next() >> 11) * 0x1p-52 - 1) * r;
}

void
Put(double v)
{
	if (isnan(v)) {
		fputs(" nan", stdout);
		return;
	}
	uint64_t b;
	memcpy(&b, &v, sizeof b);
	printf(" %016" PRIx64, b);
}

} // namespace

int
main()
{
	/*
	 * The units' contract is the default environment, which the programs
	 * set first too: a link with -Ofast would start this one flushing
	 * subnormals to zero.
	 */
	fesetenv(FE_DFL_ENV);
	/* Rows of angles of every size, points near and far, and edges. */
	const double scale[] = {1, 4, 100, 0x1p20, 0x1p40, 1e300};
	const double edge[] = {0, -0.0, INFINITY, -INFINITY, NAN, 1e308, 5e-324};
	std::vector<double> rows;
	for (int i = 0; i < 20000; i++)
		for (int k = 0; k < 9; k++) {
			uint64_t pick = Next() % 64;
			double v = pick < 3 ? edge[Next() % 7] : Uniform(scale[pick % 6]);
			rows.push_back(k >= 6 && pick >= 3 ? Uniform(k == 6 ? 4 : 3) : v);
		}
	size_t n = rows.size() / 9;
	std::vector<double> p(3 * n);
	for (size_t i = 0; i < n; i++)
		TurnPoint(&rows[9 * i], &p[3 * i]);
	puts("TurnPoint");
	for (double v : p)
		Put(v);
	for (size_t i = 0; i < n; i++)
		TurnPointExpanded(&rows[9 * i], &p[3 * i]);
	puts("\nTurnPointExpanded");
	for (double v : p)
		Put(v);
	for (cpu_path path : {CPU_PATH_SCALAR, CPU_PATH_AVX2, CPU_PATH_AVX512}) {
		if (!CpuSetPath(path))
			continue;
		TurnPoints(n, rows.data(), p.data());
		printf("\nTurnPoints %s\n", CpuPathName(path));
		for (double v : p)
			Put(v);
	}

	/* Arguments of every class the correctly rounded sine and cosine take. */
	std::vector<double> x;
	for (int i = 0; i < 40000; i++) {
		int e = (int)(Next() % 80) - 60;
		x.push_back(ldexp(Uniform(1), e));
	}
	for (int i = 0; i < 2000; i++) {
		int e = (int)(Next() % 1000);
		x.push_back(ldexp(Uniform(1), e));
	}
	for (double v : edge)
		x.push_back(v);
	std::vector<double> s(x.size()), c(x.size());
	for (size_t i = 0; i < x.size(); i++)
		cr_sincos(x[i], &s[i], &c[i]);
	puts("\ncr_sincos");
	for (size_t i = 0; i < x.size(); i++) {
		Put(s[i]);
		Put(c[i]);
	}
	for (cpu_path path : {CPU_PATH_SCALAR, CPU_PATH_AVX2, CPU_PATH_AVX512}) {
		if (!CpuSetPath(path))
			continue;
		cr_sincos_n(x.size(), x.data(), s.data(), c.data());
		printf("\ncr_sincos_n %s\n", CpuPathName(path));
		for (size_t i = 0; i < x.size(); i++) {
			Put(s[i]);
			Put(c[i]);
		}
	}
	putchar('\n');
	return ferror(stdout) ? 1 : 0;
}
