/*
 * The reader: files opened in order, read in blocks cut after a line's
 * end, a byte-order mark dropped, and each failure named.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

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

bool
Reader::Next(Block &b, size_t size)
{
	b.note.clear();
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
		b.in.Reserve(carry_.len + size);
		if (carry_.len > 0)
			memcpy(b.in.data.get(), carry_.data.get(), carry_.len);
		b.in.len = carry_.len;
		carry_.len = 0;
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
	/* As cat does: a file read into itself grows until the disk is full. */
	if (SameFile(fd_, 1)) {
		Note(b, "input file is output file");
		Close();
		return false;
	}
	WidenPipe(fd_);
	at_start_ = true;
	return true;
}

void
Reader::Close()
{
	if (!stdin_)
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
	in.Reserve(size);
	for (;;) {
		if (stopping_) {
			stopped_ = true;
			return -1;
		}
		ssize_t n = read(fd_, in.data.get() + in.len, size);
		if (n > 0)
			in.len += n;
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
