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
Reader::Next(Block &b)
{
	for (;;) {
		if (stopped_ || (fd_ < 0 && !Open()))
			return false;
		b.file = file_;
		b.in.len = 0;
		b.in.Reserve(carry_.len + kBlockBytes);
		if (carry_.len > 0)
			memcpy(b.in.data.get(), carry_.data.get(), carry_.len);
		b.in.len = carry_.len;
		carry_.len = 0;
		size_t scanned = b.in.len;	/* the carry holds no "\n" */
		for (ssize_t n; (n = Read(b.in)) > 0;) {
			if (at_start_)
				DropMark(b.in);
			size_t cut = CutAfterLastNewline(b.in.data.get(), scanned, b.in.len);
			if (cut > 0) {
				size_t rest = b.in.len - cut;
				if (rest > 0) {
					carry_.Reserve(rest);	/* carry_ is empty */
					memcpy(carry_.data.get(), b.in.data.get() + cut, rest);
				}
				carry_.len = rest;
				b.in.len = cut;
				b.fresh = cut - scanned;
				return true;
			}
			scanned = b.in.len;
		}
		Close();
		if (b.in.len > 0) {
			b.fresh = 0;	/* one last line without "\n" */
			return true;
		}
	}
}

const char *
Reader::Name(size_t file) const
{
	return names_[file] == "-" ? kStdinName : names_[file].c_str();
}

void
Reader::Fail(const char *name)
{
	fprintf(stderr, "%s: %s: %s\n", kName, name, strerror(errno));
	failed_ = true;
}

bool
Reader::Open()
{
	while (next_ < names_.size()) {
		file_ = next_++;
		stdin_ = names_[file_] == "-";
		/* Opening a named pipe waits for a writer; Stop ends that wait. */
		do
			fd_ = stdin_ ? 0 : open(names_[file_].c_str(), O_RDONLY | O_BINARY);
		while (fd_ < 0 && errno == EINTR && !stopping_);
		if (fd_ < 0 && errno == EINTR) {
			stopped_ = true;
			return false;
		}
		if (fd_ < 0) {
			Fail(Name(file_));
			continue;
		}
		/* As cat does: a file read into itself grows until the disk is full. */
		if (SameFile(fd_, 1)) {
			fprintf(stderr, "%s: %s: input file is output file\n", kName, Name(file_));
			failed_ = true;
			Close();
			continue;
		}
		WidenPipe(fd_);
		struct stat st;
		regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
		at_start_ = true;
		return true;
	}
	return false;
}

void
Reader::Close()
{
	if (!stdin_)
		close(fd_);
	fd_ = -1;
}

/* Read up to kBlockBytes more into in: the count, 0 at the end. */
ssize_t
Reader::Read(Bytes &in)
{
	in.Reserve(kBlockBytes);
	if (stopped_ || (wake_ >= 0 && !regular_ && !Await(fd_, POLLIN, wake_))) {
		stopped_ = true;
		return 0;
	}
	for (;;) {
		ssize_t n = read(fd_, in.data.get() + in.len, kBlockBytes);
		if (n > 0)
			in.len += n;
		if (n >= 0)
			return n;
		if (errno == EINTR && !stopping_)
			continue;
		if (errno == EINTR) {
			stopped_ = true;
			return 0;
		}
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			if (Await(fd_, POLLIN, wake_))
				continue;
			stopped_ = true;
			return 0;
		}
		Fail(Name(file_));
		return 0;
	}
}

/* EF BB BF at a file's start; a shorter start that may become one waits. */
void
Reader::DropMark(Bytes &in)
{
	static const char mark[] = "\xef\xbb\xbf";
	size_t n = std::min(in.len, (size_t)3);
	if (memcmp(in.data.get(), mark, n) != 0 || n == 3)
		at_start_ = false;
	if (n == 3 && memcmp(in.data.get(), mark, 3) == 0) {
		memmove(in.data.get(), in.data.get() + 3, in.len - 3);
		in.len -= 3;
	}
}

