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

#endif
