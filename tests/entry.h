#ifndef CK_FORMULA_TESTS_ENTRY_H
#define CK_FORMULA_TESTS_ENTRY_H

#include <cstdio>
#include <cstdlib>
#include <string>

/* The program's main, compiled once more under this name. */
int ck_formula_main(int argc, char *argv[]);

/*
 * Call the entry in-process with stdout sent to memory; return its exit
 * status and leave what it printed in out.  glibc lets stdout be assigned.
 */
inline int
CallEntry(int argc, char *argv[], std::string &out)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *mem = open_memstream(&buf, &len);
	if (mem == nullptr)
		abort();
	FILE *saved = stdout;
	stdout = mem;
	int status = ck_formula_main(argc, argv);
	stdout = saved;
	fclose(mem);
	out.assign(buf, len);
	free(buf);
	return status;
}

#endif
