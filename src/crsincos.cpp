/*
 * cr_sin, cr_cos, cr_sincos - sine and cosine of a double, correctly
 * rounded to nearest
 *
 * Method
 *	Reduction: |x| = (q + f) pi/2 with q an integer and |f| <= 1/2 (a
 *	little more below 2^40); only q mod 4 matters, and r = |f| pi/2, the
 *	sign of f kept apart.  For |x| <= pi/4, q = 0 and r = x exactly.
 *	Below 2^40 by Cody-Waite in double (up to 2^17 with k times each
 *	piece of pi/2 exact as a double, beyond as a double-double), beyond
 *	by Payne-Hanek in integer arithmetic (ReduceFast, Reduce).
 *
 *	Fast stage: sin r and cos r as double-doubles from a table of
 *	sin(i/256) and cos(i/256) and short series in d = r - i/256
 *	(Kernel), then sin x and cos x from the quadrant (Quadrant).  If the
 *	result moved down and up by its error bound rounds to one double,
 *	that double is the answer (RoundFast).
 *
 *	Accurate stage, for the values the rounding test leaves, about one
 *	in 2^13: the reduction to 256 bits, the Taylor series in fixed
 *	point and the same test with its own bound; then at 512 bits if
 *	need be (TaylorFixed).
 *
 *	cr_sincos shares the reduction and the fast stage between the two
 *	functions (Evaluate).
 *
 * Special cases
 *	sin and cos of +-inf or NaN are NaN.
 *	sin x = x for |x| < 2^-26: sin x = x (1 - x^2/6 + ...) lies within
 *	x^2/6 < 2^-54 relative of x, less than half the gap to a neighbour of
 *	x even below a power of two, so it rounds to x (+-0 and subnormals
 *	included).
 *	cos x = 1 for |x| < 2^-27: 1 - 2^-55 < cos x <= 1 rounds to 1.
 *
 * Accuracy
 *	Correctly rounded for every double.  The fast stage's relative
 *	error is proven under 2^-70.09 (Kernel), and MPFR at 400 bits finds
 *	none above 2^-71.6; its rounding test allows 2^-68, a margin of over
 *	four against a slip in that count.  The accurate stage's is under
 *	2^-180 at 256 bits, which decides every value farther than 2^-127 ulp
 *	from a midpoint; the hardest found here (tests/crsincos) lie near
 *	2^-32 for random arguments and 2^-54.6 for small ones.
 *
 *	Only integer arithmetic and double additions and multiplications,
 *	each rounded to nearest: no maths library call, no fused
 *	multiply-add (fp_strict.h keeps the compiler from fusing), the same
 *	bits on every processor.  The exact steps hold only so: the unit
 *	refuses to build where doubles are evaluated wider (FLT_EVAL_METHOD
 *	!= 0) or under -ffast-math, and it assumes the default
 *	floating-point environment, rounding to nearest without flushing
 *	subnormals, which its callers restore (fesetenv(FE_DFL_ENV)) if they
 *	change it.  Under a directed rounding mode, or with products fused
 *	into sums, many results would be wrong.
 */
#include "fp_strict.h"
#include "crsincos.h"
#include "crsincos_stages.h"

#include <float.h>
#include <stdint.h>
#include <string.h>

#include "crsincos_guards.h"
#include "crsincos_tables.h"

namespace {

uint64_t
BitsOf(double x)
{
	uint64_t b;
	memcpy(&b, &x, sizeof b);
	return b;
}

/* 2^k for -1022 <= k <= 1023. */
double
Pow2(int k)
{
	uint64_t b = (uint64_t)(k + 1023) << 52;
	double x;
	memcpy(&x, &b, sizeof x);
	return x;
}

/* Double-double arithmetic: a value hi + lo with |lo| <= ulp(hi)/2. */
struct DD {
	double hi, lo;
};

/* a + b exactly, for |a| >= |b|. */
DD
FastTwoSum(double a, double b)
{
	double s = a + b;
	return {s, b - (s - a)};
}

/* a + b exactly, for any a and b. */
DD
TwoSum(double a, double b)
{
	double s = a + b;
	double bb = s - a;
	return {s, (a - (s - bb)) + (b - bb)};
}

/* a = hi + lo with each part of at most 26 bits (Veltkamp). */
void
Split(double a, double *hi, double *lo)
{
	double p = 134217729.0 * a; /* 2^27 + 1 */
	*hi = p - (p - a);
	*lo = a - *hi;
}

/* a b exactly (Dekker), with no fused multiply-add. */
DD
TwoProd(double a, double b)
{
	double p = a * b, ah, al, bh, bl;
	Split(a, &ah, &al);
	Split(b, &bh, &bl);
	return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD
Mul(DD a, DD b)
{
	DD p = TwoProd(a.hi, b.hi);
	return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD
Add(DD a, DD b)
{
	DD s = TwoSum(a.hi, b.hi);
	return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

/* 32 bits of the little-endian integer q[0..n) from bit pos >= 0 on. */
uint32_t
Bits32(const uint32_t *q, int n, int pos)
{
	int i = pos / 32, shift = pos % 32;
	uint64_t v = i < n ? q[i] : 0;
	if (i + 1 < n)
		v |= (uint64_t)q[i + 1] << 32;
	return (uint32_t)(v >> shift);
}

/*
 * Payne-Hanek: |x| = m 2^e, |x| > pi/4: the quadrant q mod 4 and the
 * fraction f of |x| 2/pi, |f| <= 1/2, as n big-endian 32-bit limbs of |f|,
 * f[0] the first 32 bits after the point; *neg when f < 0.
 *
 * m is a 53-bit integer, and m 2^e (2/pi) is formed in integer arithmetic
 * from a window of n + 3 words of the bits of 2/pi (crsincos_tables.h):
 * the bits worth 4 or more times m 2^e are left out, since they add
 * multiples of 4 to q, and the window runs far enough that the bits after
 * it change f by less than 2^-10 of its last limb's unit.  This is exact
 * for every double up to DBL_MAX, however close to a multiple of pi/2, to
 * the precision asked for.
 */
template <int n>
int
Reduce(uint64_t m, int e, uint32_t *f, bool *neg)
{
	const int k = n + 3; /* window of 2/pi, in words */
	int w0 = e >= 2 ? (e - 2) / 32 : 0;
	const uint32_t *w = kTwoOverPi + w0;

	/* product m * window, little-endian in k + 2 limbs */
	uint32_t p[k + 2];
	uint64_t ml = m & 0xffffffffu, mh = m >> 32, carry = 0;
	for (int i = 0; i < k; i++) {
		uint64_t t = (uint64_t)w[k - 1 - i] * ml + carry;
		p[i] = (uint32_t)t;
		carry = t >> 32;
	}
	p[k] = (uint32_t)carry;
	p[k + 1] = 0;
	carry = 0;
	for (int i = 0; i < k; i++) {
		uint64_t t = (uint64_t)w[k - 1 - i] * mh + p[i + 1] + carry;
		p[i + 1] = (uint32_t)t;
		carry = t >> 32;
	}
	p[k + 1] = (uint32_t)carry;

	int s = 32 * (w0 + k) - e; /* bits of p after the point, at least 32 n + 63 */
	int q = Bits32(p, k + 2, s) & 3;
	int i = s / 32, shift = s % 32;
	for (int j = 0; j < n; j++, i--)
		f[j] = shift ? p[i] << (32 - shift) | p[i - 1] >> shift : p[i - 1];
	*neg = f[0] >> 31;
	if (*neg) { /* |f - 1| = 1 - f: negate the n limbs */
		uint64_t c = 1;
		for (int j = n - 1; j >= 0; j--) {
			c += (uint32_t)~f[j];
			f[j] = (uint32_t)c;
			c >>= 32;
		}
		q = (q + 1) & 3;
	}
	return q;
}

int
LeadingZeros(const uint32_t *f, int n)
{
	int z = 0;
	for (int j = 0; j < n; j++, z += 32)
		if (f[j] != 0) {
			uint32_t v = f[j];
			for (int step = 16; step > 0; step /= 2)
				if (!(v >> (32 - step))) {
					v <<= step;
					z += step;
				}
			return z;
		}
	return z;
}

/* 64 bits of the big-endian fraction f[0..n) from bit start on. */
uint64_t
Bits64(const uint32_t *f, int n, int start)
{
	int i = start / 32, shift = start % 32;
	uint64_t a = i < n ? f[i] : 0, b = i + 1 < n ? f[i + 1] : 0, c = i + 2 < n ? f[i + 2] : 0;
	uint64_t v = a << 32 | b;
	if (shift)
		v = v << shift | c >> (32 - shift);
	return v;
}

struct Argument {
	uint64_t m; /* |x| = m 2^e */
	int e;
	bool small; /* |x| <= pi/4: no reduction */
};

Argument
Decompose(double x)
{
	uint64_t b = BitsOf(x) & ~(1ull << 63);
	/* the double below pi/4 */
	return {(b & ((1ull << 52) - 1)) | 1ull << 52, (int)(b >> 52) - 1075,
	    b <= BitsOf(0x1.921fb54442d18p-1)};
}

/*
 * sin x and cos x from sin rho and cos rho, |x| = q pi/2 + rho: each
 * quarter turn takes (cos, sin) to (-sin, cos),
 *
 *	q mod 4 | sin |x|  | cos |x|
 *	   0    |  sin rho |  cos rho
 *	   1    |  cos rho | -sin rho
 *	   2    | -sin rho | -cos rho
 *	   3    | -cos rho |  sin rho
 *
 * and the sine is odd, so sin x takes the sign of x; the cosine is even.
 * rho = -r for f < 0: the callers pass sin rho = -sin r, cos rho = cos r.
 */
template <class T>
void
Quadrant(int q, bool x_neg, T sin_rho, T cos_rho, T *sin_x, T *cos_x)
{
	switch (q & 3) {
	case 0:
		*sin_x = sin_rho;
		*cos_x = cos_rho;
		break;
	case 1:
		*sin_x = cos_rho;
		*cos_x = -sin_rho;
		break;
	case 2:
		*sin_x = -sin_rho;
		*cos_x = -cos_rho;
		break;
	default:
		*sin_x = -cos_rho;
		*cos_x = sin_rho;
		break;
	}
	if (x_neg)
		*sin_x = -*sin_x;
}

/*
 * Fixed-point numbers for the accurate stage: n + 1 little-endian 32-bit
 * limbs, limb n the integer part, limb 0 worth 2^(-32 n) (the unit u).
 */
template <int n>
struct Fix {
	uint32_t w[n + 1];
};

template <int n>
Fix<n>
Zero()
{
	Fix<n> a;
	memset(a.w, 0, sizeof a.w);
	return a;
}

template <int n>
bool
IsZero(const Fix<n> &a)
{
	for (uint32_t v : a.w)
		if (v)
			return false;
	return true;
}

template <int n>
Fix<n>
AddFix(const Fix<n> &a, const Fix<n> &b)
{
	Fix<n> c;
	uint64_t carry = 0;
	for (int i = 0; i <= n; i++) {
		carry += (uint64_t)a.w[i] + b.w[i];
		c.w[i] = (uint32_t)carry;
		carry >>= 32;
	}
	return c;
}

/* a - b for a >= b. */
template <int n>
Fix<n>
SubFix(const Fix<n> &a, const Fix<n> &b)
{
	Fix<n> c;
	int64_t borrow = 0;
	for (int i = 0; i <= n; i++) {
		int64_t t = (int64_t)a.w[i] - b.w[i] - borrow;
		borrow = t < 0;
		c.w[i] = (uint32_t)(t + (borrow << 32));
	}
	return c;
}

/* a b, truncated to the unit; for a b < 2. */
template <int n>
Fix<n>
MulFix(const Fix<n> &a, const Fix<n> &b)
{
	uint64_t col[2 * n + 2] = {0};
	uint32_t p[2 * n + 2];
	/* column sums split into low and high halves so that nothing overflows */
	uint64_t hi[2 * n + 3] = {0};
	for (int i = 0; i <= n; i++)
		for (int j = 0; j <= n; j++) {
			uint64_t t = (uint64_t)a.w[i] * b.w[j];
			col[i + j] += t & 0xffffffffu;
			hi[i + j + 1] += t >> 32;
		}
	uint64_t carry = 0;
	for (int i = 0; i < 2 * n + 2; i++) {
		carry += col[i] + hi[i];
		p[i] = (uint32_t)carry;
		carry >>= 32;
	}
	Fix<n> c;
	for (int i = 0; i <= n; i++)
		c.w[i] = p[i + n];
	return c;
}

/* a / d, truncated. */
template <int n>
Fix<n>
DivSmall(const Fix<n> &a, uint32_t d)
{
	Fix<n> c;
	uint64_t rem = 0;
	for (int i = n; i >= 0; i--) {
		uint64_t cur = rem << 32 | a.w[i];
		c.w[i] = (uint32_t)(cur / d);
		rem = cur % d;
	}
	return c;
}

/* a rounded to the nearest double, ties to even; a != 0, a >= 2^-900. */
template <int n>
double
ToDouble(const Fix<n> &a)
{
	int top = 32 * n + 31;
	while (!(a.w[top / 32] >> (top % 32) & 1))
		top--;
	/* bit i of a is worth 2^(i - 32 n) */
	auto bit = [&](int i) { return i >= 0 && (a.w[i / 32] >> (i % 32) & 1); };
	uint64_t mant = 0;
	for (int i = top; i > top - 53; i--)
		mant = mant << 1 | bit(i);
	bool round = bit(top - 53), sticky = false;
	for (int i = top - 54; i >= 0 && !sticky; i--)
		sticky = bit(i);
	if (round && (sticky || (mant & 1)))
		mant++; /* 2^53 at most: still exact as a double */
	return (double)mant * Pow2(top - 52 - 32 * n);
}

/* The unit u times k. */
template <int n>
Fix<n>
Units(uint32_t k)
{
	Fix<n> a = Zero<n>();
	a.w[0] = k;
	return a;
}

/* m 2^e as a fixed-point number; for 2^-80 <= m 2^e < 2 and 32 n >= 80. */
template <int n>
Fix<n>
FromArgument(uint64_t m, int e)
{
	Fix<n> a = Zero<n>();
	int shift = e + 32 * n; /* bit of a that holds bit 0 of m */
	for (int i = 0; i < 53; i++)
		if (m >> i & 1) {
			int b = shift + i;
			a.w[b / 32] |= 1u << (b % 32);
		}
	return a;
}

/*
 * The accurate stage at n limbs of fraction: y, rounded to nearest, and
 * true if it is the correctly rounded sin x or cos x.
 *
 * Method.  The Payne-Hanek reduction, for every |x| > pi/4, to 32 n bits,
 * r = |f| pi/2, and the Taylor series of sin r or cos r summed term by
 * term in fixed point, each term the one before times z = r^2 over a
 * small integer.
 *
 * Error, in units u of the last limb.  Every product and division
 * truncates by less than u; the errors in r (< 3.1u) and z (< 6u) and
 * those of each term (< 6.6u, as each term is less than a third of the one
 * before) over at most 60 terms stay under 420u, and the test allows
 * 1024u: y is rounded to nearest from the sum - 1024u and the sum + 1024u,
 * and when the two agree, it is the correctly rounded result.  At n = 8
 * (256 bits) this is a relative error under 2^-180 for every double, since
 * |r| > 2^-62 and so |sin r| > 2^-63: it decides every value that lies
 * farther than 2^-127 ulp from a midpoint.  A value lies within 2^-k ulp
 * of one with a chance of about 2^-k, so among the 2^64 doubles, twice,
 * none is expected closer than 2^-66.  At n = 16, under 2^-430, it is a
 * safety net that no input is known to reach.
 */
template <int n>
bool
TaylorFixed(double x, cr_function func, double *y)
{
	Argument arg = Decompose(x);
	Fix<n> r;
	int quadrant = 0;
	bool f_neg = false;
	if (arg.small) {
		r = FromArgument<n>(arg.m, arg.e);
	} else {
		uint32_t f[n];
		quadrant = Reduce<n>(arg.m, arg.e, f, &f_neg);
		Fix<n> ff = Zero<n>(), half_pi;
		for (int j = 0; j < n; j++)
			ff.w[n - 1 - j] = f[j];
		for (int j = 0; j <= n; j++)
			half_pi.w[n - j] = kPiOver2[j];
		r = MulFix(ff, half_pi);
	}
	/* sin x needs cos r for an odd quadrant, cos x for an even one */
	int use = (quadrant + func) & 1;

	/*
	 * Taylor series, summed until a term vanishes: the terms alternate in
	 * sign, the positive and the negative ones summed apart.
	 */
	Fix<n> z = MulFix(r, r);
	Fix<n> term = use ? Units<n>(0) : r;
	if (use)
		term.w[n] = 1;
	Fix<n> plus = term, minus = Zero<n>();
	for (uint32_t k = use ? 1 : 2; !IsZero(term); k += 2) {
		term = DivSmall(MulFix(term, z), k * (k + 1));
		if ((k + 1) / 2 % 2)
			minus = AddFix(minus, term);
		else
			plus = AddFix(plus, term);
	}
	Fix<n> sum = SubFix(plus, minus), err = Units<n>(1024);
	double lo = ToDouble(SubFix(sum, err)), hi = ToDouble(AddFix(sum, err));
	/*
	 * Only the slot of the function asked for is read: the value stands
	 * for sin r or cos r as use says, with sin rho = -sin r for f < 0.
	 */
	double t = ToDouble(sum), y2[2];
	Quadrant(quadrant, x < 0, f_neg ? -t : t, t, &y2[CR_SIN], &y2[CR_COS]);
	*y = y2[func];
	return lo == hi;
}

DD
operator-(DD a)
{
	return {-a.hi, -a.lo};
}

/*
 * ReduceFast from 2^17 to 2^40, kept out of line so that ReduceFast stays
 * small enough to be inlined for the common arguments.
 */
__attribute__((noinline)) void
ReduceWide(double ax, DD *r, int *quadrant, bool *f_neg)
{
	/* k = the integer nearest fl(|x| 2/pi), exact in kd and in ky's last bits */
	double ky = ax * 0x1.45f306dc9c883p-1 + 0x1.8p52;
	double kd = ky - 0x1.8p52;
	const double *c = kCodyWaiteWide;
	DD p1 = TwoProd(kd, c[0]), p2 = TwoProd(kd, c[1]), p3 = TwoProd(kd, c[2]);
	double u = (ax - p1.hi) - p1.lo; /* exact */
	DD s = TwoSum(u, -p2.hi);
	DD b = TwoSum(-p2.lo, -p3.hi);
	DD z = TwoSum(s.hi, b.hi);
	DD y = FastTwoSum(z.hi, ((z.lo + s.lo) + b.lo) - (p3.lo + kd * c[3]));
	*quadrant = (int)(BitsOf(ky) & 3);
	*f_neg = y.hi < 0;
	*r = *f_neg ? -y : y;
}

/*
 * The fast stage's reduction: |x| = (quadrant + f) pi/2, r = |f| pi/2 as
 * a double-double, *f_neg when f < 0; false where |f| < 2^-64, which no
 * double gives.  The relative error of r is under 2^-88, and |r| <= pi/4
 * + 2^-12.1.
 *
 * Below 2^17, Cody-Waite: the quadrant is k, the integer part of
 * |x| 2/pi + 1/2 in double.  The product's error is under 2^-35, so
 * |x| 2/pi lies within 1/2 + 2^-35 of k, |r| <= pi/4 + 2^-34 and k < 2^17.
 * pi/2 = C1 + C2 + C3 + C4 + e (kCodyWaite): C1, C2, C3 of at most 36 bits
 * (35, 35 and 33), so that each k Ci is exact, |C2| < 2^-38, |C3| < 2^-76,
 * |C4| < 2^-114, |e| < 2^-168.  t = |x| - k C1 is exact (Sterbenz: k C1
 * and |x| lie within a factor of two of each other for k >= 1), s + s' =
 * t - k C2 and u + u' = s - k C3 by TwoSum, exactly, and r = u + ((u' +
 * s') - fl(k C4)).  With |s| <= |r| + 2^-59, the three roundings and k e
 * add less than 2^-104 |r| + 2^-148.7 to r.  The continued fractions of
 * 2^j 2/pi, j = -53 .. -36, bound |x - k pi/2| over all doubles in each
 * binade below 2^17 (the denominators q_i of the convergents give the
 * least |m 2^j 2/pi - n| over all m < q_{i+1}): no double there lies
 * nearer to a multiple of pi/2 than 2^-60.5, which gives a relative error
 * under 2^-88 in r, however close x is to k pi/2.
 *
 * From 2^17 to 2^40, Cody-Waite's wide form, k being too large for pieces
 * of pi/2 short enough that k times them is exact: k < 2^39.35, the
 * integer nearest fl(|x| 2/pi), comes as a double from the sum ky with
 * 2^52 + 2^51 (ky's ulp is 1: the sum rounds to an integer, ties to
 * even), so that ky - (2^52 + 2^51) is k exactly and ky's last two bits
 * are k's.  fl(|x| 2/pi) is within 2^-12.8 of |x| 2/pi (2/pi rounded to
 * 2^-53.8 of it, and the product's rounding, 2^-14), so |r| <= pi/4 +
 * 2^-12.1.  pi/2 = C1 + C2 + C3 + C4 + e (kCodyWaiteWide), each the
 * nearest double to what the ones before leave: |C2| < 2^-53.8, |C3| <
 * 2^-109, |C4| < 2^-163.6, |e| < 2^-217.  p1, p2 and p3 are k C1, k C2
 * and k C3 exactly (TwoProd; no product near the underflow threshold).  u = (|x| - p1.hi) - p1.lo is exact: p1.hi lies
 * within a factor of two of |x| (Sterbenz), and |x|, p1.hi and p1.lo are
 * multiples of 2^-52 (|x| >= 2^17, k an integer, C1 a multiple of
 * 2^-52), as is u, with |u| < 1.  s, b and z are exact (TwoSum), so
 * that
 *	|x| - k pi/2 = z.hi + (z.lo + s.lo + b.lo - p3.lo - k C4 - k e).
 * With |p2.hi| < 2^-14, |p2.lo| <= 2^-68, |p3.hi| < 2^-69.6, |p3.lo| <=
 * 2^-123, |k C4| < 2^-124.2, so |b.hi| < 2^-67.4 and |b.lo| <= 2^-120,
 * and |s.lo| <= 2^-53 |s.hi| <= 2^-53 (|z.hi| (1 + 2^-53) + 2^-67.4),
 * the tail is at most 2^-52 |z.hi| + 2^-119; its four roundings, that of
 * k C4 and k e add at most 2^-103.4 |z.hi| + 2^-170.6.  No double from
 * 2^17 to 2^40 lies nearer to a multiple of pi/2 than 2^-59.03 (continued
 * fractions again: tools/worst_reductions.py), so |z.hi| < |r| (1 +
 * 2^-51), the last sum is exact (FastTwoSum, |z.hi| > 2^-60 far above
 * the tail), and the relative error of r is under 2^-103.4 + 2^-111.5 <
 * 2^-103.3, however close x is to k pi/2.
 *
 * Beyond, Payne-Hanek (Reduce) takes |f| to 160 bits, exactly, and
 * r = |f| pi/2 is formed as a double-double: with |f| >= 2^-64, which
 * holds for every double (the nearest to a multiple of pi/2 of all has |f|
 * near 2^-62), its relative error is under 2^-95.
 */
__attribute__((always_inline)) inline bool /* into Fast, beside the tests' hook */
ReduceFast(double x, DD *r, int *quadrant, bool *f_neg)
{
	Argument arg = Decompose(x);
	double ax = x < 0 ? -x : x;
	*quadrant = 0;
	*f_neg = false;
	if (arg.small) {
		*r = {ax, 0.0};
		return true;
	}
	if (ax < 0x1p17) {
		/* k within 1/2 + 2^-35 of |x| 2/pi, and k < 2^17 */
		int k = (int)(ax * 0x1.45f306dc9c883p-1 + 0.5);
		double kd = k;
		double t = ax - kd * kCodyWaite[0]; /* exact: Sterbenz */
		DD s = TwoSum(t, -(kd * kCodyWaite[1]));
		DD s2 = TwoSum(s.hi, -(kd * kCodyWaite[2]));
		DD y = FastTwoSum(s2.hi, (s2.lo + s.lo) - kd * kCodyWaite[3]);
		*quadrant = k & 3;
		*f_neg = y.hi < 0;
		*r = *f_neg ? -y : y;
		return true;
	}
	if (ax < 0x1p40) {
		ReduceWide(ax, r, quadrant, f_neg);
		return true;
	}
	uint32_t f[5];
	*quadrant = Reduce<5>(arg.m, arg.e, f, f_neg);
	int lz = LeadingZeros(f, 5);
	if (lz >= 64)
		return false;
	/* 106 bits of |f| from its leading one, exact as far as the 160 go */
	uint64_t a = Bits64(f, 5, lz), b = Bits64(f, 5, lz + 64);
	DD ff = {(double)(a >> 11) * Pow2(-lz - 53),
	    (double)((a & 0x7ff) << 42 | b >> 22) * Pow2(-lz - 106)};
	*r = Mul(ff, {kPiOver2Hi, kPiOver2Lo});
	return true;
}

/*
 * sin r and cos r as double-doubles, for a double-double r with
 * 0 <= r <= pi/4 + 2^-12.1 (ReduceFast).
 *
 * Method.  r = a + d with a = i/256, sin a and cos a from the table as
 * double-doubles (each part the nearest double: under 2^-106 relative),
 *	sin r = sin a (1 + P) + cos a d (1 + V),
 *	cos r = cos a (1 + P) - sin a d (1 + V),
 *	P = cos d - 1 = -d^2/2 + d^4/4! - d^6/6! + d^8/8!,
 *	V = sin d / d - 1 = -d^2/3! + d^4/5! - d^6/7! + d^8/9!,
 * the terms left out under 2^-110.
 *
 * The index.  512 r.hi is exact, and (int) truncates it to j =
 * floor(512 r.hi), so i = (j + 1) >> 1 = floor((512 r.hi + 1)/2) is
 * exactly round(256 r.hi), ties up, with nothing rounded on the way, and
 * i <= 201 (256 (pi/4 + 2^-12.1) < 201.13).  (256 r.hi + 1/2 in double would itself be rounded: for r.hi =
 * 2^-9 - 2^-62 it is the tie 1 - 2^-54, which goes to 1.)  So |r.hi - a|
 * <= 2^-9, and r.hi - a is exact: r.hi itself for i = 0, and for i >= 1
 * (i - 1/2)/256 <= r.hi < (i + 1/2)/256 puts r.hi within a factor of two
 * of a (Sterbenz).  d = d.hi + d.lo = (r.hi - a) + r.lo by TwoSum,
 * exactly, |d| <= 2^-9 + |r.lo|; |r.lo| <= 2^-54 changes none of the
 * figures below.
 *
 * Error, relative to the result, with u = 2^-53.  d^2 = w.hi + w.lo to
 * 2^-104 (Dekker, with 2 d.hi d.lo), so p, -w/2 and its tail (under
 * 2^-40) summed in double, is within 2^-90 of P; cos a d, sin a d, sin a p
 * and cos a p are double-double products, each within about 2^-103 (lo lo
 * left out, two products and two sums rounded), summed in double-double.
 * These, the table and the reduction add under 2^-86.  Only V is a plain
 * double, v, and the term T = cos a d V of sin r brings the largest error.
 * |T| <= |d|^3/6 with |d| <= 2^-9, and |d| exceeds sin r by a factor of
 * 1 + 2^-19 at most (for i = 0, d = r; for i >= 1, sin r >= sin 2^-9),
 * so |T| < 2^-18/6 (1 + 2^-19) |sin r| < 2^-20.58 |sin r|.  The
 * roundings, in units of u |T|, are
 *	3	wh for d^2: d.hi^2 rounded, d.lo left out (2)
 *	1	the coefficient -1/6 rounded
 *	2	its sum with the next term, the product by wh (the errors
 *		inside, 2^-22 smaller, are left out)
 *	1	cd.hi, cos a d cut to its high part
 *	1	the product cd.hi v
 *	1	its sum into u.lo
 *	2	inside the final Add(sa, u), u.lo + sa.lo and that plus the
 *		rounding of sa.hi + u.hi: u.lo holds T now, far above an ulp
 *		of u.hi, so these count as well
 * which is 11 u |T| < 2^-70.12 |sin r|, under 2^-70.09 with the rest
 * (kFastProof).  Counted with the half-ulp each value has at the worst
 * point, r just above 2^-9 (T, v and 1/6 a third of the way up their
 * binades, d^2 and cos a d at the top of theirs), it is about 2^-70.8.  In
 * cos r, cos r >= 0.7 makes sin a d V at most 2^-27.6 of it, and its
 * error negligible.  Neither function amplifies the relative error of r
 * for 0 <= r <= pi/4 (r cos r / sin r <= 1 and r tan r < 1).
 */
void
Kernel(DD r, DD *sin_r, DD *cos_r)
{
	int i = ((int)(r.hi * 512) + 1) >> 1; /* round(256 r.hi), exactly */
	const double *t = kSinCosTable[i];
	DD sa = {t[0], t[1]}, ca = {t[2], t[3]};
	DD d = TwoSum(r.hi - i * 0x1p-8, r.lo); /* the subtraction is exact */
	DD w = TwoProd(d.hi, d.hi);
	w.lo += 2 * d.hi * d.lo;
	double wh = w.hi;
	const double *c = kCosTail, *e = kSinTail;
	DD p = {-0.5 * wh, -0.5 * w.lo + wh * wh * (c[0] + wh * (c[1] + wh * c[2]))};
	double v = wh * (e[0] + wh * (e[1] + wh * (e[2] + wh * e[3])));
	DD cd = Mul(ca, d), sd = Mul(sa, d);
	DD u = Add(cd, Mul(sa, p));
	u.lo += cd.hi * v;
	*sin_r = Add(sa, u);
	u = Add(-sd, Mul(ca, p));
	u.lo -= sd.hi * v;
	*cos_r = Add(ca, u);
}

/* The fast stage's sin x and cos x. */
bool
Fast(double x, DD *sin_x, DD *cos_x)
{
	DD r, s, c;
	int quadrant;
	bool f_neg;
	if (!ReduceFast(x, &r, &quadrant, &f_neg))
		return false;
	Kernel(r, &s, &c);
	Quadrant(quadrant, x < 0, f_neg ? -s : s, c, sin_x, cos_x);
	return true;
}

/*
 * The fast stage's proven error bound, 1.875 2^-71 = 2^-70.09 (Kernel),
 * and the one its rounding test allows, over four times as much: a margin
 * against a slip in that count.
 */
constexpr double kFastProof = 0x1.ep-71, kFastBound = 0x1p-68;
static_assert(kFastProof <= kFastBound, "the rounding test must allow the proven error");

/*
 * The rounding test: hi + lo rounded, if the fast stage's error cannot
 * change it.  If hi + (lo - e) and hi + (lo + e) round to the same double,
 * with e = 2 kFastBound |hi| (twice the bound, for |hi + lo| > |hi| and
 * the roundings of lo -+ e), the exact value lies between and rounds to
 * it as well.  About once in 2^13 values they differ.
 */
bool
RoundFast(DD y, double *out)
{
	double e = (y.hi < 0 ? -y.hi : y.hi) * (2 * kFastBound);
	double a = y.hi + (y.lo - e), b = y.hi + (y.lo + e);
	*out = a;
	return a == b;
}

/* The accurate stage: 256 bits, then 512 where those cannot decide. */
double
Accurate(double x, cr_function func)
{
	double y;
	if (!TaylorFixed<8>(x, func, &y))
		TaylorFixed<16>(x, func, &y); /* reached by no input known */
	return y;
}

/* The cases the header comment lists first: true, with the result in *y, for those. */
bool
Special(double x, cr_function func, double *y)
{
	uint64_t b = BitsOf(x) & ~(1ull << 63);
	if (b >= 0x7ff0000000000000u) /* inf or NaN */
		*y = x - x;
	else if (func == CR_SIN && b < 0x3e50000000000000u) /* |x| < 2^-26 */
		*y = x;
	else if (func == CR_COS && b < 0x3e40000000000000u) /* |x| < 2^-27 */
		*y = 1.0;
	else
		return false;
	return true;
}

/* The stages' precondition: x finite, |x| >= 2^-26. */
bool
InDomain(double x)
{
	uint64_t b = BitsOf(x) & ~(1ull << 63);
	return b >= 0x3e50000000000000u && b < 0x7ff0000000000000u;
}

/*
 * The stages in turn, y[func] for each function whose bit 1 << func is
 * set in todo: the special cases, then the fast stage and its rounding
 * test, then the accurate stage for what the test leaves.  One reduction
 * serves both functions.
 */
void
Evaluate(double x, unsigned todo, double y[2])
{
	for (int func = CR_SIN; func <= CR_COS; func++)
		if (todo >> func & 1 && Special(x, (cr_function)func, &y[func]))
			todo &= ~(1u << func);
	DD both[2];
	if (todo && Fast(x, &both[CR_SIN], &both[CR_COS]))
		for (int func = CR_SIN; func <= CR_COS; func++)
			if (todo >> func & 1 && RoundFast(both[func], &y[func]))
				todo &= ~(1u << func);
	for (int func = CR_SIN; func <= CR_COS; func++)
		if (todo >> func & 1)
			y[func] = Accurate(x, (cr_function)func);
}

} // namespace

const double cr_fast_proof = kFastProof;
const double cr_fast_bound = kFastBound;

bool
cr_fast(double x, cr_function func, double *hi, double *lo)
{
	DD both[2];
	if (!InDomain(x) || !Fast(x, &both[CR_SIN], &both[CR_COS]))
		return false;
	*hi = both[func].hi;
	*lo = both[func].lo;
	return true;
}

bool
cr_fast_round(double x, cr_function func, double *y)
{
	double hi, lo;
	return cr_fast(x, func, &hi, &lo) && RoundFast({hi, lo}, y);
}

bool
cr_reduce_fast(double x, int *quadrant, double *hi, double *lo)
{
	DD r;
	bool f_neg;
	if (!InDomain(x) || Decompose(x).small || !ReduceFast(x, &r, quadrant, &f_neg))
		return false;
	*hi = f_neg ? -r.hi : r.hi;
	*lo = f_neg ? -r.lo : r.lo;
	return true;
}

bool
cr_accurate(double x, cr_function func, int limbs, double *y)
{
	if (!InDomain(x) || (limbs != 8 && limbs != 16))
		return false;
	return limbs == 8 ? TaylorFixed<8>(x, func, y) : TaylorFixed<16>(x, func, y);
}

double
cr_sin(double x)
{
	double y[2];
	Evaluate(x, 1u << CR_SIN, y);
	return y[CR_SIN];
}

double
cr_cos(double x)
{
	double y[2];
	Evaluate(x, 1u << CR_COS, y);
	return y[CR_COS];
}

void
cr_sincos(double x, double *sin_x, double *cos_x)
{
	double y[2];
	Evaluate(x, 1u << CR_SIN | 1u << CR_COS, y);
	*sin_x = y[CR_SIN];
	*cos_x = y[CR_COS];
}
