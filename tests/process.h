#ifndef CK_FORMULA_TESTS_PROCESS_H
#define CK_FORMULA_TESTS_PROCESS_H

/* Running the built binary as a process, for the end-to-end tests. */

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
 * Run the binary (behind its wrapper or emulator) with args after the
 * program name; with stdout_path, standard output goes to that file
 * instead of out.
 */
inline Outcome
RunCommand(const std::vector<std::string> &args, char **envp = environ,
    const char *stdout_path = nullptr)
{
	std::vector<std::string> words(kCommand, kCommand + sizeof kCommand / sizeof *kCommand - 1);
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	const char *path = argv[0];

	Outcome r{"", "", -1};
	int out[2], err[2];
	if (pipe(out) != 0 || pipe(err) != 0) {
		ADD_FAILURE() << "pipe";
		return r;
	}
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	if (stdout_path != nullptr)
		posix_spawn_file_actions_addopen(&fa, 1, stdout_path, O_WRONLY, 0);
	else
		posix_spawn_file_actions_adddup2(&fa, out[1], 1);
	posix_spawn_file_actions_adddup2(&fa, err[1], 2);
	for (int fd : {out[0], out[1], err[0], err[1]})
		posix_spawn_file_actions_addclose(&fa, fd);
	pid_t pid;
	int rc = posix_spawnp(&pid, path, &fa, nullptr, argv.data(), envp);
	posix_spawn_file_actions_destroy(&fa);
	close(out[1]);
	close(err[1]);
	if (rc != 0) {
		ADD_FAILURE() << "cannot run " << path;
		close(out[0]);
		close(err[0]);
		return r;
	}

	struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	std::string *sink[2] = {&r.out, &r.err};
	for (int open = 2; open > 0;) {
		poll(fds, 2, -1);
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buf[4096];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0) {
				sink[i]->append(buf, n);
			} else {
				close(fds[i].fd);
				fds[i].fd = -1;
				open--;
			}
		}
	}
	int ws;
	waitpid(pid, &ws, 0);
	r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
	return r;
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
