#ifndef CK_FORMULA_COUNT_MESSAGE_H
#define CK_FORMULA_COUNT_MESSAGE_H

/*
 * The count message of ck_formula_batch, for a line that has not nine
 * fields: ck_formula's CK_FORMULA_COUNT with the true count.  ck_formula
 * prints argc - 1, an int, and cannot be given 2^31 arguments; a line can
 * hold that many fields, and its count is given in full, as %d of that
 * count would give it where an int is wide enough.
 */
#include <stddef.h>

/* The message for fields, at out (room for 42 bytes), without a NUL; returns its end. */
char *WriteCountMessage(size_t fields, char *out);

#endif
