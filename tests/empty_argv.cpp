/*
 * empty_argv - run a program with an empty argument vector
 *
 * "empty_argv PATH" runs PATH with argc 0, as only a call of execve can,
 * in this environment and on these descriptors.  Run with no PATH, it
 * prints the argc it was given: "empty_argv empty_argv" shows whether the
 * kernel lets a program start with none (Linux gives it one empty
 * argument instead from 5.18 on).
 */
#include <stdio.h>
#include <unistd.h>

extern char **environ;

int
main(int argc, char *argv[])
{
	if (argc < 2) {
		printf("%d\n", argc);
		return 0;
	}
	char *none[] = {nullptr};
	execve(argv[1], none, environ);
	perror(argv[1]);
	return 127;
}
