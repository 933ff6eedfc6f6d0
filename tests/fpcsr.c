/*
 * For the Python tests, through ctypes: the control register that holds
 * flush-to-zero and denormals-are-zero (MXCSR on x86, FPCR on aarch64),
 * which no C library function sets.  ck_test_flush_bits is 0 elsewhere.
 */
#include "fpenv.h"

#ifdef CK_FORMULA_CSR
unsigned long ck_test_get_csr(void) { return GetCsr(); }
void ck_test_set_csr(unsigned long v) { SetCsr(v); }
#if defined(__aarch64__)
unsigned long ck_test_flush_bits(void) { return 1ul << 24; }	/* FZ */
#else
unsigned long ck_test_flush_bits(void) { return 0x8040ul; }	/* FTZ, DAZ */
#endif
#else
unsigned long ck_test_get_csr(void) { return 0; }
void ck_test_set_csr(unsigned long v) { (void)v; }
unsigned long ck_test_flush_bits(void) { return 0; }
#endif
