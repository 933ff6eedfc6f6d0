#ifndef CK_FORMULA_TURN_POINTS_H
#define CK_FORMULA_TURN_POINTS_H

#include <stddef.h>

/*
 * TurnPoints - many points at once, each the doubles TurnPoint gives
 *
 * args holds n rows of nine arguments, points receives n rows of three,
 * row after row; point i is TurnPoint(args + 9 i), bit for bit.  points
 * may be args itself.  The default floating-point environment, as for
 * TurnPoint.
 */
void TurnPoints(size_t n, const double *args, double *points);

/*
 * The paths on their own, for the tests: the written-out products one
 * row at a time (TurnPointExpanded), or over 4 or 8 rows in the lanes of
 * AVX2 or AVX-512 registers.  turn_lanes_best is the path TurnPoints
 * takes; a path that is not available must not be asked for.
 */
enum turn_lanes { TURN_LANES_SCALAR, TURN_LANES_AVX2, TURN_LANES_AVX512 };
bool turn_lanes_available(turn_lanes path);
turn_lanes turn_lanes_best(void);
void TurnPointsLanes(turn_lanes path, size_t n, const double *args, double *points);

#endif
