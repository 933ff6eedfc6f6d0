/*
 * The reader: files opened in order, read in blocks cut after a line's
 * end, a byte-order mark dropped, and each failure named.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdio>
#include <new>

#include "batch_io.h"
#include "batch_reader.h"

static const char kStdinName[] = "(standard input)";

/*
 * The length of [p, p + n) up to and with its last "\n", looking no lower
 * than from; 0 if there is none there.
 */
static size_t
CutAfterLastNewline(const char *p, size_t from, size_t n)
{
	while (n > from && p[n - 1] != '\n')
		n--;
	return n > from ? n : 0;
}

Source::~Source()
{
	if (own)
		close(fd);
}

Window::~Window()
{
#ifndef _WIN32
	munmap(base, len);
#endif
}

bool
Reader::Next(Block &b, size_t size, bool defer, size_t mapped)
{
	b.note.clear();
	b.source.reset();
	b.window.reset();
	b.want = 0;
	b.ended = false;
	for (;;) {
		if (stopped_ || (fd_ < 0 && next_ == names_.size()))
			return false;
		b.in.len = 0;
		if (fd_ < 0 && !Open(b)) {
			if (stopped_)
				return false;
			return true;	/* no lines, and the note */
		}
		b.file = file_;
		if (Defer(b, size, defer, mapped > 0 ? mapped : size))
			return true;
		TakeCarry(b, size);
		size_t scanned = b.in.len;	/* the carry holds no "\n" */
		ssize_t n;
		while ((n = Read(b.in, size)) > 0) {
			/* All before the mark was the mark's start: none of it is scanned. */
			if (at_start_ && DropMark(b.in) > 0)
				scanned = 0;
			size_t cut = CutAfterLastNewline(b.in.data.get(), scanned, b.in.len);
			if (cut > 0) {
				size_t rest = b.in.len - cut;
				if (rest > 0) {
					carry_.Reserve(rest);	/* carry_ is empty */
					memcpy(carry_.data.get(), b.in.data.get() + cut, rest);
				}
				carry_.len = rest;
				b.in.len = cut;
				return true;
			}
			scanned = b.in.len;
		}
		if (stopped_)
			return false;
		if (n < 0) {
			/*
			 * A line that neither a "\n" nor the file's end ended is
			 * cut, not whole: it is not turned, and the error is told.
			 */
			Note(b, strerror(errno));
			b.in.len = 0;
			Close();
			return true;
		}
		Close();
		if (b.in.len > 0)
			return true;	/* one last line without "\n" */
	}
}

/* The part of a line that the last read left, to begin b, with room for size bytes more. */
void
Reader::TakeCarry(Block &b, size_t size)
{
	b.in.Reserve(carry_.len + size);
	if (carry_.len > 0)
		memcpy(b.in.data.get(), carry_.data.get(), carry_.len);
	b.in.len = carry_.len;
	carry_.len = 0;
}

const char *
Reader::Name(size_t file) const
{
	return names_[file] == "-" ? kStdinName : names_[file].c_str();
}

/* b's note: the file's name and what became of it. */
void
Reader::Note(Block &b, const char *what)
{
	b.file = file_;
	b.note = std::string(kName) + ": " + Name(file_) + ": " + what + "\n";
}

/*
 * Open the next file, its descriptor above the standard ones; false with
 * b's note when it cannot be read, or when stopped in the wait.
 */
bool
Reader::Open(Block &b)
{
	file_ = next_++;
	stdin_ = names_[file_] == "-";
	/* Opening a named pipe waits for a writer; a stop ends that wait. */
	int fd;
	do
		fd = stdin_ ? 0 : open(names_[file_].c_str(), O_RDONLY | O_BINARY);
	while (fd < 0 && errno == EINTR && !stopping_);
	if (fd < 0 && errno == EINTR) {
		stopped_ = true;
		return false;
	}
	if (!stdin_)
		fd = AboveStandard(fd);
	if (fd < 0) {
		Note(b, strerror(errno));
		return false;
	}
	fd_ = fd;
	unmappable_ = false;
	/* As cat does: a file read into itself grows until the disk is full. */
	if (SameFile(fd_, 1)) {
		Note(b, "input file is output file");
		Close();
		return false;
	}
	WidenPipe(fd_);
	at_start_ = true;
	source_.reset();
#ifndef _WIN32
	/* Where standard input is a file, from where its offset was left. */
	struct stat st;
	off_t at;
	if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && (at = lseek(fd_, 0, SEEK_CUR)) >= 0) {
		source_ = std::make_shared<Source>(fd_, !stdin_);
		offset_ = at;
		size_ = st.st_size;
		synced_ = true;
	}
	if (ranged_)
		return OpenRange(b, st.st_size);
#endif
	return true;
}

#ifndef _WIN32
/*
 * Where the first line that begins at or after at begins (size if none
 * does): true, or false with errno.
 */
bool
Reader::LineStart(off_t at, off_t size, off_t *start)
{
	if (at <= 0 || at >= size) {
		*start = at <= 0 ? 0 : size;
		return true;
	}
	char buf[4096];
	for (off_t from = at - 1; from < size;) {
		ssize_t n = pread(fd_, buf, sizeof buf, from);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0)
			break;
		const char *nl = (const char *)memchr(buf, '\n', n);
		if (nl != nullptr) {
			*start = from + (nl - buf) + 1;
			return true;
		}
		from += n;
	}
	*start = size;
	return true;
}

/*
 * The range's lines, as if they were the whole file: from the first that
 * begins at or after start_ up to the first that begins at or after end_.
 */
bool
Reader::OpenRange(Block &b, off_t size)
{
	off_t from, to;
	if (source_ == nullptr) {
		Note(b, "not a regular file");
		Close();
		return false;
	}
	if (!LineStart(start_, size, &from) || !LineStart(end_, size, &to) ||
	    lseek(fd_, from, SEEK_SET) < 0) {
		Note(b, strerror(errno));
		Close();
		return false;
	}
	offset_ = from;
	size_ = limit_ = std::max(from, to);
	at_start_ = from == 0;
	return true;
}
#endif

bool
Reader::Mappable(size_t mapped) const
{
#ifdef _WIN32
	(void)mapped;
	return false;
#else
	return mapping_ && fd_ >= 0 && source_ != nullptr && !at_start_ && !unmappable_ &&
	    mapped > 4096 && offset_ + (off_t)(2 * mapped) <= size_;
#endif
}

/*
 * Leave b's lines in the file (see Next), after the part of a line that
 * the last read left, mapped where they can be, else only with defer:
 * false where this block must be read here, at a file's start (the
 * byte-order mark), near its end, or where no line ends in the last 4 KiB.
 */
bool
Reader::Defer(Block &b, size_t size, bool defer, size_t mapped)
{
#ifdef _WIN32
	(void)b;
	(void)size;
	(void)defer;
	(void)mapped;
	return false;
#else
	const size_t window = 4096;
	if (Mappable(mapped) && Map(b, mapped))
		return true;
	if (!defer || source_ == nullptr || at_start_ || size <= window ||
	    offset_ + (off_t)(2 * size) > size_)
		return false;
	char last[window];
	ssize_t n;
	do
		n = pread(fd_, last, window, offset_ + (off_t)(size - window));
	while (n < 0 && errno == EINTR);
	if (n != (ssize_t)window)
		return false;
	const char *nl = (const char *)memrchr(last, '\n', window);
	if (nl == nullptr)
		return false;
	TakeCarry(b, size);
	b.source = source_;
	b.offset = offset_;
	b.want = size - window + (nl + 1 - last);
	offset_ += b.want;
	synced_ = false;
	return true;
#endif
}

#ifndef _WIN32
/*
 * Map b's lines: what the last read left of a line, which the file
 * holds just before offset_, and size bytes after it, cut after the
 * last "\n" of their last 4 KiB.  false where there is none, or where no
 * mapping can be had, the file then read from here on (so a file that
 * cannot be mapped costs one failed call).
 *
 * The pages are mapped kRegionBytes at a time, the blocks in them holding
 * the region, which is unmapped when the last is written: a mapping and
 * an unmapping a block cost more than copying its bytes, and with threads
 * each unmapping interrupts every core the program runs on.  A region's
 * pages stay resident until then, which kResidentMost leaves room for.
 * A page of the file past every block's end is mapped too (the file has
 * at least size bytes more, as Defer asks): a field reader that loads
 * bytes past a line's end, as the wide one does within the block, never
 * meets the end of a mapping.
 */
bool
Reader::Map(Block &b, size_t size)
{
	const size_t window = 4096;
	static const off_t page = (off_t)sysconf(_SC_PAGESIZE);
	off_t from = offset_ - (off_t)carry_.len, to = offset_ + (off_t)size;
	if (region_ == nullptr || from < region_at_ || to + page > region_at_ + (off_t)region_->len) {
		region_.reset();
		off_t base = from - from % page;
		size_t span = (size_t)std::min(std::max(base + (off_t)kRegionBytes, to + page), size_) - (size_t)base;
		void *m = mmap(nullptr, span, PROT_READ, MAP_PRIVATE, fd_, base);
		if (m == MAP_FAILED) {
			unmappable_ = true;
			return false;
		}
		try {
			region_ = std::make_shared<Window>(m, span);
		} catch (const std::bad_alloc &) {
			munmap(m, span);
			return false;
		}
		region_at_ = base;
	}
	const char *text = (const char *)region_->base + (from - region_at_);
	const char *last = text + (to - from) - window;
	Watch watch(last, window, fd_, to - (off_t)window);
	const char *nl = (const char *)memrchr(last, '\n', window);
	if (nl == nullptr || watch.faulted())
		return false;
	b.window = region_;
	b.text = text;
	b.source = source_;
	b.offset = from;
	b.want = (size_t)(nl + 1 - text);
	b.in.len = 0;
	carry_.len = 0;
	offset_ = from + (off_t)b.want;
	synced_ = false;
	return true;
}
#endif

bool
Reader::Cut(const Block &b, bool faulted) const
{
#ifndef _WIN32
	struct stat st;
	return faulted || fstat(b.source->fd, &st) != 0 || st.st_size < b.offset + (off_t)b.want;
#else
	(void)b;
	return faulted;
#endif
}

void
Reader::ReadAgain(Block &b, size_t from) const
{
	b.offset += (off_t)from;
	b.want -= from;
	b.window.reset();
	b.in.len = 0;
	b.in.Reserve(b.want);
	Fill(b);
	/*
	 * The file ends before these lines did: the blocks turned after
	 * them, from pages read before it was cut, are not its lines now.
	 */
	if (b.in.len < b.want)
		b.ended = true;
}

void
Reader::Fill(Block &b) const
{
#ifndef _WIN32
	size_t got = 0;
	ssize_t n = 0;
	char *to = b.in.data.get() + b.in.len;
	while (got < b.want) {
		n = pread(b.source->fd, to + got, b.want - got, b.offset + (off_t)got);
		if (n > 0)
			got += n;
		else if (n == 0 || errno != EINTR)
			break;
	}
	b.source.reset();
	b.in.len += got;
	if (n < 0) {
		/* As Next: the lines before the error, not the one it cut. */
		b.in.len = CutAfterLastNewline(b.in.data.get(), 0, b.in.len);
		b.note = std::string(kName) + ": " + Name(b.file) + ": " + strerror(errno) + "\n";
		b.ended = true;
	}
#else
	(void)b;
#endif
}

void
Reader::Close()
{
	region_.reset();	/* unmapped by the last block in it */
	if (source_ != nullptr)
		source_.reset();	/* closed by the last block that reads it */
	else if (!stdin_)
		close(fd_);
	fd_ = -1;
}

/*
 * Read up to size bytes more into in: the count, 0 at the end, -1 for an
 * error (with errno) or a stop.  The read comes first, and a poll only
 * after EAGAIN: a descriptor that cannot be read at all (closed, or a
 * pipe's writing end) fails at once, where a poll would wait for ever.
 */
ssize_t
Reader::Read(Bytes &in, size_t size)
{
	if (ranged_ && source_ != nullptr)
		size = (size_t)std::min((off_t)size, limit_ - offset_);
	if (size == 0)
		return 0;
	in.Reserve(size);
	if (!synced_) {
		if (lseek(fd_, offset_, SEEK_SET) < 0)
			return -1;
		synced_ = true;
	}
	for (;;) {
		if (stopping_) {
			stopped_ = true;
			return -1;
		}
		ssize_t n = read(fd_, in.data.get() + in.len, size);
		if (n > 0) {
			in.len += n;
			offset_ += n;
		}
		if (n >= 0)
			return n;
		if (errno == EAGAIN || errno == EWOULDBLOCK)
			Await(fd_, POLLIN, &stopping_);
		else if (errno != EINTR)
			return -1;
	}
}

/*
 * EF BB BF at a file's start, dropped: the bytes dropped.  A shorter
 * start that may become one waits for more.
 */
size_t
Reader::DropMark(Bytes &in)
{
	static const char mark[] = "\xef\xbb\xbf";
	size_t n = std::min(in.len, (size_t)3);
	if (memcmp(in.data.get(), mark, n) != 0 || n == 3)
		at_start_ = false;
	if (n == 3 && memcmp(in.data.get(), mark, 3) == 0) {
		memmove(in.data.get(), in.data.get() + 3, in.len - 3);
		in.len -= 3;
		return 3;
	}
	return 0;
}
