#ifndef CK_FORMULA_TURN_POINTS_H
#define CK_FORMULA_TURN_POINTS_H

#include <stddef.h>

/*
 * TurnPoints - many points at once, each the doubles TurnPoint gives
 *
 * args holds n rows of nine arguments, points receives n rows of three,
 * row after row; point i is TurnPoint(args + 9 i), bit for bit.  points
 * may be args itself.  The default floating-point environment, as for
 * TurnPoint.  On the process's path (cpu_lanes.h): the written-out
 * products one row at a time (TurnPointExpanded) on the scalar one, or
 * over 4 or 8 rows in the lanes of AVX2 or AVX-512 registers.
 */
void TurnPoints(size_t n, const double *args, double *points);

#endif
