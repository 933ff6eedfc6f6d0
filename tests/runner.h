#ifndef CK_FORMULA_TESTS_RUNNER_H
#define CK_FORMULA_TESTS_RUNNER_H

/* Running the built binary as a process, for the end-to-end tests. */

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paths.h"

extern char **environ;

namespace ck_formula_test {

struct Outcome {
	std::string out, err;
	int status; /* the exit status, or 128 + the signal that ended it */
};

inline std::vector<std::string>
Split(const std::string &s, char sep)
{
	std::vector<std::string> parts;
	std::istringstream in(s);
	for (std::string part; std::getline(in, part, sep);)
		if (!part.empty())
			parts.push_back(part);
	return parts;
}

/*
 * The longest a program run by a test may take, in seconds: a run that
 * does not end by then is a hang, killed and reported as a failure, so
 * that the test fails in seconds whatever ctest's own deadline is.  No
 * run of a test takes a second natively; a slower kind of build (a
 * wrapper, an emulator, the sanitizers) scales it.
 */
const int kRunSeconds = 5 * kTimeScale;

/*
 * Run a program, command being its path behind the wrapper or emulator,
 * with args after the program name and input on its standard input; with
 * stdout_path, standard output goes to that file instead of out, and with
 * an empty one standard output is closed.  A program that runs past
 * kRunSeconds is killed: a failure, with status 128 + SIGKILL.
 */
inline Outcome
RunProgram(const std::vector<std::string> &command, const std::vector<std::string> &args,
    const std::string &input = "", char **envp = environ, const char *stdout_path = nullptr)
{
	std::vector<std::string> words = command;
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	const char *path = argv[0];

	Outcome r{"", "", -1};
	int in[2], out[2], err[2];
	if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
		ADD_FAILURE() << "pipe";
		return r;
	}
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, in[0], 0);
	if (stdout_path == nullptr)
		posix_spawn_file_actions_adddup2(&fa, out[1], 1);
	else if (*stdout_path != '\0')
		posix_spawn_file_actions_addopen(&fa, 1, stdout_path, O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&fa, err[1], 2);
	for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
		posix_spawn_file_actions_addclose(&fa, fd);
	if (stdout_path != nullptr && *stdout_path == '\0')
		posix_spawn_file_actions_addclose(&fa, 1);
	/* A group of its own, which a hang's deadline ends whole. */
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
	posix_spawnattr_setpgroup(&attr, 0);
	pid_t pid;
	int rc = posix_spawnp(&pid, path, &fa, &attr, argv.data(), envp);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&fa);
	close(in[0]);
	close(out[1]);
	close(err[1]);
	if (rc != 0) {
		ADD_FAILURE() << "cannot run " << path;
		for (int fd : {in[1], out[0], err[0]})
			close(fd);
		return r;
	}

	/* Feed the input while reading both outputs, so that no pipe fills. */
	fcntl(in[1], F_SETFL, O_NONBLOCK);
	struct sigaction ignore = {}, saved;
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ignore, &saved);
	size_t fed = 0;
	struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
	if (input.empty()) {
		close(in[1]);
		fds[2].fd = -1;
	}
	std::string *sink[2] = {&r.out, &r.err};
	struct timespec now, deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_sec += kRunSeconds;
	bool killed = false;
	for (int open = 2; open > 0;) {
		clock_gettime(CLOCK_MONOTONIC, &now);
		long left = (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
		if (!killed && left <= 0) {
			/*
			 * The whole group, so that a script's children go too and
			 * the pipes they hold close.
			 */
			ADD_FAILURE() << path << " still running after " << kRunSeconds << " s: killed";
			kill(-pid, SIGKILL);
			killed = true;
		}
		int ready = poll(fds, 3, killed ? 5000 : (int)std::max(left, 1L));
		if (ready == 0 && killed)
			break;	/* something outside the group holds a pipe */
		if (ready <= 0)
			continue;
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buf[65536];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0) {
				sink[i]->append(buf, n);
			} else {
				close(fds[i].fd);
				fds[i].fd = -1;
				open--;
			}
		}
		if (fds[2].fd >= 0 && fds[2].revents != 0) {
			ssize_t n = write(in[1], input.data() + fed, input.size() - fed);
			if (n > 0)
				fed += n;
			if ((n < 0 && errno != EAGAIN) || fed == input.size()) {
				close(in[1]);
				fds[2].fd = -1;
			}
		}
	}
	for (int i = 0; i < 2; i++)
		if (fds[i].fd >= 0)
			close(fds[i].fd);
	if (fds[2].fd >= 0)
		close(in[1]);
	sigaction(SIGPIPE, &saved, nullptr);
	int ws;
	waitpid(pid, &ws, 0);
	r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
	return r;
}

/* ck_formula with args after the program name. */
inline Outcome
RunCommand(const std::vector<std::string> &args, char **envp = environ,
    const char *stdout_path = nullptr)
{
	std::vector<std::string> command(kCommand, kCommand + sizeof kCommand / sizeof *kCommand - 1);
	return RunProgram(command, args, "", envp, stdout_path);
}

/* ck_formula_batch with args, reading input. */
inline Outcome
RunBatch(const std::vector<std::string> &args, const std::string &input = "",
    const char *stdout_path = nullptr)
{
	std::vector<std::string> command(kBatchCommand,
	    kBatchCommand + sizeof kBatchCommand / sizeof *kBatchCommand - 1);
	return RunProgram(command, args, input, environ, stdout_path);
}

/*
 * ctest shows nothing of a skipped test's output without -V: the reason
 * goes to a file as well, which ctest prints after the run (see
 * CTestCustom.cmake in the build directory).
 */
inline std::string
Noted(const std::string &why)
{
	const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
	std::ofstream(kSkipLog, std::ios::app) << t->test_suite_name() << "." << t->name()
					       << " skipped: " << why << "\n";
	return why;
}

/* IEEE 754 leaves a NaN's sign open, and processors differ: ignore it. */
inline std::string
SignBlind(std::string s)
{
	for (size_t at; (at = s.find("-nan")) != std::string::npos;)
		s.erase(at, 1);
	return s;
}

} // namespace ck_formula_test

#endif
