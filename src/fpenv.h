#ifndef CK_FORMULA_FPENV_H
#define CK_FORMULA_FPENV_H

/*
 * The caller's floating-point environment held aside while the library
 * computes in the default one (round to nearest, subnormals kept, no trap),
 * and given back exactly: its rounding mode, flush-to-zero bits, traps and
 * exception flags, the flags that the arithmetic raised in between cleared.
 *
 * Only the state that the arithmetic reads and writes is held.  On x86-64
 * every double operation, the maths library's sin and cos included, is an
 * SSE one, so that is MXCSR alone; the x87 control and status words are
 * neither read nor written, and fegetenv and fesetenv, which save and load
 * the x87 environment too (fnstenv, fldenv), would cost more than the
 * point itself.  On aarch64 it is FPCR and FPSR.  Elsewhere (32-bit x86,
 * whose maths library may use the x87 unit, among others) the whole fenv,
 * and on 32-bit x86 MXCSR's flush bits besides, which fesetenv need not
 * cover.
 *
 * A caller whose control bits already are the default ones is left
 * running in them: then only the status is read, and written back.
 */
#include <fenv.h>

/*
 * The control register that holds the flush bits, MXCSR or FPCR, read
 * and written by HoldFp and ReleaseFp below and by the tests of the
 * caller's environment.
 */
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
	__asm__ __volatile__("mrs %0, fpcr" : "=r"(v) : : "memory");
	return v;
}
static inline void SetCsr(unsigned long v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v) : "memory"); }
#endif

#if defined(__x86_64__) || defined(_M_X64)

/*
 * MXCSR's default: all six exceptions masked (bits 7 to 12), round to
 * nearest, FTZ and DAZ clear.  Bits 0 to 5 are the flags.
 */
#define CK_FORMULA_MXCSR_DEFAULT 0x1f80u
#define CK_FORMULA_MXCSR_FLAGS 0x3fu

typedef struct {
	unsigned long csr;
} SavedFp;

static inline void
HoldFp(SavedFp *s)
{
	s->csr = GetCsr();
	if ((s->csr & ~CK_FORMULA_MXCSR_FLAGS) != CK_FORMULA_MXCSR_DEFAULT)
		SetCsr(CK_FORMULA_MXCSR_DEFAULT);
}

static inline void
ReleaseFp(const SavedFp *s)
{
	SetCsr(s->csr);
}

#elif defined(__aarch64__)

/*
 * FPCR's control bits, all clear by default: FIZ, AH and NEP (0 to 2),
 * the trap enables (8 to 12, 15), FZ16 (19), RMode (22, 23), FZ (24), DN
 * (25, a default NaN instead of the operand's) and AHP (26).  FPSR holds
 * the flags.
 */
#define CK_FORMULA_FPCR_CONTROL 0x07c89f07ul

typedef struct {
	unsigned long fpcr, fpsr;
} SavedFp;

static inline unsigned long
GetFpsr(void)
{
	unsigned long v;
	__asm__ __volatile__("mrs %0, fpsr" : "=r"(v) : : "memory");
	return v;
}
static inline void SetFpsr(unsigned long v) { __asm__ __volatile__("msr fpsr, %0" : : "r"(v) : "memory"); }

static inline void
HoldFp(SavedFp *s)
{
	s->fpcr = GetCsr();
	s->fpsr = GetFpsr();
	if ((s->fpcr & CK_FORMULA_FPCR_CONTROL) != 0)
		SetCsr(s->fpcr & ~CK_FORMULA_FPCR_CONTROL);
}

static inline void
ReleaseFp(const SavedFp *s)
{
	if ((s->fpcr & CK_FORMULA_FPCR_CONTROL) != 0)
		SetCsr(s->fpcr);
	SetFpsr(s->fpsr);
}

#else

typedef struct {
	fenv_t env;
#ifdef CK_FORMULA_CSR
	unsigned long csr;
#endif
} SavedFp;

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

static inline void
ReleaseFp(const SavedFp *s)
{
	fesetenv(&s->env);
#ifdef CK_FORMULA_CSR
	SetCsr(s->csr);
#endif
}

#endif

#endif
