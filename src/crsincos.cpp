/*
 * cr_sin, cr_cos - sine and cosine of a double, correctly rounded to nearest
 *
 * Special cases.  sin and cos of +-inf or NaN are NaN.  For |x| < 2^-26,
 * sin x = x (1 - x^2/6 + ...) lies within x^2/6 < 2^-54 relative of x,
 * less than half the gap to a neighbour of x even below a power of two, so
 * it rounds to x (+-0 and subnormals included).  For |x| < 2^-27,
 * cos x > 1 - 2^-55 rounds to 1.
 *
 * Reduction.  |x| = (q + f) pi/2 with q an integer and |f| <= 1/2; only q
 * mod 4 matters.  For |x| <= pi/4, q = 0 and r = x exactly.  Otherwise
 * (Payne-Hanek) |x| = m 2^e with m a 53-bit integer, and m 2^e (2/pi) is
 * formed in integer arithmetic from a window of the bits of 2/pi
 * (crsincos_tables.h): the bits worth 4 or more times m 2^e are left out,
 * since they add multiples of 4 to q, and the window runs far enough that
 * the bits after it change f by less than 2^-10 of its last limb.  This is
 * exact for every double up to DBL_MAX, however close to a multiple of
 * pi/2, to the precision the window is asked for.
 *
 * Fast stage.  |f| to 160 bits, then r = |f| pi/2 as a double-double:
 * with |f| >= 2^-64, which holds for every double (the nearest to a
 * multiple of pi/2 of all has |f| near 2^-62), its relative error is under
 * 2^-95.  Then Taylor series in double-double, |r| <= pi/4:
 *	sin r = r + r z (-1/3! + z/5! - ... + z^11/25!),	z = r^2,
 *	cos r = 1 + z (-1/2! + z/4! - ... + z^12/26!),
 * the first term left out below 2^-101 of the result.  The terms from z^5
 * on for sin r (below 2^-28 of the result) and from z^6 on for cos r
 * (below 2^-33) are summed in plain double, with a relative error under
 * 2^-49 of their size; the others in double-double with double-double
 * coefficients, each operation within 2^-104.  Neither function amplifies
 * the error of r for |r| <= pi/4.  So the result's relative error is under
 * 2^-77; the rounding test assumes 2^-72 (MPFR at 400 bits finds none
 * above 2^-81 in a few hundred thousand values, the hardest reductions
 * among them).  If hi + (lo - 2^-71 |hi|) and hi + (lo + 2^-71 |hi|) round
 * to the same double, that double is the correctly rounded result;
 * otherwise, about once in 2^17 values, the accurate stage decides.
 * cr_sincos shares the reduction between the two functions.
 *
 * Accurate stage.  The same reduction to 256 fraction bits (then 512 if
 * need be), r = f pi/2, the Taylor series of sin r or cos r summed term by
 * term in fixed point, each term the one before times z over a small
 * integer.  Every product and division truncates by less than one unit u
 * of the last limb; errors in r (< 3.1u) and z (< 6u) and those of each
 * term (< 6.6u, as each term is less than a third of the one before) over
 * at most 60 terms stay under 420u, and the test allows 1024u.  The
 * result is rounded to nearest from y - 1024u and y + 1024u; when the two
 * agree, the result is the correctly rounded one.  At 256 bits this gives
 * a relative error under 2^-180 for every double, since |r| > 2^-62 and
 * so |sin r| > 2^-63: it decides every value that lies farther than
 * 2^-127 ulp from a midpoint.  A value lies within 2^-k ulp of one with a
 * chance of about 2^-k, so among the 2^64 doubles, twice, none is expected
 * closer than 2^-66; the hardest found here (tests/crsincos) lie near
 * 2^-32.  The 512-bit pass, under 2^-430, is a safety net that no input
 * is known to reach.
 *
 * Only integer arithmetic and double additions and multiplications, each
 * rounded to nearest: no maths library call, no fused multiply-add (the
 * unit is built with -ffp-contract=off), the same bits on every processor.
 */
#include "crsincos.h"

#include <stdint.h>
#include <string.h>

#include "crsincos_tables.h"

namespace {

const int kSin = 0, kCos = 1;
const double cr_fast_bound_value = 0x1p-72;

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

/* a b, with b = bh + bl split beforehand: z is split once for all the terms. */
DD
MulSplit(DD a, DD b, double bh, double bl)
{
	double p = a.hi * b.hi, ah, al;
	Split(a.hi, &ah, &al);
	double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
	return FastTwoSum(p, e + (a.hi * b.lo + a.lo * b.hi));
}

DD
Coefficient(const double (*c)[2], int k)
{
	return {c[k][0], c[k][1]};
}

/*
 * The polynomial sum of c[k] z^k for k = 1 .. n - 1 (the constant term is
 * the caller's): the terms from z^dd on in plain double, those below in
 * double-double.
 */
DD
Series(const double (*c)[2], int n, int dd, DD z)
{
	double zh, zl;
	Split(z.hi, &zh, &zl);
	double t = c[n - 1][0];
	for (int k = n - 2; k >= dd; k--)
		t = t * z.hi + c[k][0];
	DD a = {t, 0.0};
	for (int k = dd - 1; k >= 1; k--)
		a = Add(MulSplit(a, z, zh, zl), Coefficient(c, k));
	return MulSplit(a, z, zh, zl);
}

/* sin r for |r| <= pi/4 + 2^-60: r + r (-z/3! + ... + z^12/25!). */
DD
SinDD(DD r, DD z)
{
	return Add(r, Mul(r, Series(kSinCoefficient, 13, 5, z)));
}

/* cos r for |r| <= pi/4 + 2^-60: 1 + (-z/2! + ... + z^13/26!). */
DD
CosDD(DD z)
{
	return Add({1.0, 0.0}, Series(kCosCoefficient, 14, 6, z));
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
 * |x| = m 2^e, |x| > pi/4: the quadrant q mod 4 and the fraction f of
 * |x| 2/pi, |f| <= 1/2, as n big-endian 32-bit limbs of |f|, f[0] the
 * first 32 bits after the point; *neg when f < 0.  The truncation of the
 * window adds less than 2^-10 of the last limb's unit (see above).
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
 * The sign of the result: sin x = sin(phase pi/2 + r) with phase the quadrant
 * (plus 1 for cos x, since cos x = sin(x + pi/2)), which is +-cos r for an odd
 * phase and +-sin r for an even one; negated for phase 2 or 3, for sin r with
 * r < 0, and for the sine of x < 0.
 */
bool
Negative(int phase, bool f_neg, int func, double x)
{
	return ((phase >= 2) != (phase % 2 == 0 && f_neg)) != (func == kSin && x < 0);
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

template <int n>
bool
Accurate(double x, int func, double *y)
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
	int phase = (quadrant + func) & 3, use = phase & 1;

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
	double nearest = ToDouble(sum);
	*y = Negative(phase, f_neg, func, x) ? -nearest : nearest;
	return lo == hi;
}

/*
 * The fast stage's reduction: r with |x| = (quadrant + f) pi/2 + ...,
 * r = |f| pi/2; false where |f| < 2^-64.
 */
bool
ReduceFast(double x, DD *r, int *quadrant, bool *f_neg)
{
	Argument arg = Decompose(x);
	*quadrant = 0;
	*f_neg = false;
	if (arg.small) {
		*r = {x < 0 ? -x : x, 0.0};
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

/* sin x or cos x from sin r and cos r, as the quadrant and the signs say. */
DD
Assemble(int func, double x, int quadrant, bool f_neg, DD r, DD z)
{
	int phase = (quadrant + func) & 3;
	DD y = phase & 1 ? CosDD(z) : SinDD(r, z);
	if (Negative(phase, f_neg, func, x))
		y = {-y.hi, -y.lo};
	return y;
}

/* The rounding test: hi + lo rounded, if the fast stage's error cannot change it. */
bool
RoundFast(DD y, double *out)
{
	/* twice the bound, for |hi + lo| > |hi| and the rounding of lo +- e */
	double e = (y.hi < 0 ? -y.hi : y.hi) * (2 * cr_fast_bound_value);
	double a = y.hi + (y.lo - e), b = y.hi + (y.lo + e);
	*out = a;
	return a == b;
}

double
AccurateStage(double x, int func)
{
	double y;
	if (!Accurate<8>(x, func, &y))
		Accurate<16>(x, func, &y); /* reached by no input known */
	return y;
}

/* The cases the header comment lists first: true, with the result in *y, for those. */
bool
Special(double x, int func, double *y)
{
	uint64_t b = BitsOf(x) & ~(1ull << 63);
	if (b >= 0x7ff0000000000000u) /* inf or NaN */
		*y = x - x;
	else if (func == kSin && b < 0x3e50000000000000u) /* |x| < 2^-26 */
		*y = x;
	else if (func == kCos && b < 0x3e40000000000000u) /* |x| < 2^-27 */
		*y = 1.0;
	else
		return false;
	return true;
}

double
Evaluate(double x, int func)
{
	double y;
	if (Special(x, func, &y))
		return y;
	double hi, lo;
	if (cr_fast(x, func, &hi, &lo) && RoundFast({hi, lo}, &y))
		return y;
	return AccurateStage(x, func);
}

} // namespace

const double cr_fast_bound = cr_fast_bound_value;

bool
cr_fast(double x, int func, double *hi, double *lo)
{
	DD r;
	int quadrant;
	bool f_neg;
	if (!ReduceFast(x, &r, &quadrant, &f_neg))
		return false;
	DD y = Assemble(func, x, quadrant, f_neg, r, Mul(r, r));
	*hi = y.hi;
	*lo = y.lo;
	return true;
}

bool
cr_accurate(double x, int func, int limbs, double *y)
{
	return limbs == 8 ? Accurate<8>(x, func, y) : Accurate<16>(x, func, y);
}

double
cr_sin(double x)
{
	return Evaluate(x, kSin);
}

double
cr_cos(double x)
{
	return Evaluate(x, kCos);
}

void
cr_sincos(double x, double *sin_x, double *cos_x)
{
	double y[2];
	bool done[2] = {Special(x, kSin, &y[0]), Special(x, kCos, &y[1])};
	DD r;
	int quadrant;
	bool f_neg;
	if (!(done[0] && done[1]) && ReduceFast(x, &r, &quadrant, &f_neg)) {
		DD z = Mul(r, r);
		for (int func = kSin; func <= kCos; func++)
			if (!done[func])
				done[func] = RoundFast(Assemble(func, x, quadrant, f_neg, r, z), &y[func]);
	}
	for (int func = kSin; func <= kCos; func++)
		if (!done[func])
			y[func] = AccurateStage(x, func);
	*sin_x = y[0];
	*cos_x = y[1];
}
