#ifndef CK_FORMULA_TESTS_BATCH_HARNESS_H
#define CK_FORMULA_TESTS_BATCH_HARNESS_H

/*
 * What the end-to-end tests of ck_formula_batch share: the lines they
 * feed it and the answers to them, scratch files, the ways the binary is
 * started (its descriptors set up, a deadline on it, a script around it)
 * and the reading of what it writes.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "paths.h"
#include "runner.h"

namespace ck_formula_test {

/* Lines in, and what ck_formula prints for them. */
const std::string kOneTwoThree = "1.00000000000000\t2.00000000000000\t3.00000000000000\n";
const std::string kHalfTurn = "-1.00000000000000\t0.00000000000000\t-0.00000000000000\n";
const std::string kNoTurn = "0 0 0 1 2 3 0 0 0";
const std::string kTiltOne = "1 0 0 0 0 1 3.141592653589793 0 1";
const std::string kTiltOneOut = "0.00000000000000\t0.90929742682568\t0.41614683654714\n";
const std::string kTiltZeroOut = "0.00000000000000\t0.00000000000000\t-1.00000000000000\n";

/*
 * A file in the test's temporary directory, holding text, named for the
 * test too: ctest runs tests side by side.  Removed when the program's
 * tests are over, whether they passed or not.
 */
std::string Scratch(const std::string &name, const std::string &text);

/* Start the batch command with args, standard input and output at in, out. */
pid_t SpawnBatch(std::vector<std::string> args, int in, int out, int err = 2);

/* A field in one of the forms atof reads, or one it reads only in part. */
std::string RandomField(std::mt19937_64 &gen);

/*
 * How many random lines: under an emulator, where each call of ck_formula
 * costs a start of the emulator, a quarter; what the tests guard there is
 * the same code on another processor, not a larger sample.
 */
int RandomLines(int native);

/* The batch command's words quoted for bash, wrapper or emulator first. */
std::string BatchWords();

/* bash -c script, with B the batch command. */
Outcome RunScript(const std::string &script);

/* Whether the binary runs under a wrapper, an emulator or AddressSanitizer. */
bool UnderWrapperOrSanitizer();

/* What fd gives until n bytes have come or it ends. */
std::string ReadUpTo(int fd, size_t n);

/* A child's exit status, or 128 + the signal that ended it; -1 if it is no child. */
int Reap(pid_t pid);

/*
 * A child given a deadline: its exit status, or -1 after SIGKILL once
 * seconds have passed (a wait that would never end is a failure, fast).
 */
int ReapWithin(pid_t pid, int seconds);

/* How a child's standard descriptors are set up, for RunWithin. */
struct Launch {
	std::vector<std::string> args;	/* after the program's name */
	std::string input;		/* on a pipe as standard input */
	bool stdin_closed = false;
	bool stdin_write_end = false;	/* standard input the writing end of standard output's pipe */
	int stdin_fd = -1;		/* or this descriptor, which the caller keeps */
	bool stdout_closed = false;
	const char *stdout_path = nullptr;
	bool block_usr1 = false;	/* SIGUSR1 blocked in the mask it starts with */
	std::vector<std::string> command;	/* the program: the batch command if empty */
};

/*
 * Run as l says, its standard output and error read, under a deadline:
 * status -1 when the deadline ended it.
 */
Outcome RunWithin(const Launch &l, int seconds);

/* Bytes fd holds unread (a pipe's or a socket's), polled until none: the program has read them. */
bool ReadByTheProgram(int fd);

} // namespace ck_formula_test

#endif
