#ifndef CK_FORMULA_TURN_EXPANDED_H
#define CK_FORMULA_TURN_EXPANDED_H

/*
 * TurnPoint with its five matrix products written out: the same doubles,
 * bit for bit, in about half the operations.  ck_formula_batch uses it;
 * ck_formula keeps the products as defined.
 */
void TurnPointExpanded(const double arg[9], double p[3]);

#endif
