#ifndef CK_FORMULA_INT128_H
#define CK_FORMULA_INT128_H

/*
 * 128-bit integers where the compiler has them (not on 32-bit targets);
 * CK_FORMULA_NO_INT128 builds the paths without them on any machine.  The
 * reader rounds with them and the writer finds its digits with them; both
 * have a path without.
 */
#if defined(__SIZEOF_INT128__) && !defined(CK_FORMULA_NO_INT128)
#define HAVE_INT128 1
__extension__ typedef unsigned __int128 U128;
#endif

#endif
