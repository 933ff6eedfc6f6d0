/*
 * ck_formula_batch's descriptors on POSIX and on Windows: what a file is,
 * how a pipe is widened, how a non-blocking descriptor is waited on, how
 * the reader is stopped, how a mapped file's pages taken away are read as
 * zeros and noted, and how standard output is written and its failure
 * told.
 */
#include <errno.h>
#include <fcntl.h>
#include <fenv.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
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

int
AboveStandard(int fd)
{
#ifdef F_DUPFD_CLOEXEC
	if (fd >= 0 && fd <= 2) {
		int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
		int saved = errno;
		close(fd);
		errno = saved;
		return moved;
	}
#endif
	return fd;
}

/*
 * The same file by device and inode; only a regular one, since a device
 * read and written (/dev/null, a terminal) is no file read into itself.
 */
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
 * Signals: the handler that only interrupts, installed once a stop is
 * under way (a user's SIGUSR1 before that keeps its own action).
 */
#ifndef _WIN32
static void
Interrupted(int)
{
}
#endif

void
HearStop()
{
#ifndef _WIN32
	sigset_t usr1;
	sigemptyset(&usr1);
	sigaddset(&usr1, SIGUSR1);
	pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
#endif
}

void
StopWaiting(std::thread &reader, const std::atomic<bool> &done)
{
#ifndef _WIN32
	struct sigaction sa = {};
	sa.sa_handler = Interrupted;	/* no SA_RESTART: the wait fails with EINTR */
	sigemptyset(&sa.sa_mask);
	sigaction(SIGUSR1, &sa, nullptr);
	while (!done) {
		pthread_kill(reader.native_handle(), SIGUSR1);
		usleep(10000);
	}
#else
	(void)reader, (void)done;
#endif
}

#ifndef _WIN32
/*
 * The pages this thread reads (Watch): [lo, hi) of the file fd from its
 * byte at on, and whether some were taken away.
 */
struct Watched {
	const char *lo, *hi;
	int fd;
	off_t at;
	uintptr_t zeroed;	/* the first page made zeros, or 0 */
	volatile sig_atomic_t faulted;
};
static thread_local Watched watched;
static uintptr_t page_bytes;
/*
 * How far past hi a reader may load: the wide reader loads a line's first
 * 256 bytes (read_wide.cpp), within the page mapped past every block.
 */
static const uintptr_t kReach = 256;

/*
 * A fault near the watched pages: the file's size says which pages it no
 * longer has, and each of them from the watched range's on, to the last
 * a load from below hi reaches, becomes a page of zeros.  These pages are
 * past the file's new end, gone for every reader, so no other thread's
 * bytes change; a zero reads as a line of no "\n" up to the page's end,
 * never turned, since the block is read again.  The address the signal
 * tells is not used: Linux tells the first byte a load could not read,
 * but qemu's user mode another of the load's, a page before, or none.  A
 * fault while the file has lost none of these pages, or none since they
 * were last made zeros (an I/O error, another address), or a signal sent,
 * takes the default action: a fault returned from happens again, a signal
 * sent is raised again once the handler is left.
 */
static void
BusError(int sig, siginfo_t *si, void *)
{
	uintptr_t lo = (uintptr_t)watched.lo, hi = (uintptr_t)watched.hi;
	struct stat st;
	if (si->si_code > 0 && lo != 0 && fstat(watched.fd, &st) == 0) {
		/* The file's end in memory, maybe before lo; its first whole page past it. */
		uintptr_t end = (uintptr_t)((intptr_t)lo + (intptr_t)(st.st_size - watched.at));
		uintptr_t from = (end + page_bytes - 1) & ~(page_bytes - 1);
		uintptr_t to = (hi + kReach + page_bytes - 1) & ~(page_bytes - 1);
		if (from < (lo & ~(page_bytes - 1)))
			from = lo & ~(page_bytes - 1);
		if (from < to && (watched.zeroed == 0 || from < watched.zeroed) &&
		    mmap((void *)from, to - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
			0) != MAP_FAILED) {
			watched.zeroed = from;
			watched.faulted = 1;
			return;
		}
	}
	struct sigaction sa = {};
	sa.sa_handler = SIG_DFL;
	sigemptyset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
	if (si->si_code <= 0)
		raise(sig);
}

static bool
HearBusError()
{
	page_bytes = (uintptr_t)sysconf(_SC_PAGESIZE);
	struct sigaction sa = {};
	sa.sa_sigaction = BusError;
	sa.sa_flags = SA_SIGINFO;
	sigemptyset(&sa.sa_mask);
	return sigaction(SIGBUS, &sa, nullptr) == 0;
}
#endif

Watch::Watch(const char *p, size_t n, int fd, off_t at)
{
#ifndef _WIN32
	static const bool heard = HearBusError();
	(void)heard;
	watched.faulted = 0;
	watched.zeroed = 0;
	watched.fd = fd;
	watched.at = at;
	watched.lo = p;
	watched.hi = p != nullptr ? p + n : nullptr;
#else
	(void)p, (void)n, (void)fd, (void)at;
#endif
}

Watch::~Watch()
{
	End();
}

void
Watch::End()
{
#ifndef _WIN32
	watched.lo = watched.hi = nullptr;
#endif
}

bool
Watch::faulted() const
{
#ifndef _WIN32
	return watched.faulted != 0;
#else
	return false;
#endif
}

bool
Await(int fd, short events, const std::atomic<bool> *stop)
{
#ifdef _WIN32
	(void)fd, (void)events;
	Sleep(1);
#else
	struct pollfd p = {fd, events, 0};
	while (poll(&p, 1, -1) < 0 && errno == EINTR && (stop == nullptr || !*stop))
		;
#endif
	return stop == nullptr || !*stop;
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

int
WriteAll(const char *p, size_t n, size_t *written)
{
	*written = 0;
	while (n > 0) {
		ssize_t w = write(1, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			Await(1, POLLOUT, nullptr);
			continue;
		}
		if (w <= 0)	/* asked at once: what runs next may reset the codes */
			return ReaderGone() ? kReaderGone : errno != 0 ? errno : EIO;
		p += w;
		n -= w;
		*written += w;
	}
	return kWritten;
}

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

#ifdef _WIN32
AddressRoom::AddressRoom(size_t) {}
AddressRoom::~AddressRoom() {}
#else
/* Reserved, not used: no memory, only the addresses (mmap, not malloc, whose thresholds it would move). */
AddressRoom::AddressRoom(size_t n)
{
	void *p = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (p != MAP_FAILED) {
		p_ = p;
		n_ = n;
	}
}

AddressRoom::~AddressRoom()
{
	if (p_ != nullptr)
		munmap(p_, n_);
}
#endif

void
DefaultFloatingPoint()
{
	fesetenv(FE_DFL_ENV);
}
