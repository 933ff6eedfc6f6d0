/*
 * Operations on 3x3 matrices of doubles, held in plain arrays.
 */
#include "fp_strict.h"
#include "matrix.h"

/*
 * b <- a * b.  Every element is summed from +0 over k = 0, 1, 2 into a
 * temporary, so a sum of zeros or an exact cancellation is +0 whatever the
 * signs, and b is written only when the whole product is known, which makes
 * a == b safe.  No rounding or clean-up beyond that of each operation.
 */
void
MultMatrix(double (*a)[3], double (*b)[3])
{
	double t[3][3];

	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++) {
			t[i][j] = 0.0;
			for (int k = 0; k < 3; k++)
				t[i][j] += a[i][k] * b[k][j];
		}
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			b[i][j] = t[i][j];
}

void
PareMatrix(double (*m)[3])
{
	m[0][2] = -m[0][2];
	m[2][0] = -m[2][0];
}
