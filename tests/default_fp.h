#ifndef CK_FORMULA_TESTS_DEFAULT_FP_H
#define CK_FORMULA_TESTS_DEFAULT_FP_H

/*
 * A link with -ffast-math or -Ofast starts the process flushing subnormals
 * to zero, which would turn the references' subnormals into zeros; the
 * programs reset the environment first thing in main, and a test that
 * includes this does so before its tests start, after every constructor.
 */
#include <cfenv>

#include <gtest/gtest.h>

namespace ck_formula_test {

class DefaultFloatingPoint : public testing::Environment {
public:
	void SetUp() override { fesetenv(FE_DFL_ENV); }
};

inline testing::Environment *const kDefaultFloatingPoint =
    testing::AddGlobalTestEnvironment(new DefaultFloatingPoint);

} // namespace ck_formula_test

#endif
