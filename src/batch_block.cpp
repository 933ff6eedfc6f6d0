/*
 * A block's lines turned.
 */
#include "batch_block.h"

bool
TurnBlock(Block &b, bool strict, const Drain &drain)
{
	const char *p = b.in.data.get(), *end = p + b.in.len;
	b.out.len = 0;
	b.drained = 0;
	b.tally = LineTally();
	while (p < end) {
		// With kLineMax bytes free even the longest line fits; room is not tested again after
		// drain, which must itself lower out.len.
		if (b.out.cap - b.out.len < kLineMax) {
			if (!drain)
				b.out.Reserve(kLineMax);
			else if (!drain())
				return false;
		}
		Answered t = AnswerLines(p, end, b.out.data.get() + b.out.len, b.out.cap - b.out.len, strict,
		    &b.tally);
		b.out.len = t.out - b.out.data.get();
		// Short of end when out filled first: the next pass makes room and resumes here.
		p = t.in;
	}
	return true;
}
