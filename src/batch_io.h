#ifndef CK_FORMULA_BATCH_IO_H
#define CK_FORMULA_BATCH_IO_H

/*
 * ck_formula_batch's descriptors: the calls on them that differ between
 * POSIX and Windows, all in this unit, so that the reader, the pipeline
 * and the command are written once for both; the one way the thread
 * that waits for input is stopped; and the watch on a mapped file's pages.
 */
#include <stddef.h>
#include <sys/types.h>

#include <atomic>
#include <thread>

#ifdef _WIN32
#define POLLIN 1
#define POLLOUT 4
#else
#include <poll.h>
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

/* The program's name, which begins each of its messages. */
extern const char kName[];

/* Standard input and output as bytes, with no text mode's translation. */
void BinaryStandardStreams();

/*
 * A descriptor the program opened, moved to 3 or above when it came on
 * 0, 1 or 2 (one of those closed by the caller): a closed standard
 * descriptor then stays closed, and a write to it fails, instead of
 * reaching a file that was opened for reading.  -1, with errno, if it
 * cannot be moved; the one given is then closed.
 */
int AboveStandard(int fd);

/* Whether the two descriptors are one regular file. */
bool SameFile(int a, int b);

/* Widen a pipe, so that a producer and this program wait less on each other. */
void WidenPipe(int fd);

/*
 * The stop protocol.  The one thread that ever waits for input, the
 * reader's, can wait in three ways: in a read that blocks (a pipe, a
 * terminal, a socket), in a poll of a descriptor that said EAGAIN, and in
 * an open of a named pipe until its writer comes.  One protocol ends each:
 *
 *  1. The stopper sets the reader's flag (stop), which the reader tests
 *     before every read, open and poll, and after every EINTR.
 *  2. It then calls StopWaiting, which sends the reader's thread SIGUSR1
 *     until the reader sets done.  The signal's handler does nothing and
 *     is installed without SA_RESTART, so the call the reader waits in
 *     fails with EINTR, and the reader, seeing the flag, gives up its
 *     input.  A signal that comes between the test and the call is lost,
 *     hence the sending again, every 10 ms.
 *  3. The reader's thread calls HearStop first: it unblocks SIGUSR1,
 *     whatever signal mask the program was started with.
 *
 * No descriptor of the program's own is needed, so none can be lacking
 * or taken for a standard one.  A wait ends with its input only on
 * Windows, which has no signals: there the reader stops at its next read.
 */
void HearStop();
void StopWaiting(std::thread &reader, const std::atomic<bool> &done);

/*
 * Wait until fd is ready for events, after EAGAIN: a descriptor set
 * non-blocking by someone else then loses nothing, since the read or
 * write is tried again.  false when *stop is set (stop may be null).
 */
bool Await(int fd, short events, const std::atomic<bool> *stop);

/* What WriteAll gives besides an errno: all written, or the reader gone. */
enum { kWritten = 0, kReaderGone = -1 };

/*
 * All of [p, p + n) to standard output: kWritten; kReaderGone for a pipe
 * whose reader is gone where no SIGPIPE ends the program (Windows); or
 * the errno of the write that failed.  *written is set to the bytes that
 * went out, all n or those before the failure.
 */
int WriteAll(const char *p, size_t n, size_t *written);

/*
 * The pages of a file mapped into memory, watched while this thread reads
 * them.  A file cut short meanwhile takes the pages past its new end away,
 * and reading one raises SIGBUS, which would end the program: the handler
 * (installed once, by the first watch) puts pages of zeros in place of
 * those the file's size says it has lost, up to what a load from the
 * watched bytes reaches, and notes it, so that the reader finds it out
 * with faulted() and reads those lines again with read calls, as if never
 * mapped.  A SIGBUS elsewhere, where the file still has its pages, or
 * sent by another process, ends the program as it would without a
 * handler.
 */
class Watch {
public:
	/* The n bytes at p, those of the file fd from its byte at on. */
	Watch(const char *p, size_t n, int fd, off_t at);
	~Watch();
	Watch(const Watch &) = delete;
	Watch &operator=(const Watch &) = delete;
	bool faulted() const;
	/* Pages no longer read: the watch ends early. */
	void End();
};

/* The CPUs this process may run on. */
int AvailableCpus();

/*
 * This thread's floating-point environment the default one (round to
 * nearest, subnormals kept, no trap), which every answer is computed in,
 * whatever the caller of main or a link with -ffast-math set.  The
 * environment is the thread's own: main sets it before any thread is
 * started, and a new thread begins with its creator's, but each worker
 * sets it too, so that its answers do not hang on when and by whom it
 * was started (a Windows thread begins with the system's).
 */
void DefaultFloatingPoint();

/*
 * Address space kept while it lives: threads started meanwhile take their
 * stacks elsewhere, so that under a limit on it (ulimit -v), where threads
 * are started until none more fit, this much is left for the blocks once
 * it is gone.  Nothing where the system has no such limit to meet.
 */
class AddressRoom {
public:
	explicit AddressRoom(size_t n);
	~AddressRoom();
	AddressRoom(const AddressRoom &) = delete;
	AddressRoom &operator=(const AddressRoom &) = delete;

private:
	void *p_ = nullptr;
	size_t n_ = 0;
};

#endif
