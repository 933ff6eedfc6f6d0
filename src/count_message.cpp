/*
 * The count message: the bytes of ck_formula's for every count it can be
 * given, and the count in full past an int.
 */
#include <cstdio>

#include "count_message.h"

char *
WriteCountMessage(size_t fields, char *out)
{
	/* CK_FORMULA_COUNT ("give me 9 args not %d!\n") with a size_t. */
	return out + snprintf(out, 42, "give me 9 args not %zu!\n", fields);
}
