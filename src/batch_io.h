#ifndef CK_FORMULA_BATCH_IO_H
#define CK_FORMULA_BATCH_IO_H

/*
 * ck_formula_batch's descriptors: the calls on them that differ between
 * POSIX and Windows, all in this unit, so that the reader, the pipeline
 * and the command are written once for both.
 */
#include <stddef.h>
#include <sys/types.h>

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

/* Whether the two descriptors are one regular file. */
bool SameFile(int a, int b);

/* Widen a pipe, so that a producer and this program wait less on each other. */
void WidenPipe(int fd);

/*
 * Wait until fd is ready for events, or wake is readable (-1 for none);
 * false when woken.
 */
bool Await(int fd, short events, int wake);

/* Whether the write that failed met a reader that is gone. */
extern bool reader_gone;

/* All of [p, p + n) to standard output; false, with errno, if it fails. */
bool WriteAll(const char *p, size_t n);

/* The CPUs this process may run on. */
int AvailableCpus();

#endif
