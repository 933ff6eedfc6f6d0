/*
 * kRegisters registers of one instruction set side by side, taken as one
 * register of kRegisters times as many lanes: crsincos_vec.cpp includes
 * this file in a namespace nested in the set's, after
 *
 *	namespace one = the set's namespace;
 *	const int kRegisters = ...;
 *
 * and crsincos_lanes.h after it, so that the fast stage, written once,
 * runs over kLanes = kRegisters one::kLanes lanes at a time.
 *
 * Each operation here is the set's own, applied to each register in turn:
 * in every lane the same operation on the same operands, and so the same
 * double as the set's functions give, which are the scalar ones
 * (crsincos_lanes.h).  What changes is only the order of the
 * instructions: each step of the fast stage is issued for all the
 * registers before the next step, so that kRegisters independent chains
 * of dependent operations are in flight side by side.
 *
 * The loops over the registers are unrolled by the compiler's pragma,
 * not left to its heuristics: g++ -O2 unrolls those of two registers by
 * itself, but keeps a loop over three, and the registers' array in
 * memory, which makes the fast stage several times slower.
 */

const int kLanes = kRegisters * one::kLanes;
static_assert(kLanes <= 32, "Bits gives one bit of an unsigned to each lane");

struct V {
	one::V r[kRegisters];
};
struct M {
	one::M r[kRegisters];
};
struct I {
	one::I r[kRegisters];
};

#define CR_EACH _Pragma("GCC unroll 8") for (int u = 0; u < kRegisters; u++)

inline V operator+(V a, V b) { V c; CR_EACH c.r[u] = a.r[u] + b.r[u]; return c; }
inline V operator-(V a, V b) { V c; CR_EACH c.r[u] = a.r[u] - b.r[u]; return c; }
inline V operator*(V a, V b) { V c; CR_EACH c.r[u] = a.r[u] * b.r[u]; return c; }
inline V Splat(double a) { V c; CR_EACH c.r[u] = one::Splat(a); return c; }
inline V Load(const double *p) { V c; CR_EACH c.r[u] = one::Load(p + u * one::kLanes); return c; }
inline void Store(double *p, V a) { CR_EACH one::Store(p + u * one::kLanes, a.r[u]); }
inline V Neg(V a) { V c; CR_EACH c.r[u] = one::Neg(a.r[u]); return c; }
inline V Abs(V a) { V c; CR_EACH c.r[u] = one::Abs(a.r[u]); return c; }
inline V FmsExact(V a, V b, V d) { V c; CR_EACH c.r[u] = one::FmsExact(a.r[u], b.r[u], d.r[u]); return c; }
inline V FlipIf(V a, M m) { V c; CR_EACH c.r[u] = one::FlipIf(a.r[u], m.r[u]); return c; }
inline V Select(M m, V a, V b) { V c; CR_EACH c.r[u] = one::Select(m.r[u], a.r[u], b.r[u]); return c; }
inline M Lt(V a, V b) { M c; CR_EACH c.r[u] = one::Lt(a.r[u], b.r[u]); return c; }
inline M Le(V a, V b) { M c; CR_EACH c.r[u] = one::Le(a.r[u], b.r[u]); return c; }
inline M Ge(V a, V b) { M c; CR_EACH c.r[u] = one::Ge(a.r[u], b.r[u]); return c; }
inline M Eq(V a, V b) { M c; CR_EACH c.r[u] = one::Eq(a.r[u], b.r[u]); return c; }
inline M Ne(V a, V b) { M c; CR_EACH c.r[u] = one::Ne(a.r[u], b.r[u]); return c; }
inline M And(M a, M b) { M c; CR_EACH c.r[u] = one::And(a.r[u], b.r[u]); return c; }
inline M AndNot(M a, M b) { M c; CR_EACH c.r[u] = one::AndNot(a.r[u], b.r[u]); return c; }
inline M Or(M a, M b) { M c; CR_EACH c.r[u] = one::Or(a.r[u], b.r[u]); return c; }
inline M Xor(M a, M b) { M c; CR_EACH c.r[u] = one::Xor(a.r[u], b.r[u]); return c; }
inline M TestBit(V a, int bit) { M c; CR_EACH c.r[u] = one::TestBit(a.r[u], bit); return c; }
/* Lane l of register u is bit u one::kLanes + l: the lanes in the order of memory. */
inline unsigned
Bits(M m)
{
	unsigned b = 0;
	CR_EACH b |= one::Bits(m.r[u]) << u * one::kLanes;
	return b;
}
inline I Trunc(V a) { I c; CR_EACH c.r[u] = one::Trunc(a.r[u]); return c; }
inline V ToDouble(I a) { V c; CR_EACH c.r[u] = one::ToDouble(a.r[u]); return c; }
inline I AddI(I a, int b) { I c; CR_EACH c.r[u] = one::AddI(a.r[u], b); return c; }
inline I AndI(I a, int b) { I c; CR_EACH c.r[u] = one::AndI(a.r[u], b); return c; }
inline I ShrI(I a, int b) { I c; CR_EACH c.r[u] = one::ShrI(a.r[u], b); return c; }
inline void
Rows(I i, V *t0, V *t1, V *t2, V *t3)
{
	CR_EACH one::Rows(i.r[u], &t0->r[u], &t1->r[u], &t2->r[u], &t3->r[u]);
}

#undef CR_EACH
