#ifndef CK_FORMULA_CPU_LANES_H
#define CK_FORMULA_CPU_LANES_H

/*
 * Which vector lanes this processor gives the paths that turn many points
 * at once: AVX-512 (with AVX2 and FMA beside it), AVX2 with FMA, or none.
 * The one answer for every unit that chooses a path at run time, so that
 * the sines and cosines and the products never choose differently.  The
 * lanes are used only on x86-64 with GCC or clang, and not on Windows,
 * whose compilers do not align the stack for these registers.
 */
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define CK_FORMULA_LANES_X86 1
#endif

enum cpu_lanes { CPU_LANES_NONE, CPU_LANES_AVX2, CPU_LANES_AVX512 };

static inline enum cpu_lanes
CpuLanes(void)
{
#ifdef CK_FORMULA_LANES_X86
	__builtin_cpu_init();
	if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
		return CPU_LANES_NONE;
	return __builtin_cpu_supports("avx512f") ? CPU_LANES_AVX512 : CPU_LANES_AVX2;
#else
	return CPU_LANES_NONE;
#endif
}

/*
 * Whether the processor has, besides AVX-512 F, the subsets the line
 * reader uses for integers: BW, VL, VBMI, CD, DQ and IFMA, with
 * BMI1, BMI2 and POPCNT (every processor with VBMI and IFMA so far).
 */
static inline bool
CpuWideIntegers(void)
{
#ifdef CK_FORMULA_LANES_X86
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
	    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
	    __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
	    __builtin_cpu_supports("avx512ifma") && __builtin_cpu_supports("bmi") &&
	    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
	return false;
#endif
}

/* The target of the functions that use them. */
#define CK_FORMULA_WIDE_INTEGERS \
	"avx512f,avx512bw,avx512vl,avx512vbmi,avx512cd,avx512dq,avx512ifma,bmi,bmi2,popcnt"

#endif
