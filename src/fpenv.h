#ifndef CK_FORMULA_FPENV_H
#define CK_FORMULA_FPENV_H

/*
 * The caller's floating-point environment held aside while the library
 * computes in the default one: round to nearest, subnormals kept, no trap.
 *
 * fegetenv and fesetenv cover the rounding mode and the exception flags
 * everywhere; whether they also cover the flush-to-zero and
 * denormals-are-zero bits is the C library's choice (glibc's do, others
 * need not), so on x86 (SSE) and on aarch64 those bits are saved from and
 * restored to the control register itself.  Elsewhere fenv alone.
 */
#include <fenv.h>

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
#include <xmmintrin.h>
#define CK_FORMULA_CSR 1
/* MXCSR: flush-to-zero is bit 15, denormals-are-zero bit 6. */
#define CK_FORMULA_CSR_FLUSH 0x8040u
static inline unsigned long GetCsr(void) { return _mm_getcsr(); }
static inline void SetCsr(unsigned long v) { _mm_setcsr((unsigned int)v); }
#elif defined(__aarch64__)
#define CK_FORMULA_CSR 1
/* FPCR: FZ is bit 24, FZ16 bit 19. */
#define CK_FORMULA_CSR_FLUSH ((1ul << 24) | (1ul << 19))
static inline unsigned long
GetCsr(void)
{
	unsigned long v;
	__asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
	return v;
}
static inline void SetCsr(unsigned long v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v)); }
#endif

typedef struct {
	fenv_t env;
#ifdef CK_FORMULA_CSR
	unsigned long csr;
#endif
} SavedFp;

/* Keep the caller's environment in s and set the default one. */
static inline void
HoldFp(SavedFp *s)
{
	fegetenv(&s->env);
#ifdef CK_FORMULA_CSR
	s->csr = GetCsr();
#endif
	fesetenv(FE_DFL_ENV);
#ifdef CK_FORMULA_CSR
	SetCsr(GetCsr() & ~CK_FORMULA_CSR_FLUSH);
#endif
}

/* Give the caller's environment back, exactly as it was. */
static inline void
ReleaseFp(const SavedFp *s)
{
	fesetenv(&s->env);
#ifdef CK_FORMULA_CSR
	SetCsr(s->csr);
#endif
}

#endif
