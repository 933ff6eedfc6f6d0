/*
 * TurnPoints - turn many points, eight rows at a time
 *
 * Method
 *	Rows go in blocks of eight.  A row with an argument that is not
 *	finite, or whose theta = (t1 - t0) omega overflows, is turned by
 *	TurnPoint itself, as TurnPointExpanded would turn it; the block's
 *	other rows have their three angles' sines and cosines formed (the
 *	C library's sin and cos, one at a time, or with the correctly
 *	rounded ones cr_sincos_n over all 24 angles at once), and then
 *	TurnPointExpanded's written-out products over the lanes of
 *	AVX-512 or AVX2 registers (turn_lanes.h), the set that of the
 *	process's path (cpu_lanes.h) and each set's functions compiled
 *	for it alone.  Without either, each row goes through
 *	TurnPointExpanded.
 *
 * Accuracy
 *	Every path gives TurnPoint's doubles: the lanes do
 *	TurnPointExpanded's operations in its order, rounded as it rounds
 *	them (plain additions, subtractions and multiplications, which
 *	fp_strict.h keeps the compiler from fusing), from the same
 *	sines and cosines (cr_sincos_n gives cr_sincos's bits).  The tests
 *	compare every path with TurnPoint, row by row.
 */
#include "fp_strict.h"
#include <math.h>
#include <stddef.h>

#include "turn.h"
#include "turn_expanded.h"
#include "turn_points.h"
#include "cpu_lanes.h"
#ifdef CK_FORMULA_CORRECTLY_ROUNDED
#include "crsincos_vec.h"
#endif
#include "lanes_x86.h"

#ifdef CK_FORMULA_LANES_X86
#define TURN_LANES_X86 1
#endif

namespace {

const int kBlock = 8;

/* A block's finite rows: sin and cos of alpha, beta and theta, kBlock of each, and the points. */
struct Block {
	double angle[3 * kBlock], s[3 * kBlock], c[3 * kBlock];
	double x[kBlock], y[kBlock], z[kBlock];
	double p[3][kBlock];
};

#ifdef TURN_LANES_X86

/* Each set's products, on the register and arithmetic of lanes_x86.h. */
CK_FORMULA_TARGET_AVX512
namespace avx512 {
#include "turn_lanes.h"
} // namespace avx512
CK_FORMULA_TARGET_END

CK_FORMULA_TARGET_AVX2
namespace avx2 {
#include "turn_lanes.h"
} // namespace avx2
CK_FORMULA_TARGET_END

#endif /* TURN_LANES_X86 */

/* The sines and cosines of a block's angles, by the path's sin and cos. */
void
SinCosBlock(Block *k)
{
#ifdef CK_FORMULA_CORRECTLY_ROUNDED
	cr_sincos_n(3 * kBlock, k->angle, k->s, k->c);
#else
	for (int i = 0; i < 3 * kBlock; i++)
		SinCos(k->angle[i], &k->s[i], &k->c[i]);
#endif
}

void
ProductsBlock(cpu_path path, Block *k)
{
	switch (path) {
#ifdef TURN_LANES_X86
	case CPU_PATH_AVX512_WIDE:
	case CPU_PATH_AVX512:
		avx512::Products(*k, 0, k->p[0], k->p[1], k->p[2]);
		break;
	case CPU_PATH_AVX2:
		avx2::Products(*k, 0, k->p[0], k->p[1], k->p[2]);
		avx2::Products(*k, 4, k->p[0], k->p[1], k->p[2]);
		break;
#endif
	default:
		(void)k;
		break;
	}
}

/*
 * Rows [0, m) of a block: those that are not finite through TurnPoint
 * at once, the others into the lanes; a lane left over, or held by such
 * a row, turns the zero vector by zero angles.
 */
void
TurnBlock(cpu_path path, size_t m, const double *args, double *points)
{
	Block k;
	bool lane[kBlock];
	for (int l = 0; l < kBlock; l++) {
		const double *arg = (size_t)l < m ? args + 9 * l : NULL;
		double theta = 0;
		lane[l] = arg != NULL;
		if (lane[l]) {
			theta = (arg[8] - arg[7]) * arg[6];
			lane[l] = isfinite(arg[0]) && isfinite(arg[1]) && isfinite(theta) &&
			    isfinite(arg[3]) && isfinite(arg[4]) && isfinite(arg[5]);
			if (!lane[l])
				TurnPoint(arg, points + 3 * l);
		}
		k.angle[l] = lane[l] ? arg[0] : 0.0;
		k.angle[kBlock + l] = lane[l] ? arg[1] : 0.0;
		k.angle[2 * kBlock + l] = theta;
		k.x[l] = lane[l] ? arg[3] : 0.0;
		k.y[l] = lane[l] ? arg[4] : 0.0;
		k.z[l] = lane[l] ? arg[5] : 0.0;
		if (!lane[l])
			k.angle[2 * kBlock + l] = 0.0;
	}
	SinCosBlock(&k);
	ProductsBlock(path, &k);
	for (int l = 0; l < kBlock; l++)
		if (lane[l])
			for (int j = 0; j < 3; j++)
				points[3 * l + j] = k.p[j][l];
}

} // namespace

void
TurnPoints(size_t n, const double *args, double *points)
{
	cpu_path path = CpuPath();
	if (path == CPU_PATH_SCALAR) {
		for (size_t i = 0; i < n; i++)
			TurnPointExpanded(args + 9 * i, points + 3 * i);
		return;
	}
	for (size_t i = 0; i < n; i += kBlock)
		TurnBlock(path, n - i < (size_t)kBlock ? n - i : kBlock, args + 9 * i, points + 3 * i);
}
