#ifndef CK_FORMULA_TESTS_ENTRY_H
#define CK_FORMULA_TESTS_ENTRY_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

/* The programs' mains, compiled once more under these names. */
int ck_formula_main(int argc, char *argv[]);
int ck_formula_batch_main(int argc, char *argv[]);

/*
 * Call an entry in-process and return its exit status, leaving what it
 * printed in out.  Standard output is a file descriptor lent to a scratch
 * file for the call: stdout itself may not be assigned outside glibc.
 */
inline int
CallEntry(int (*entry)(int, char *[]), int argc, char *argv[], std::string &out)
{
	static FILE *scratch = tmpfile();
	if (scratch == nullptr || fflush(stdout) != 0)
		abort();
	int fd = fileno(scratch), saved = dup(1);
	if (saved < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || dup2(fd, 1) < 0)
		abort();
	int status = entry(argc, argv);
	fflush(stdout);
	clearerr(stdout);
	if (dup2(saved, 1) < 0)
		abort();
	close(saved);

	out.clear();
	char buf[4096];
	ssize_t n;
	for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
		out.append(buf, n);
	return status;
}

inline int
CallEntry(int argc, char *argv[], std::string &out)
{
	return CallEntry(ck_formula_main, argc, argv, out);
}

#endif
