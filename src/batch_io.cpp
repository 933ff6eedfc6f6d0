/*
 * ck_formula_batch's descriptors on POSIX and on Windows: what a file is,
 * how a pipe is widened, how a non-blocking descriptor is waited on, and
 * how standard output is written and its failure told.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sched.h>
#endif

#include <thread>

#include "batch_io.h"

const char kName[] = "ck_formula_batch";

/* How far a pipe is widened, the most Linux grants without privilege. */
static const int kPipeBytes = 1 << 20;

void
BinaryStandardStreams()
{
#ifdef _WIN32
	_setmode(0, _O_BINARY);
	_setmode(1, _O_BINARY);
#endif
}

/* Whether the two descriptors are one regular file. */
bool
SameFile(int a, int b)
{
#ifdef _WIN32
	/* There st_ino is always 0: the volume and the file's index tell. */
	BY_HANDLE_FILE_INFORMATION ia, ib;
	HANDLE ha = (HANDLE)_get_osfhandle(a), hb = (HANDLE)_get_osfhandle(b);
	return GetFileType(ha) == FILE_TYPE_DISK && GetFileInformationByHandle(ha, &ia) &&
	    GetFileInformationByHandle(hb, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
	    ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
	struct stat sa, sb;
	return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
	    sa.st_ino == sb.st_ino;
#endif
}

/* Widen a pipe, so that a producer and this program wait less on each other. */
void
WidenPipe(int fd)
{
#ifdef F_SETPIPE_SZ
	struct stat st;
	if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && fcntl(fd, F_GETPIPE_SZ) < kPipeBytes)
		(void)fcntl(fd, F_SETPIPE_SZ, kPipeBytes);	/* a failure only costs speed */
#else
	(void)fd;
#endif
}

/*
 * Wait until fd is ready for events, or wake is readable (-1 for none);
 * false when woken.  A descriptor set non-blocking by someone else then
 * loses nothing: the read or write that said EAGAIN is tried again.
 */
bool
Await(int fd, short events, int wake)
{
#ifdef _WIN32
	(void)fd, (void)events, (void)wake;
	Sleep(1);
	return true;
#else
	struct pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
	while (poll(p, wake >= 0 ? 2 : 1, -1) < 0 && errno == EINTR)
		;
	return !(wake >= 0 && p[1].revents != 0);
#endif
}

/* Whether a failed write met a reader that is gone. */
static bool
ReaderGone()
{
#ifdef _WIN32
	/*
	 * There is no SIGPIPE, and the C library says EINVAL.  Windows' own
	 * code tells at times (ERROR_NO_DATA for a pipe being closed,
	 * ERROR_PIPE_NOT_CONNECTED once its reader is gone), but a write cut
	 * short leaves none or ERROR_INVALID_PARAMETER (so Wine does).  A pipe
	 * has no other cause for EINVAL, so that on a pipe is the reader gone.
	 */
	unsigned long e = _doserrno != 0 ? (unsigned long)_doserrno : GetLastError();
	if (e == ERROR_NO_DATA || e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED || errno == EPIPE)
		return true;
	return errno == EINVAL && GetFileType((HANDLE)_get_osfhandle(1)) == FILE_TYPE_PIPE;
#else
	return false;	/* SIGPIPE ends the program first */
#endif
}
bool reader_gone = false;

/* All of [p, p + n) to standard output; false, with errno, if it fails. */
bool
WriteAll(const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(1, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			Await(1, POLLOUT, -1);
			continue;
		}
		if (w <= 0) {
			/* Asked at once: what runs before the error is reported may reset it. */
			reader_gone = ReaderGone();
			return false;
		}
		p += w;
		n -= w;
	}
	return true;
}
/* The CPUs this process may run on. */
int
AvailableCpus()
{
#ifdef CPU_COUNT
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
		return CPU_COUNT(&set);
#endif
	unsigned n = std::thread::hardware_concurrency();
	return n > 0 ? (int)n : 1;
}
