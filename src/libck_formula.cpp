/*
 * libck_formula - the command's arithmetic for programs that hold their
 * points in memory
 *
 * The arithmetic is the commands': ck_formula_turn's is TurnPointExpanded,
 * the batch command's written-out products of one point, and
 * ck_formula_turn_n's TurnPoints, which turns eight rows at a time; both
 * give TurnPoint's bits, the one-shot command's, and their tests hold them
 * to it.  Compiled from the same units with the same flags, so the library
 * cannot print other digits.  Around them only the floating-point
 * environment: the caller's is held aside and given back, once a call.
 */
#include "ck_formula.h"
#include "fpenv.h"
#include "turn_expanded.h"
#include "turn_points.h"

#define CK_FORMULA_API extern "C" __attribute__((visibility("default")))

CK_FORMULA_API void
ck_formula_turn(const double arg[9], double point[3])
{
	SavedFp saved;
	HoldFp(&saved);
	TurnPointExpanded(arg, point);
	ReleaseFp(&saved);
}

CK_FORMULA_API void
ck_formula_turn_n(size_t n, const double *args, double *points)
{
	SavedFp saved;
	HoldFp(&saved);
	TurnPoints(n, args, points);
	ReleaseFp(&saved);
}

CK_FORMULA_API const char *
ck_formula_version(void)
{
	return CK_FORMULA_VERSION;
}

CK_FORMULA_API int
ck_formula_correctly_rounded(void)
{
#ifdef CK_FORMULA_CORRECTLY_ROUNDED
	return 1;
#else
	return 0;
#endif
}
