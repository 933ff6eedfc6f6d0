/*
 * Arguments whose sine or cosine lies within a tiny fraction of an ulp of
 * halfway between two doubles, found by solving the Taylor series for
 * where the value crosses a midpoint rather than by drawing arguments.
 *
 *	c++ -std=c++17 -O2 -o crsincos_solve tests/crsincos/solve_hard.cpp -lmpfr -lgmp
 *	crsincos_solve [keep]
 *	crsincos_solve func x ...
 *
 * The first form (some seven seconds on one core) prints rows for
 * tests/crsincos/hard_cases.tsv,
 *
 *	func x correctly-rounded-result log2(d)
 *
 * d the distance from the midpoint in ulp as MPFR at 256 bits gives it,
 * the result mpfr_sin's or mpfr_cos's at 53 bits: for each class below
 * the hardest of each of its groups, then its keep (default 6) next
 * hardest, each class after a comment line.  The second prints the row of
 * each argument given (func sin or cos, x as "%a" prints it).
 *
 * Method.  Near c = k pi/2 the value is simple: with x = x0 + n u, x0 the
 * double nearest to c, u the ulp of its binade and n an integer, e = x - c
 * = delta + n u, delta = x0 - c, and sin x and cos x are +-sin e and
 * +-cos e.  In a binade of the result, of ulp v,
 *
 *	sin e / v = (delta + n u)/v - g(e)/v,	g(e) = e - sin e
 *		  = e^3/3! - e^5/5! + ...,
 *	cos e / v = 1/v - h(e)/v,		h(e) = 1 - cos e
 *		  = e^2/2! - e^4/4! + ...,
 *
 * and u/v and 1/v are integers (powers of two) in every binade taken, so
 * the value lies on a midpoint exactly where
 *
 *	g(e) = delta - (j + 1/2) v   or   h(e) = (j + 1/2) v
 *
 * for an integer j.  For each j in the range the binade gives, the
 * equation is solved for e (a start from its leading term, cbrt(6 T) (1 +
 * cbrt(6 T)^2/60) or 2 asin(sqrt(T/2)) in double, then a Newton step on the
 * series at 192 bits, which leaves a relative error near 2^-100), and t =
 * (e - delta)/u is where the value crosses the midpoint.  The doubles on
 * either side, n = floor(t) and n + 1, lie H'|n - t| ulp from it, H' =
 * g'(e) u/v or h'(e) u/v the value's slope in ulps per double.  The
 * candidates nearest by that estimate are then measured with MPFR.
 *
 * With N crossings of slope H', the nearest double to one lies about
 * H'/(2N) from its midpoint.  The classes:
 *
 *   - c = 0, x in [2^-27, 2^-17): u = ulp(x), H' = x^2/2 (under 2^-35)
 *     for sin x and x ulp(x)/2^-53 (under 2^-33) for cos x.  Both grow
 *     with x as fast as the number of crossings in a binade does, so each
 *     binade gives about as hard a case: all 364,000 crossings are
 *     solved, the hardest of each binade lies 2^-51 to 2^-54.6 ulp from
 *     its midpoint, and rounding the hardest takes some 108 correct bits.
 *     Below 2^-26, sin x rounds to x (and below 2^-27 cos x to 1) with
 *     no crossing.  Just above 2^e, sin x falls below 2^e, into the
 *     binade under, where u/v = 2: a group of its own (up to some 11,000
 *     doubles, without a crossing in any binade here).
 *   - c = k pi/2, k = 1 to 4, on both sides: u is the ulp of x0 (2^-52 to
 *     2^-50), so H' = e^2/2 u/v for +-sin e (about 2^(E - 1) u/2^-52 in
 *     the binade 2^E of the result) and e u/v for +-cos e; solved for
 *     |e| below 2^-16 (some 12 million crossings), the hardest of each k,
 *     function and side lie 2^-34 to 2^-40.6 ulp from their midpoints,
 *     nearer than the random search came.  The rows below k pi/2 are
 *     printed as -x: the sine is odd and the cosine even, so -x is as
 *     hard, and the table gets both signs.
 *   - Large arguments (Payne-Hanek's, |x| >= 2^17): u >= 2^-35 there, so
 *     near k pi/2 H' = e u 2^51 for +-sin e, and below |e| = 2^-26, where
 *     it is under 2^-9, there is hardly a crossing; the random search
 *     covers them.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <mpfr.h>

namespace {

const mpfr_prec_t kPrec = 192;

class Real {
public:
	explicit Real(mpfr_prec_t prec = kPrec) { mpfr_init2(v, prec); mpfr_set_zero(v, 1); }
	Real(const Real &o) { mpfr_init2(v, mpfr_get_prec(o.v)); mpfr_set(v, o.v, MPFR_RNDN); }
	Real &operator=(const Real &o)
	{
		mpfr_set(v, o.v, MPFR_RNDN);
		return *this;
	}
	~Real() { mpfr_clear(v); }
	mpfr_t v;
};

/* The value near c: +-sin e or +-cos e. */
enum Variant { kSine, kCosine };

/*
 * The coefficients of g(e)/e^3 and h(e)/e^2 as series in e^2, to e^12:
 * what is left out is under 2^-140 of g and h for |e| < 2^-15.
 */
std::vector<Real> gCoef, hCoef;

void
InitSeries()
{
	for (int i = 0; i < 6; i++) {
		Real a, b;
		mpfr_fac_ui(a.v, 2 * i + 3, MPFR_RNDN);
		mpfr_ui_div(a.v, 1, a.v, MPFR_RNDN);
		mpfr_fac_ui(b.v, 2 * i + 2, MPFR_RNDN);
		mpfr_ui_div(b.v, 1, b.v, MPFR_RNDN);
		if (i % 2) {
			mpfr_neg(a.v, a.v, MPFR_RNDN);
			mpfr_neg(b.v, b.v, MPFR_RNDN);
		}
		gCoef.push_back(a);
		hCoef.push_back(b);
	}
}

/* y = g(e) or h(e) from the series; s is scratch. */
void
Series(Variant var, const mpfr_t e, mpfr_t y, mpfr_t s)
{
	const std::vector<Real> &c = var == kSine ? gCoef : hCoef;
	mpfr_sqr(s, e, MPFR_RNDN);
	mpfr_set(y, c.back().v, MPFR_RNDN);
	for (int i = (int)c.size() - 2; i >= 0; i--) {
		mpfr_mul(y, y, s, MPFR_RNDN);
		mpfr_add(y, y, c[i].v, MPFR_RNDN);
	}
	mpfr_mul(y, y, s, MPFR_RNDN);
	if (var == kSine)
		mpfr_mul(y, y, e, MPFR_RNDN);
}

/* g'(e) = 1 - cos e or h'(e) = sin e, in double. */
double
Slope(Variant var, double e)
{
	double h = std::sin(e / 2);
	return var == kSine ? 2 * h * h : std::sin(e);
}

/*
 * A run of doubles x = x0 + n 2^ue with e = x - c in [lo, hi], all of one
 * sign, whose values lie in one binade, of ulp 2^ve.
 */
struct Segment {
	int group;
	Variant var;
	double x0;
	Real delta; /* x0 - c */
	int ue, ve;
	Real lo, hi;
	double nmin, nmax; /* the n that keep x in x0's binade */
	bool negate;	   /* printed as -x */
};

struct Group {
	std::string name;
	const char *func;
	int cls;
	long crossings;
};

/* The comment line before each class's rows. */
const char *const kClasses[] = {
	"cos x for x in [2^-27, 2^-17), every crossing solved: the hardest of each binade of x,\n"
	"# then the next hardest",
	"sin x for x in [2^-26, 2^-17), every crossing solved: the hardest of each binade of x\n"
	"# (and of those just above 2^e whose sine falls below it), then the next hardest",
	"x = k pi/2 + e, k = 1 to 4, |e| < 2^-16, where sin x and cos x are +-sin e and +-cos e,\n"
	"# every crossing solved: the hardest of each k, function and side, then the next\n"
	"# hardest; below k pi/2 written as -x",
};

struct Candidate {
	double estimate; /* of the distance, in ulp */
	double x;	 /* as printed */
	int group;
	double measured; /* log2 of the distance, from MPFR */
	double result;
};

std::vector<Group> groups;
std::vector<std::vector<Candidate>> kept; /* per group, the nearest by the estimate */
const size_t kKeepPerGroup = 24;
double worstSlope = 0;

void
Keep(const Candidate &c)
{
	std::vector<Candidate> &v = kept[c.group];
	if (v.size() >= kKeepPerGroup && c.estimate >= v.back().estimate)
		return;
	v.insert(std::upper_bound(v.begin(), v.end(), c,
		     [](const Candidate &a, const Candidate &b) { return a.estimate < b.estimate; }),
	    c);
	if (v.size() > kKeepPerGroup)
		v.pop_back();
}

/* Every crossing of a midpoint in the segment, and the doubles on either side of it. */
void
Solve(const Segment &seg)
{
	Real t, e, y, s, a;
	double sign = mpfr_sgn(seg.hi.v) > 0 ? 1 : -1;
	double jlo, jhi;
	/* the range of j: g increases with e; h with |e| */
	if (seg.var == kSine) {
		Series(kSine, seg.hi.v, y.v, s.v);
		mpfr_sub(t.v, seg.delta.v, y.v, MPFR_RNDN);
		mpfr_mul_2si(t.v, t.v, -seg.ve, MPFR_RNDN);
		jlo = std::ceil(mpfr_get_d(t.v, MPFR_RNDN) - 0.5);
		Series(kSine, seg.lo.v, y.v, s.v);
		mpfr_sub(t.v, seg.delta.v, y.v, MPFR_RNDN);
		mpfr_mul_2si(t.v, t.v, -seg.ve, MPFR_RNDN);
		jhi = std::floor(mpfr_get_d(t.v, MPFR_RNDN) - 0.5);
	} else {
		Series(kCosine, sign > 0 ? seg.lo.v : seg.hi.v, y.v, s.v);
		mpfr_mul_2si(t.v, y.v, -seg.ve, MPFR_RNDN);
		jlo = std::ceil(mpfr_get_d(t.v, MPFR_RNDN) - 0.5);
		Series(kCosine, sign > 0 ? seg.hi.v : seg.lo.v, y.v, s.v);
		mpfr_mul_2si(t.v, y.v, -seg.ve, MPFR_RNDN);
		jhi = std::floor(mpfr_get_d(t.v, MPFR_RNDN) - 0.5);
	}
	Real target;
	for (double j = jlo; j <= jhi; j++) {
		/* T = delta - (j + 1/2) v, or (j + 1/2) v */
		mpfr_set_d(a.v, j + 0.5, MPFR_RNDN);
		mpfr_mul_2si(a.v, a.v, seg.ve, MPFR_RNDN);
		if (seg.var == kSine)
			mpfr_sub(target.v, seg.delta.v, a.v, MPFR_RNDN);
		else
			mpfr_set(target.v, a.v, MPFR_RNDN);
		double T = mpfr_get_d(target.v, MPFR_RNDN), e0;
		if (seg.var == kSine) {
			double c = std::cbrt(6 * T);
			e0 = c * (1 + c * c / 60);
		} else {
			e0 = sign * 2 * std::asin(std::sqrt(T / 2));
		}
		/* one Newton step on the series */
		mpfr_set_d(e.v, e0, MPFR_RNDN);
		Series(seg.var, e.v, y.v, s.v);
		mpfr_sub(y.v, y.v, target.v, MPFR_RNDN);
		double slope = Slope(seg.var, e0);
		mpfr_sub_d(e.v, e.v, mpfr_get_d(y.v, MPFR_RNDN) / slope, MPFR_RNDN);
		/* t = (e - delta)/u, and the doubles either side */
		mpfr_sub(t.v, e.v, seg.delta.v, MPFR_RNDN);
		mpfr_mul_2si(t.v, t.v, -seg.ue, MPFR_RNDN);
		long n = mpfr_get_si(t.v, MPFR_RNDD);
		mpfr_sub_si(t.v, t.v, n, MPFR_RNDN);
		double f = mpfr_get_d(t.v, MPFR_RNDN);
		double h = std::fabs(slope) * std::ldexp(1.0, seg.ue - seg.ve);
		worstSlope = std::fmax(worstSlope, h);
		groups[seg.group].crossings++;
		for (int side = 0; side < 2; side++) {
			double m = double(n + side);
			if (m < seg.nmin || m > seg.nmax)
				continue;
			double x = seg.x0 + std::ldexp(m, seg.ue);
			Keep({h * std::fabs(f - side), seg.negate ? -x : x, seg.group, 0, 0});
		}
	}
}

/* log2 of the distance of func(x) from a midpoint, in ulp, and the correctly rounded result. */
double
Measure(const char *func, double x, double *result)
{
	bool sine = std::strcmp(func, "sin") == 0;
	Real a(53), y(256), r(53);
	mpfr_set_d(a.v, x, MPFR_RNDN);
	if (sine) {
		mpfr_sin(y.v, a.v, MPFR_RNDN);
		mpfr_sin(r.v, a.v, MPFR_RNDN);
	} else {
		mpfr_cos(y.v, a.v, MPFR_RNDN);
		mpfr_cos(r.v, a.v, MPFR_RNDN);
	}
	*result = mpfr_get_d(r.v, MPFR_RNDN);
	/* y scaled so that an ulp is 1: its fraction's distance from 1/2 */
	mpfr_mul_2si(y.v, y.v, 53 - mpfr_get_exp(y.v), MPFR_RNDN);
	mpfr_abs(y.v, y.v, MPFR_RNDN);
	mpfr_frac(y.v, y.v, MPFR_RNDN);
	mpfr_sub_d(y.v, y.v, 0.5, MPFR_RNDN);
	mpfr_abs(y.v, y.v, MPFR_RNDN);
	mpfr_log2(y.v, y.v, MPFR_RNDN);
	return mpfr_get_d(y.v, MPFR_RNDN);
}

int
NewGroup(const std::string &name, const char *func, int cls)
{
	groups.push_back({name, func, cls, 0});
	kept.emplace_back();
	return (int)groups.size() - 1;
}

/* c = 0: x in [2^-27, 2^-17), both functions. */
void
SmallArguments(std::vector<Segment> *segs)
{
	char name[80];
	for (int ex = -27; ex <= -18; ex++) {
		Segment s;
		s.var = kCosine;
		s.x0 = 0;
		s.ue = ex - 52;
		s.ve = -53;
		s.nmin = 0x1p52;
		s.nmax = 0x1p53 - 1;
		s.negate = false;
		std::snprintf(name, sizeof name, "cos, x in [2^%d, 2^%d)", ex, ex + 1);
		s.group = NewGroup(name, "cos", 0);
		mpfr_set_si_2exp(s.lo.v, 1, ex, MPFR_RNDN);
		mpfr_set_si_2exp(s.hi.v, 1, ex + 1, MPFR_RNDN);
		segs->push_back(s);
		if (ex < -26)
			continue;
		/* sin x below 2^ex for x up to asin 2^ex, in the binade under */
		Real edge;
		mpfr_set_si_2exp(edge.v, 1, ex, MPFR_RNDN);
		mpfr_asin(edge.v, edge.v, MPFR_RNDN);
		s.var = kSine;
		std::snprintf(name, sizeof name, "sin, x in [2^%d, asin 2^%d)", ex, ex);
		s.group = NewGroup(name, "sin", 1);
		s.ve = ex - 53;
		s.hi = edge;
		segs->push_back(s);
		std::snprintf(name, sizeof name, "sin, x in [asin 2^%d, 2^%d)", ex, ex + 1);
		s.group = NewGroup(name, "sin", 1);
		s.ve = ex - 52;
		s.lo = edge;
		mpfr_set_si_2exp(s.hi.v, 1, ex + 1, MPFR_RNDN);
		segs->push_back(s);
	}
}

/* c = k pi/2, k = 1 to 4, both sides. */
void
NearHalfPi(std::vector<Segment> *segs, int sine_top, int cosine_top)
{
	Real half_pi(400), c(400), d(400);
	mpfr_const_pi(half_pi.v, MPFR_RNDN);
	mpfr_div_2ui(half_pi.v, half_pi.v, 1, MPFR_RNDN);
	char name[80];
	for (int k = 1; k <= 4; k++) {
		mpfr_mul_ui(c.v, half_pi.v, k, MPFR_RNDN);
		double x0 = mpfr_get_d(c.v, MPFR_RNDN);
		int ex;
		std::frexp(x0, &ex);
		mpfr_set_d(d.v, x0, MPFR_RNDN);
		mpfr_sub(d.v, d.v, c.v, MPFR_RNDN);
		for (int side : {1, -1})
			for (Variant var : {kSine, kCosine}) {
				/* +-sin e is cos x for odd k, sin x for even k */
				const char *func = (var == kSine) == (k % 2 == 1) ? "cos" : "sin";
				Segment s;
				s.var = var;
				s.x0 = x0;
				mpfr_set(s.delta.v, d.v, MPFR_RNDN);
				s.ue = ex - 1 - 52;
				s.nmin = -0x1p52;
				s.nmax = 0x1p52;
				s.negate = side < 0;
				std::snprintf(name, sizeof name, "%s, x = %d pi/2 %c e", func, k, side > 0 ? '+' : '-');
				s.group = NewGroup(name, func, 2);
				if (var == kCosine) {
					s.ve = -53;
					mpfr_set_zero(s.lo.v, 1);
					mpfr_set_si_2exp(s.hi.v, side, cosine_top, MPFR_RNDN);
					if (side < 0)
						mpfr_swap(s.lo.v, s.hi.v);
					segs->push_back(s);
					continue;
				}
				/* |sin e| in [2^er, 2^(er + 1)) */
				for (int er = -27; er < sine_top; er++) {
					s.ve = er - 52;
					mpfr_set_si_2exp(s.lo.v, 1, er, MPFR_RNDN);
					mpfr_asin(s.lo.v, s.lo.v, MPFR_RNDN);
					mpfr_set_si_2exp(s.hi.v, 1, er + 1, MPFR_RNDN);
					mpfr_asin(s.hi.v, s.hi.v, MPFR_RNDN);
					if (side < 0) {
						mpfr_swap(s.lo.v, s.hi.v);
						mpfr_neg(s.lo.v, s.lo.v, MPFR_RNDN);
						mpfr_neg(s.hi.v, s.hi.v, MPFR_RNDN);
					}
					segs->push_back(s);
				}
			}
	}
}

void
PrintRow(const char *func, double x, double result, double log2d)
{
	std::printf("%s\t%a\t%a\t%.1f\n", func, x, result, log2d);
}

} // namespace

int
main(int argc, char **argv)
{
	if (argc > 2) {
		if (argc % 2 == 0) {
			std::fprintf(stderr, "usage: crsincos_solve [keep] | crsincos_solve func x ...\n");
			return 2;
		}
		for (int i = 1; i + 1 < argc; i += 2) {
			double x = std::strtod(argv[i + 1], nullptr), y;
			double d = Measure(argv[i], x, &y);
			PrintRow(std::strcmp(argv[i], "sin") == 0 ? "sin" : "cos", x, y, d);
		}
		return 0;
	}
	size_t keep = argc == 2 ? std::strtoul(argv[1], nullptr, 10) : 6;
	InitSeries();
	std::vector<Segment> segs;
	SmallArguments(&segs);
	NearHalfPi(&segs, -16, -16);
	for (const Segment &s : segs)
		Solve(s);

	/* measure what was kept: the estimate should agree */
	double worst_gap = 0;
	for (auto &v : kept)
		for (Candidate &c : v) {
			c.measured = Measure(groups[c.group].func, c.x, &c.result);
			worst_gap = std::fmax(worst_gap, std::fabs(c.measured - std::log2(c.estimate)));
		}
	auto harder = [](const Candidate &a, const Candidate &b) { return a.measured < b.measured; };
	long total = 0;
	for (int cls = 0; cls < 3; cls++) {
		std::vector<Candidate> rows, rest;
		for (size_t g = 0; g < groups.size(); g++) {
			if (groups[g].cls != cls)
				continue;
			total += groups[g].crossings;
			std::vector<Candidate> v = kept[g];
			std::sort(v.begin(), v.end(), harder);
			std::fprintf(stderr, "%-34s %9ld crossings, hardest %s\n", groups[g].name.c_str(),
			    groups[g].crossings, v.empty() ? "-" : std::to_string(v[0].measured).c_str());
			if (v.empty())
				continue;
			rows.push_back(v[0]);
			rest.insert(rest.end(), v.begin() + 1, v.end());
		}
		std::sort(rest.begin(), rest.end(), harder);
		rows.insert(rows.end(), rest.begin(), rest.begin() + std::min(keep, rest.size()));
		std::sort(rows.begin(), rows.end(), harder);
		std::printf("# %s\n", kClasses[cls]);
		for (const Candidate &c : rows)
			PrintRow(groups[c.group].func, c.x, c.result, c.measured);
	}
	std::fprintf(stderr, "%ld crossings; slopes up to 2^%.1f ulp per double; the estimates' log2 within %.1e of MPFR's\n",
	    total, std::log2(worstSlope), worst_gap);
	return 0;
}
