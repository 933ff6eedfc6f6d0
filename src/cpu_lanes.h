#ifndef CK_FORMULA_CPU_LANES_H
#define CK_FORMULA_CPU_LANES_H

/*
 * The one choice of vector path for every unit that has one: the sines
 * and cosines (crsincos_vec.cpp), the products of many points
 * (turn_points.cpp), the line reader (read_blank.cpp, read_wide.cpp) and
 * the writer (format.cpp).  The paths are ordered, each needing what the
 * one before it needs and more:
 *
 *	CPU_PATH_SCALAR		one number at a time
 *	CPU_PATH_AVX2		AVX2 with FMA: 4 doubles a register
 *	CPU_PATH_AVX512		AVX-512 F besides: 8 doubles a register
 *	CPU_PATH_AVX512_WIDE	and the subsets for integers the wide line
 *				reader uses (BW, VL, VBMI, VBMI2, CD, DQ,
 *				IFMA, with BMI1, BMI2 and POPCNT)
 *
 * A unit takes the best of its paths at or below the process's path:
 * the writer's lanes are AVX2's, the reader's wide one needs the last.
 * CpuPathFor is the choice from a set of features, on its own so that it
 * can be tested on any; the process's path is that of this processor's
 * features, found once, unless CpuSetPath has set another, lower one (the
 * tests force each path so).  The lanes are used only on x86-64 with GCC
 * or clang, and not on Windows, whose compilers do not align the stack
 * for these registers; elsewhere the path is always the scalar one.
 */
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define CK_FORMULA_LANES_X86 1
#endif

enum cpu_path { CPU_PATH_SCALAR, CPU_PATH_AVX2, CPU_PATH_AVX512, CPU_PATH_AVX512_WIDE };

/* The features the paths need, one bit each. */
enum cpu_feature {
	CPU_AVX2 = 1 << 0,
	CPU_FMA = 1 << 1,
	CPU_AVX512F = 1 << 2,
	CPU_AVX512BW = 1 << 3,
	CPU_AVX512VL = 1 << 4,
	CPU_AVX512VBMI = 1 << 5,
	CPU_AVX512CD = 1 << 6,
	CPU_AVX512DQ = 1 << 7,
	CPU_AVX512IFMA = 1 << 8,
	CPU_BMI = 1 << 9,
	CPU_BMI2 = 1 << 10,
	CPU_POPCNT = 1 << 11,
	CPU_AVX512VBMI2 = 1 << 12,
};

/* What each path needs beyond the one before it. */
enum {
	CPU_NEEDS_AVX2 = CPU_AVX2 | CPU_FMA,
	CPU_NEEDS_AVX512 = CPU_AVX512F,
	CPU_NEEDS_WIDE = CPU_AVX512BW | CPU_AVX512VL | CPU_AVX512VBMI | CPU_AVX512VBMI2 |
	    CPU_AVX512CD | CPU_AVX512DQ | CPU_AVX512IFMA | CPU_BMI | CPU_BMI2 | CPU_POPCNT,
};

/* The target of the wide reader's functions: CPU_NEEDS_WIDE and F. */
#define CK_FORMULA_WIDE_INTEGERS \
	"avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512cd,avx512dq,avx512ifma,bmi,bmi2," \
	"popcnt"

/*
 * The path for a processor with the features given: the last whose
 * needs, and those of every path before it, are all there.  AVX2 without
 * FMA is the scalar path (the sines' and cosines' lanes use FMA), and
 * AVX-512 F without VBMI or IFMA (Skylake-X), or without VBMI2 (Cannon
 * Lake), is not the wide one.
 */
static inline enum cpu_path
CpuPathFor(unsigned features)
{
	if ((features & CPU_NEEDS_AVX2) != CPU_NEEDS_AVX2)
		return CPU_PATH_SCALAR;
	if ((features & CPU_NEEDS_AVX512) != CPU_NEEDS_AVX512)
		return CPU_PATH_AVX2;
	if ((features & CPU_NEEDS_WIDE) != CPU_NEEDS_WIDE)
		return CPU_PATH_AVX512;
	return CPU_PATH_AVX512_WIDE;
}

/* This processor's features among those, none where the lanes are not built. */
static inline unsigned
CpuFeatures(void)
{
	unsigned f = 0;
#ifdef CK_FORMULA_LANES_X86
	__builtin_cpu_init();
	f |= __builtin_cpu_supports("avx2") ? CPU_AVX2 : 0;
	f |= __builtin_cpu_supports("fma") ? CPU_FMA : 0;
	f |= __builtin_cpu_supports("avx512f") ? CPU_AVX512F : 0;
	f |= __builtin_cpu_supports("avx512bw") ? CPU_AVX512BW : 0;
	f |= __builtin_cpu_supports("avx512vl") ? CPU_AVX512VL : 0;
	f |= __builtin_cpu_supports("avx512vbmi") ? CPU_AVX512VBMI : 0;
	f |= __builtin_cpu_supports("avx512vbmi2") ? CPU_AVX512VBMI2 : 0;
	f |= __builtin_cpu_supports("avx512cd") ? CPU_AVX512CD : 0;
	f |= __builtin_cpu_supports("avx512dq") ? CPU_AVX512DQ : 0;
	f |= __builtin_cpu_supports("avx512ifma") ? CPU_AVX512IFMA : 0;
	f |= __builtin_cpu_supports("bmi") ? CPU_BMI : 0;
	f |= __builtin_cpu_supports("bmi2") ? CPU_BMI2 : 0;
	f |= __builtin_cpu_supports("popcnt") ? CPU_POPCNT : 0;
#endif
	return f;
}

/* The best path this processor has. */
static inline enum cpu_path
CpuBestPath(void)
{
	return CpuPathFor(CpuFeatures());
}

#ifdef CK_FORMULA_LANES_X86
/*
 * The process's path, -1 until first asked for: constant-initialized, so
 * that no unit's static initializer can find it unset, and read and
 * written with the compiler's relaxed atomic builtins (a plain load), so
 * that it needs no header of the C++ library (the musl build has none).
 * Defined weak in every unit that includes this, so that the linker
 * keeps one, with no library to link and, hidden in the C library, made
 * local there as its other hidden symbols are (an inline variable would
 * be g++'s unique binding, which stays global).
 */
__attribute__((weak)) int cpu_path_now = -1;
#endif

/*
 * The path every unit takes in this process.  A unit that loops reads it
 * once a call, not once an element.
 */
static inline enum cpu_path
CpuPath(void)
{
#ifdef CK_FORMULA_LANES_X86
	int p = __atomic_load_n(&cpu_path_now, __ATOMIC_RELAXED);
	if (p < 0) {
		p = CpuBestPath();
		__atomic_store_n(&cpu_path_now, p, __ATOMIC_RELAXED);
	}
	return (enum cpu_path)p;
#else
	return CPU_PATH_SCALAR;
#endif
}

/*
 * Sets the process's path, for the tests: false, and nothing changed,
 * for a path above the processor's best.  Calls already running keep the
 * path they read.
 */
static inline bool
CpuSetPath(enum cpu_path path)
{
	if (path < CPU_PATH_SCALAR || path > CpuBestPath())
		return false;
#ifdef CK_FORMULA_LANES_X86
	__atomic_store_n(&cpu_path_now, (int)path, __ATOMIC_RELAXED);
#endif
	return true;
}

/* The path's name, for the tests and the benchmarks. */
static inline const char *
CpuPathName(enum cpu_path path)
{
	switch (path) {
	case CPU_PATH_AVX2:
		return "Avx2";
	case CPU_PATH_AVX512:
		return "Avx512";
	case CPU_PATH_AVX512_WIDE:
		return "Avx512Wide";
	default:
		return "Scalar";
	}
}

#endif
