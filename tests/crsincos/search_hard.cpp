/*
 * Search for doubles whose sine or cosine lies nearest to halfway between
 * two doubles, the hardest to round: a value d ulp from a midpoint needs
 * about 53 + log2(1/d) correct bits to be rounded right.
 *
 *	crsincos_search seed count keep
 *
 * draws count arguments (half of them in [-7, 7], half with exponents
 * spread from 2^-26 to 2^1023), works out sin and cos of each with MPFR
 * at 256 bits, and prints the keep hardest as table rows:
 *
 *	func x correctly-rounded-result log2(d)
 *
 * The first rows of tests/crsincos/hard_cases.tsv are the merged output of
 * several runs; solve_hard.cpp made the nearer ones after them.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include <mpfr.h>

namespace {

struct Case {
	double distance; /* from the midpoint, in ulp */
	int func;
	double x;
	bool operator<(const Case &o) const { return distance < o.distance; }
};

double
Rounded(mpfr_t y)
{
	mpfr_t r;
	mpfr_init2(r, 53);
	mpfr_set(r, y, MPFR_RNDN);
	double d = mpfr_get_d(r, MPFR_RNDN);
	mpfr_clear(r);
	return d;
}

} // namespace

int
main(int argc, char **argv)
{
	if (argc != 4) {
		std::fprintf(stderr, "usage: crsincos_search seed count keep\n");
		return 2;
	}
	std::mt19937_64 gen(std::strtoull(argv[1], nullptr, 10));
	long count = std::atol(argv[2]);
	size_t keep = std::strtoul(argv[3], nullptr, 10);
	std::uniform_real_distribution<double> small(-7.0, 7.0);
	std::priority_queue<Case> hardest; /* the least hard on top */
	mpfr_t a, y, t;
	mpfr_init2(a, 53);
	mpfr_init2(y, 256);
	mpfr_init2(t, 256);
	for (long i = 0; i < count; i++) {
		double x;
		if (i % 2)
			x = small(gen);
		else
			x = std::ldexp(1.0 + double(gen() >> 12) * 0x1p-52, int(gen() % 1050) - 26);
		mpfr_set_d(a, x, MPFR_RNDN);
		for (int func = 0; func < 2; func++) {
			if (func == 0)
				mpfr_sin(y, a, MPFR_RNDN);
			else
				mpfr_cos(y, a, MPFR_RNDN);
			/* y scaled so that an ulp is 1: its fraction's distance from 1/2 */
			mpfr_mul_2si(t, y, 53 - mpfr_get_exp(y), MPFR_RNDN);
			mpfr_abs(t, t, MPFR_RNDN);
			mpfr_frac(t, t, MPFR_RNDN);
			mpfr_sub_d(t, t, 0.5, MPFR_RNDN);
			double d = std::fabs(mpfr_get_d(t, MPFR_RNDN));
			if (hardest.size() < keep || d < hardest.top().distance) {
				hardest.push({d, func, x});
				if (hardest.size() > keep)
					hardest.pop();
			}
		}
	}
	for (; !hardest.empty(); hardest.pop()) {
		const Case &c = hardest.top();
		mpfr_set_d(a, c.x, MPFR_RNDN);
		if (c.func == 0)
			mpfr_sin(y, a, MPFR_RNDN);
		else
			mpfr_cos(y, a, MPFR_RNDN);
		std::printf("%s\t%a\t%a\t%.1f\n", c.func ? "cos" : "sin", c.x, Rounded(y),
		    std::log2(c.distance));
	}
	mpfr_clears(a, y, t, (mpfr_ptr)0);
	return 0;
}
