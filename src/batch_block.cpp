/*
 * A block's lines turned, and those of a mapped file cut short meanwhile
 * read again.
 */
#include <algorithm>

#include "batch_block.h"
#include "batch_io.h"
#include "batch_reader.h"

bool
TurnBlock(Block &b, const LineRules &rules, const Drain &drain, const Reader &reader)
{
	const char *p = b.Text(), *end = p + b.Length();
	b.out.len = 0;
	b.drained = 0;
	b.tally = LineTally();
	b.before = LineTally();
	/*
	 * Of a mapped block: the first line whose answer is not yet written,
	 * and the tally before it, from where a file found cut short is read
	 * again.  The lines before it were read while the file was whole.
	 */
	const char *sure = p;
	LineTally sure_tally;
	Watch watch(b.window != nullptr ? p : nullptr, b.Length(), b.window != nullptr ? b.source->fd : -1,
	    b.offset);
	for (;;) {
		bool cut = false;
		while (p < end) {
			if (b.out.cap - b.out.len < kLineMax) {
				if (b.window != nullptr && (cut = reader.Cut(b, watch.faulted())))
					break;
				if (!drain)
					b.out.Reserve(kLineMax);
				else if (!drain())
					return false;
				if (b.out.len == 0) {
					sure = p;
					sure_tally = b.tally;
				}
			}
			Answered t = AnswerLines(p, end, b.out.data.get() + b.out.len, b.out.cap - b.out.len,
			    rules, &b.tally);
			b.out.len = t.out - b.out.data.get();
			p = t.in;
		}
		if (!cut && (b.window == nullptr || !reader.Cut(b, watch.faulted())))
			return true;
		watch.End();
		b.out.len = 0;
		b.tally = b.before = sure_tally;
		reader.ReadAgain(b, (size_t)(sure - b.text));
		p = b.in.data.get();
		end = p + b.in.len;
	}
}

LineTally
TallyFirstLines(const Block &b, uint64_t lines, const LineRules &rules)
{
	const char *p = b.Text(), *end = p + b.Length(), *cut = p;
	LineTally t = b.before;
	lines -= std::min(lines, t.lines);
	for (uint64_t i = 0; i < lines && cut < end; i++) {
		const char *nl = (const char *)memchr(cut, '\n', end - cut);
		cut = nl != nullptr ? nl + 1 : end;
	}
	char scratch[16 * kLineMax];
	while (p < cut)
		p = AnswerLines(p, cut, scratch, sizeof scratch, rules, &t).in;
	return t;
}
