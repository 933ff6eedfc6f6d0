/*
 * A block's lines turned.
 */
#include "batch_block.h"

bool
TurnBlock(Block &b, const LineRules &rules, const Drain &drain)
{
	const char *p = b.in.data.get(), *end = p + b.in.len;
	b.out.len = 0;
	b.drained = 0;
	b.tally = LineTally();
	while (p < end) {
		if (b.out.cap - b.out.len < kLineMax) {
			if (!drain)
				b.out.Reserve(kLineMax);
			else if (!drain())
				return false;
		}
		Answered t = AnswerLines(p, end, b.out.data.get() + b.out.len, b.out.cap - b.out.len, rules,
		    &b.tally);
		b.out.len = t.out - b.out.data.get();
		p = t.in;
	}
	return true;
}

LineTally
TallyFirstLines(const Block &b, uint64_t lines, const LineRules &rules)
{
	const char *p = b.in.data.get(), *end = p + b.in.len, *cut = p;
	for (uint64_t i = 0; i < lines && cut < end; i++) {
		const char *nl = (const char *)memchr(cut, '\n', end - cut);
		cut = nl != nullptr ? nl + 1 : end;
	}
	LineTally t;
	char scratch[16 * kLineMax];
	while (p < cut)
		p = AnswerLines(p, cut, scratch, sizeof scratch, rules, &t).in;
	return t;
}
