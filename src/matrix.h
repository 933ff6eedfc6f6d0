#ifndef CK_FORMULA_MATRIX_H
#define CK_FORMULA_MATRIX_H

/*
 * A matrix is double m[3][3]: element (i, j) is m[i][j], row i, column j,
 * rows stored one after the other, passed as a pointer to its first row.
 * The caller owns the storage; the operations keep no pointer to it.
 */

/* b <- a * b.  a and b may be the same matrix; it then holds a * a. */
void MultMatrix(double (*a)[3], double (*b)[3]);

/* Negate m[0][2] and m[2][0]: turns a rotation about y by phi into one by -phi. */
void PareMatrix(double (*m)[3]);

#endif
