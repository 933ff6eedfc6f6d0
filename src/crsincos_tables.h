/* Made by src/make_crsincos_tables.py: do not edit. */
#ifndef CK_FORMULA_CRSINCOS_TABLES_H
#define CK_FORMULA_CRSINCOS_TABLES_H

#include <stdint.h>

/* 2/pi = sum of kTwoOverPi[i] 2^(-32 (i + 1)), to 1664 bits. */
static const uint32_t kTwoOverPi[52] = {
	0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041,
	0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c,
	0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484, 0xe99c7026, 0xb45f7e41,
	0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
	0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d,
	0x7527bac7, 0xebe5f17b, 0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08,
	0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d, 0xa9e39161, 0x5ee61b08,
	0x6599855f, 0x14a06840, 0x8dffd880, 0x4d732731, 0x06061556, 0xca73a8c9,
	0x60e27bc0, 0x8c6b47c4, 0x19c367cd, 0xdce8092a,
};

/* pi/2 = sum of kPiOver2[i] 2^(-32 i), truncated. */
static const uint32_t kPiOver2[17] = {
	0x00000001, 0x921fb544, 0x42d18469, 0x898cc517, 0x01b839a2, 0x52049c11,
	0x14cf98e8, 0x04177d4c, 0x76273644, 0xa29410f3, 0x1c6809bb, 0xdf2a3367,
	0x9a748636, 0x605614db, 0xe4be286e, 0x9fc26ada, 0xdaa3848b,
};

/* pi/2 = kPiOver2Hi + kPiOver2Lo, with an error under 2^-107. */
static const double kPiOver2Hi = 0x1.921fb54442d18p+0;
static const double kPiOver2Lo = 0x1.1a62633145c07p-54;

/* Taylor coefficients of sin: (-1)^k / (2k + 1)! = hi + lo, each part the nearest double. */
static const double kSinCoefficient[13][2] = {
	{0x1.0000000000000p+0, 0x0.0p+0},
	{-0x1.5555555555555p-3, -0x1.5555555555555p-57},
	{0x1.1111111111111p-7, 0x1.1111111111111p-63},
	{-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
	{0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
	{-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
	{0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
	{-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
	{0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
	{-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
	{0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
	{-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
	{0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
};

/* Taylor coefficients of cos: (-1)^k / (2k)! = hi + lo, each part the nearest double. */
static const double kCosCoefficient[14][2] = {
	{0x1.0000000000000p+0, 0x0.0p+0},
	{-0x1.0000000000000p-1, 0x0.0p+0},
	{0x1.5555555555555p-5, 0x1.5555555555555p-59},
	{-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
	{0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
	{-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
	{0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
	{-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
	{0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
	{-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
	{0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
	{-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
	{0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
	{-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},
};

#endif
