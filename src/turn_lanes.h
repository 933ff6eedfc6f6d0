/*
 * TurnPointExpanded's products over the lanes of a register, written once
 * and compiled for each instruction set: turn_points.cpp includes this
 * inside each namespace of lanes_x86.h, which defines, for that set, a
 * register of doubles V with + and * each rounded to double (never fused:
 * fp_strict.h), Neg (the sign flipped), Splat, Load and Store.  Each
 * lane does what TurnPointExpanded does to one row, operation for
 * operation in its order, so each gives its doubles; that unit's comment
 * says why they are TurnPoint's for finite rows.
 */

/* The lanes of a block from at on, one register's worth: the points' coordinates in p0, p1, p2. */
void
Products(const Block &k, int at, double *p0, double *p1, double *p2)
{
	V sa = Load(k.s + at), ca = Load(k.c + at);
	V sb = Load(k.s + kBlock + at), cb = Load(k.c + kBlock + at);
	V st = Load(k.s + 2 * kBlock + at), ct = Load(k.c + 2 * kBlock + at);
	V x = Load(k.x + at), y = Load(k.y + at), z = Load(k.z + at);

	V a10 = Neg(sa) * Neg(st), a12 = Neg(sa) * ct;
	V a20 = ca * Neg(st), a22 = ca * ct;

	V b01 = st * Neg(sa), b02 = st * ca;
	V b11 = ca * ca + a12 * Neg(sa), b12 = ca * sa + a12 * ca;
	V b21 = sa * ca + a22 * Neg(sa), b22 = sa * sa + a22 * ca;

	V c00 = cb * ct + sb * a20;
	V c01 = cb * b01 + sb * b21;
	V c02 = cb * b02 + sb * b22;
	V c20 = Neg(sb) * ct + cb * a20;
	V c21 = Neg(sb) * b01 + cb * b21;
	V c22 = Neg(sb) * b02 + cb * b22;

	V r00 = c00 * cb + c02 * sb, r02 = c00 * Neg(sb) + c02 * cb;
	V r10 = a10 * cb + b12 * sb, r12 = a10 * Neg(sb) + b12 * cb;
	V r20 = c20 * cb + c22 * sb, r22 = c20 * Neg(sb) + c22 * cb;
	V r01 = c01, r11 = b11, r21 = c21;

	V zero = Splat(0.0);
	Store(p0 + at, ((zero + r00 * x) + r01 * y) + r02 * z);
	Store(p1 + at, ((zero + r10 * x) + r11 * y) + r12 * z);
	Store(p2 + at, ((zero + r20 * x) + r21 * y) + r22 * z);
}
