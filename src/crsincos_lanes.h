/*
 * The fast stage of cr_sincos over the lanes of a vector register, written
 * once and compiled for each instruction set, once for one register and
 * once for three side by side (crsincos_several.h): crsincos_vec.cpp
 * includes this file inside a namespace that defines, for that register,
 *
 *	kLanes		the number of doubles in a register
 *	V, M, I		a register of doubles, a mask of lanes, and a
 *			register of 32-bit integers, one for each lane
 *	+ - * on V	each rounded to double, never fused (fp_strict.h)
 *	Neg, Abs	the sign bit flipped or cleared
 *	FmsExact	a b - c with one rounding: used only where that is exact
 *	Splat, Select, FlipIf, Lt, Le, Ge, Eq, Ne, And, AndNot, Or, Xor, Bits
 *	TestBit		the lanes whose double has a given bit of its
 *			64-bit pattern set
 *	Trunc, ToDouble, AddI, ShrI, AndI
 *	Rows		the four doubles of kSinCosTable[i] of each lane, as
 *			four registers: the table read, exactly
 *
 * and, as a macro, CR_BLOCK, the block functions' attributes: every
 * function they call inlined into them, so that no register goes through
 * memory on a call.
 *
 * Every function here is the scalar one of crsincos.cpp of the same name,
 * its operations in the same order on each lane, so that each lane's
 * double-doubles are the scalar fast stage's to the bit.  The one change:
 * TwoProd's error term a b - fl(a b) is formed by a fused multiply-add,
 * which gives the exact error as one double, where Dekker's split and four
 * products give the same exact error in seven rounded steps; both are
 * exact because no product here comes near the underflow threshold.
 * Every factor is zero or above 2^-400: the reduced argument's two halves
 * are sums and differences of x, of k times the pieces of pi/2 and of the
 * exact errors of those products, so multiples of 2^-200 (k C4 >
 * 2^-148 for k >= 2^16), and so is d (the table's points are multiples
 * of 2^-8); d^2 and its multiples are above 2^-400.  The error terms
 * then lie above 2^-510, far from the subnormals.  Signs of zero
 * in the error terms may differ; a zero only ever meets a nonzero addend
 * on the way to the results (sin r and cos r are nonzero), so none shows.
 */

struct DDV {
	V hi, lo;
};

DDV
FastTwoSum(V a, V b)
{
	V s = a + b;
	return {s, b - (s - a)};
}

DDV
TwoSum(V a, V b)
{
	V s = a + b;
	V bb = s - a;
	return {s, (a - (s - bb)) + (b - bb)};
}

DDV
TwoProd(V a, V b)
{
	V p = a * b;
	return {p, FmsExact(a, b, p)};
}

DDV
Mul(DDV a, DDV b)
{
	DDV p = TwoProd(a.hi, b.hi);
	return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DDV
Add(DDV a, DDV b)
{
	DDV s = TwoSum(a.hi, b.hi);
	return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

DDV
Neg(DDV a)
{
	return {Neg(a.hi), Neg(a.lo)};
}

DDV
FlipIf(DDV a, M m)
{
	return {FlipIf(a.hi, m), FlipIf(a.lo, m)};
}

DDV
Select(M m, DDV a, DDV b)
{
	return {Select(m, a.hi, b.hi), Select(m, a.lo, b.lo)};
}

/* ReduceFast up to 2^40: r, and the quadrant's bits and f's sign as masks. */
struct Reduced {
	DDV r;
	M odd, half, f_neg; /* quadrant & 1, quadrant & 2, f < 0 */
};

/* The scalar ReduceFast's branch below 2^17, Cody-Waite with k in 32 bits. */
__attribute__((always_inline)) inline Reduced
ReduceShort(V ax)
{
	M small = Le(ax, Splat(0x1.921fb54442d18p-1));
	I k = Trunc(ax * Splat(0x1.45f306dc9c883p-1) + Splat(0.5));
	V kd = ToDouble(k);
	V t = ax - kd * Splat(kCodyWaite[0]);
	DDV s = TwoSum(t, Neg(kd * Splat(kCodyWaite[1])));
	DDV s2 = TwoSum(s.hi, Neg(kd * Splat(kCodyWaite[2])));
	DDV y = FastTwoSum(s2.hi, (s2.lo + s.lo) - kd * Splat(kCodyWaite[3]));
	M f_neg = Lt(y.hi, Splat(0.0));
	Reduced red;
	red.r = Select(small, DDV{ax, Splat(0.0)}, FlipIf(y, f_neg));
	red.odd = AndNot(Ne(ToDouble(AndI(k, 1)), Splat(0.0)), small);
	red.half = AndNot(Ne(ToDouble(AndI(k, 2)), Splat(0.0)), small);
	red.f_neg = AndNot(f_neg, small);
	return red;
}

/*
 * ReduceWide, from 2^17 to 2^40: k up to 2^39.35 as a double, its two
 * low bits those of ky = 2^52 + 2^51 + k, so that no 64-bit integer
 * conversion is needed, which AVX2 lacks.
 */
__attribute__((always_inline)) inline Reduced
ReduceWide(V ax)
{
	V ky = ax * Splat(0x1.45f306dc9c883p-1) + Splat(0x1.8p52);
	V kd = ky - Splat(0x1.8p52);
	const double *c = kCodyWaiteWide;
	DDV p1 = TwoProd(kd, Splat(c[0])), p2 = TwoProd(kd, Splat(c[1])), p3 = TwoProd(kd, Splat(c[2]));
	V u = (ax - p1.hi) - p1.lo;
	DDV s = TwoSum(u, Neg(p2.hi));
	DDV b = TwoSum(Neg(p2.lo), Neg(p3.hi));
	DDV z = TwoSum(s.hi, b.hi);
	DDV y = FastTwoSum(z.hi, ((z.lo + s.lo) + b.lo) - (p3.lo + kd * Splat(c[3])));
	M f_neg = Lt(y.hi, Splat(0.0));
	Reduced red;
	red.r = FlipIf(y, f_neg);
	red.odd = TestBit(ky, 0);
	red.half = TestBit(ky, 1);
	red.f_neg = f_neg;
	return red;
}

/*
 * Each lane by the scalar's branch for its |x|; a branch no lane takes is
 * skipped, and the lanes of 2^17 and more are worked as 1 in the short
 * one, whose 32-bit k they would overflow.
 */
Reduced
ReduceFast(V ax)
{
	M wide = Ge(ax, Splat(0x1p17));
	unsigned w = Bits(wide);
	if (w == 0)
		return ReduceShort(ax);
	Reduced big = ReduceWide(ax);
	if (w == (1u << kLanes) - 1)
		return big;
	Reduced red = ReduceShort(Select(wide, Splat(1.0), ax));
	red.r = Select(wide, big.r, red.r);
	red.odd = Or(And(wide, big.odd), AndNot(red.odd, wide));
	red.half = Or(And(wide, big.half), AndNot(red.half, wide));
	red.f_neg = Or(And(wide, big.f_neg), AndNot(red.f_neg, wide));
	return red;
}

void
Kernel(DDV r, DDV *sin_r, DDV *cos_r)
{
	I i = ShrI(AddI(Trunc(r.hi * Splat(512.0)), 1), 1);
	DDV sa, ca;
	Rows(i, &sa.hi, &sa.lo, &ca.hi, &ca.lo);
	DDV d = TwoSum(r.hi - ToDouble(i) * Splat(0x1p-8), r.lo);
	DDV w = TwoProd(d.hi, d.hi);
	w.lo = w.lo + Splat(2.0) * d.hi * d.lo;
	V wh = w.hi;
	const double *c = kCosTail, *e = kSinTail;
	DDV p = {Splat(-0.5) * wh,
	    Splat(-0.5) * w.lo + wh * wh * (Splat(c[0]) + wh * (Splat(c[1]) + wh * Splat(c[2])))};
	V v = wh * (Splat(e[0]) + wh * (Splat(e[1]) + wh * (Splat(e[2]) + wh * Splat(e[3]))));
	DDV cd = Mul(ca, d), sd = Mul(sa, d);
	DDV u = Add(cd, Mul(sa, p));
	u.lo = u.lo + cd.hi * v;
	*sin_r = Add(sa, u);
	u = Add(Neg(sd), Mul(ca, p));
	u.lo = u.lo - sd.hi * v;
	*cos_r = Add(ca, u);
}

/*
 * The fast stage's sin x and cos x in each lane it takes, |x| in
 * [2^-26, 2^40); the other lanes (tiny, large, inf or NaN) are worked as
 * x = 1, so that no invalid operation is raised for them, and left to the
 * caller.  Quadrant's table as sign flips: an odd quadrant swaps the two,
 * quadrants 2 and 3 negate the sine, 1 and 2 the cosine, a negative x the
 * sine again; each a flip of the sign bits of both parts, exactly the
 * scalar negations.
 */
M
Fast(V x, DDV *sin_x, DDV *cos_x)
{
	V ax = Abs(x);
	M taken = And(Ge(ax, Splat(0x1p-26)), Lt(ax, Splat(0x1p40)));
	ax = Select(taken, ax, Splat(1.0));
	Reduced red = ReduceFast(ax);
	DDV s, c;
	Kernel(red.r, &s, &c);
	DDV sin_rho = FlipIf(s, red.f_neg);
	*sin_x = FlipIf(Select(red.odd, c, sin_rho), Xor(red.half, Lt(x, Splat(0.0))));
	*cos_x = FlipIf(Select(red.odd, sin_rho, c), Xor(red.half, red.odd));
	return taken;
}

/* RoundFast: the lanes whose rounding the fast stage's error cannot change. */
M
RoundFast(DDV y, V *out)
{
	V e = Abs(y.hi) * Splat(2 * cr_fast_bound);
	V a = y.hi + (y.lo - e), b = y.hi + (y.lo + e);
	*out = a;
	return Eq(a, b);
}

/*
 * cr_sincos of the m arguments of one block, 1 <= m <= kLanes: a lane the
 * fast stage does not take, or whose sine or cosine fails the rounding
 * test, is worked again by cr_sincos from the argument kept aside, so
 * that s and c may be x itself.  A full block is loaded from x and its
 * results stored to s and c directly; a shorter one, or one with a lane
 * left to cr_sincos, goes through a block on the stack, padded with 1.
 */
CR_BLOCK void
SinCosBlock(size_t m, const double *x, double *s, double *c)
{
	double xb[kLanes];
	const double *in = x;
	if (m < (size_t)kLanes) {
		for (int l = 0; l < kLanes; l++)
			xb[l] = (size_t)l < m ? x[l] : 1.0;
		in = xb;
	}
	V vx = Load(in);
	DDV ys, yc;
	V vs, vc;
	M taken = Fast(vx, &ys, &yc);
	M decided = And(taken, And(RoundFast(ys, &vs), RoundFast(yc, &vc)));
	unsigned left = ~Bits(decided) & (~0u >> (32 - m));
	if (m == (size_t)kLanes && left == 0) {
		Store(s, vs);
		Store(c, vc);
		return;
	}
	double sb[kLanes], cb[kLanes];
	Store(xb, vx);
	Store(sb, vs);
	Store(cb, vc);
	for (size_t l = 0; l < m; l++) {
		if (left >> l & 1)
			cr_sincos(xb[l], &sb[l], &cb[l]);
		s[l] = sb[l];
		c[l] = cb[l];
	}
}

/* The fast stage's double-doubles before the rounding test, for the tests: one block. */
CR_BLOCK void
FastBlock(size_t m, const double *x, double (*dd)[4], bool *taken)
{
	double xb[kLanes], out[4][kLanes];
	for (int l = 0; l < kLanes; l++)
		xb[l] = (size_t)l < m ? x[l] : 1.0;
	DDV ys, yc;
	unsigned t = Bits(Fast(Load(xb), &ys, &yc));
	Store(out[0], ys.hi);
	Store(out[1], ys.lo);
	Store(out[2], yc.hi);
	Store(out[3], yc.lo);
	for (size_t l = 0; l < m; l++) {
		for (int j = 0; j < 4; j++)
			dd[l][j] = out[j][l];
		taken[l] = t >> l & 1;
	}
}
