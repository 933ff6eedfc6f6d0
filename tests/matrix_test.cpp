#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "matrix.h"

namespace {

typedef double Matrix[3][3];

/* Bit for bit, so that -0 and +0 differ. */
void
ExpectSameBits(const Matrix got, const Matrix want)
{
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			EXPECT_EQ(0, std::memcmp(&got[i][j], &want[i][j], sizeof(double)))
			    << "element (" << i << ", " << j << "): " << got[i][j]
			    << " against " << want[i][j];
}

void
Copy(Matrix to, const Matrix from)
{
	std::memcpy(to, from, sizeof(Matrix));
}

/* Inexact entries, negative zeros in every row. */
const Matrix kMixed = {{0.1, -0.0, 3.0e-5}, {-0.0, -7.25, 1.0 / 3}, {2.5e300, 1e-300, -0.0}};
const Matrix kMixedPositiveZeros = {{0.1, 0.0, 3.0e-5}, {0.0, -7.25, 1.0 / 3}, {2.5e300, 1e-300, 0.0}};

TEST(MultMatrix, IdentityOnTheLeftKeepsValuesAndMakesZerosPositive)
{
	Matrix id = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, b;
	Copy(b, kMixed);
	MultMatrix(id, b);
	ExpectSameBits(b, kMixedPositiveZeros);
}

TEST(MultMatrix, IdentityOnTheRightCopiesTheLeftWithPositiveZeros)
{
	Matrix a, id = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Copy(a, kMixed);
	MultMatrix(a, id);
	ExpectSameBits(id, kMixedPositiveZeros);
	ExpectSameBits(a, kMixed);
}

TEST(MultMatrix, SumsOfZerosAndExactCancellationsArePositiveZero)
{
	/*
	 * Row 0 times column 0: three -0 products, which only a sum begun at
	 * +0 turns into +0.  Row 1 times column 0: 1 - 1 + (-0), exactly 0.
	 */
	Matrix a = {{1, 1, 1}, {1, -1, 1}, {0, 0, 0}};
	Matrix b = {{-0.0, 0, 0}, {-0.0, 0, 0}, {-0.0, 0, 0}};
	MultMatrix(a, b);
	EXPECT_FALSE(std::signbit(b[0][0]));
	EXPECT_EQ(0.0, b[0][0]);
	Matrix c = {{1, -1, -0.0}, {0, 0, 0}, {0, 0, 0}};
	Matrix d = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
	MultMatrix(c, d);
	EXPECT_FALSE(std::signbit(d[0][0]));
	EXPECT_EQ(0.0, d[0][0]);
}

TEST(MultMatrix, SumsOverKInOrder)
{
	/* 1 + 1e16 rounds the 1 away before -1e16 comes; the reverse order keeps it. */
	Matrix a = {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}};
	Matrix b = {{1, 0, 0}, {1e16, 0, 0}, {-1e16, 0, 0}};
	MultMatrix(a, b);
	EXPECT_EQ(0.0, b[0][0]);
}

TEST(MultMatrix, SameMatrixAsBothOperandsGivesItsSquare)
{
	const Matrix m = {{0.3, -1.7, 2.9}, {1.1, 0.7, -0.13}, {-2.3, 0.9, 1.9}};
	Matrix self, left, right;
	Copy(self, m);
	Copy(left, m);
	Copy(right, m);
	MultMatrix(self, self);
	MultMatrix(left, right);
	ExpectSameBits(self, right);
	/* One element by hand, in the order of summation. */
	double e01 = 0.0;
	e01 += m[0][0] * m[0][1];
	e01 += m[0][1] * m[1][1];
	e01 += m[0][2] * m[2][1];
	EXPECT_EQ(e01, self[0][1]);
}

TEST(MultMatrix, RotationTimesInverseLeavesResidueUntouched)
{
	/* At 3 radians c*c + s*s rounds to 1 - 2^-53, not to 1. */
	double s = std::sin(3.0), c = std::cos(3.0);
	ASSERT_NE(1.0, c * c + s * s);
	Matrix y = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
	Matrix yinv = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
	MultMatrix(y, yinv);
	/* Every element is what the three rounded products give, no clean-up. */
	EXPECT_EQ(c * c + s * s, yinv[0][0]);
	EXPECT_EQ(c * c + s * s, yinv[2][2]);
	EXPECT_EQ(0.0, yinv[0][2]); /* c*(-s) + s*c cancels exactly */
	EXPECT_EQ(1.0, yinv[1][1]);
}

TEST(PareMatrix, NegatesTheSineTermsOnly)
{
	double s = std::sin(0.5), c = std::cos(0.5);
	Matrix y = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
	const Matrix yinv = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
	PareMatrix(y);
	ExpectSameBits(y, yinv);
}

TEST(PareMatrix, TwiceRestoresEveryBit)
{
	Matrix m;
	Copy(m, kMixed);
	m[0][2] = -0.0;
	m[2][0] = 0.0;
	Matrix want;
	Copy(want, m);
	PareMatrix(m);
	EXPECT_TRUE(std::signbit(m[2][0]));
	PareMatrix(m);
	ExpectSameBits(m, want);
}

} // namespace
