#ifndef CK_FORMULA_TESTS_FORCED_PATH_H
#define CK_FORMULA_TESTS_FORCED_PATH_H

/*
 * The tests of each unit's paths: a path forced through cpu_lanes.h's
 * switch for as long as a ForcedPath lives, the one before given back
 * after it, and every path there is, for the tables of cases.
 */
#include <string>

#include "cpu_lanes.h"

/* Every path, the scalar one first. */
const cpu_path kPaths[] = {CPU_PATH_SCALAR, CPU_PATH_AVX2, CPU_PATH_AVX512, CPU_PATH_AVX512_WIDE};

/* The paths with lanes, which the processor may lack. */
const cpu_path kLanePaths[] = {CPU_PATH_AVX2, CPU_PATH_AVX512, CPU_PATH_AVX512_WIDE};

class ForcedPath {
public:
	explicit ForcedPath(cpu_path path) : was_(CpuPath()), set_(CpuSetPath(path)) {}
	~ForcedPath() { CpuSetPath(was_); }
	ForcedPath(const ForcedPath &) = delete;
	ForcedPath &operator=(const ForcedPath &) = delete;
	/* False where the processor lacks the path: the test is skipped. */
	explicit operator bool() const { return set_; }

private:
	cpu_path was_;
	bool set_;
};

/* "Avx512: not on this processor", for GTEST_SKIP. */
inline std::string
NotHere(cpu_path path)
{
	return std::string(CpuPathName(path)) + ": not on this processor";
}

#endif
