/*
 * A block's lines turned, and the bound of what they can write.
 */
#include <algorithm>

#include "batch_block.h"

void
TurnBlock(Block &b, bool strict)
{
	const char *p = b.in.data.get(), *end = p + b.in.len;
	b.out.len = 0;
	b.tally = LineTally();
	while (p < end) {
		b.out.Reserve(kLineMax);
		Answered t = AnswerLines(p, end, b.out.data.get() + b.out.len, b.out.cap - b.out.len, strict,
		    &b.tally);
		b.out.len = t.out - b.out.data.get();
		p = t.in;
	}
}

size_t
OutBound(const Block &b)
{
	/*
	 * The lines are counted with memchr, which skips a long line's bytes
	 * many at a time, and only while their count is the lower bound: past
	 * fresh * 47 / 978 of them the bytes' bound is the lower.
	 */
	size_t by_bytes = kOutPerIn * b.fresh + kLineMax, lines = 1;
	const char *q = b.in.data.get() + b.in.len - b.fresh, *end = b.in.data.get() + b.in.len;
	while (lines * kLineMax < by_bytes && (q = (const char *)memchr(q, '\n', end - q)) != nullptr) {
		lines++;
		q++;
	}
	return std::min(lines * kLineMax, by_bytes) + kLineMax;
}
