/*
 * The end-to-end tests' shared harness (batch_harness.h): scratch files,
 * the batch command started in each way the tests need, and its output read.
 */
#include "batch_harness.h"

namespace ck_formula_test {

namespace {

/*
 * The scratch files this process made, removed when its tests are over,
 * whether they passed or not, so that runs of the suite leave nothing in
 * the temporary directory.
 */
std::vector<std::string> scratch_paths;

class ScratchFiles : public testing::Environment {
public:
	void TearDown() override
	{
		for (const std::string &path : scratch_paths)
			unlink(path.c_str());
		scratch_paths.clear();
	}
};

testing::Environment *const kScratchFiles = testing::AddGlobalTestEnvironment(new ScratchFiles);

} // namespace

std::string
Scratch(const std::string &name, const std::string &text)
{
	std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
	std::replace(test.begin(), test.end(), '/', '_');
	std::string path = testing::TempDir() + "ck_formula_batch_" + std::to_string(getpid()) + "_" + test + "_" + name;
	std::ofstream(path, std::ios::binary) << text;
	scratch_paths.push_back(path);
	return path;
}

pid_t
SpawnBatch(std::vector<std::string> args, int in, int out, int err)
{
	std::vector<std::string> words(kBatchCommand,
	    kBatchCommand + sizeof kBatchCommand / sizeof *kBatchCommand - 1);
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, in, 0);
	posix_spawn_file_actions_adddup2(&fa, out, 1);
	posix_spawn_file_actions_adddup2(&fa, err, 2);
	pid_t pid = -1;
	if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
		ADD_FAILURE() << "cannot run " << argv[0];
	posix_spawn_file_actions_destroy(&fa);
	return pid;
}

std::string
RandomField(std::mt19937_64 &gen)
{
	static const char *const odd[] = {"inf", "-Infinity", "nan", "-nan", "NaN(123)", "+5", "-0",
	    "0x1.8p3", "0X.8P1", "0x", "1e", "1e+", ".", "-", "+", "1e400", "-1e400", "1e-320",
	    "4.9e-324", "2.4703282292062327e-324", "abc", "12abc", "1,5", "00012.50",
	    "123456789012345678901234567890", "1.7976931348623159e308"};
	std::uniform_int_distribution<int> kind(0, 9);
	char buf[64];
	switch (kind(gen)) {
	case 0:
		return odd[gen() % (sizeof odd / sizeof *odd)];
	case 1: {
		uint64_t bits = gen();
		double d;
		memcpy(&d, &bits, sizeof d);
		snprintf(buf, sizeof buf, "%.17g", d);
		return buf;
	}
	case 2:
		snprintf(buf, sizeof buf, "%a", std::uniform_real_distribution<double>(-1e6, 1e6)(gen));
		return buf;
	default:
		snprintf(buf, sizeof buf, "%.17g", std::uniform_real_distribution<double>(-1000, 1000)(gen));
		return buf;
	}
}

int
RandomLines(int native)
{
	return kEmulated ? native / 4 : native;
}

std::string
BatchWords()
{
	std::string words;
	for (const char *const *w = kBatchCommand; *w != nullptr; w++)
		words += std::string(words.empty() ? "" : " ") + "'" + *w + "'";
	return words;
}

Outcome
RunScript(const std::string &script)
{
	return RunProgram({"bash", "-c", "B() { " + BatchWords() + " \"$@\"; }; " + script}, {});
}

bool
UnderWrapperOrSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
	return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
	return true;
#endif
#endif
	return kBatchCommand[1] != nullptr;
}

std::string
ReadUpTo(int fd, size_t n)
{
	std::string got;
	while (got.size() < n) {
		struct pollfd p = {fd, POLLIN, 0};
		if (poll(&p, 1, 10000) != 1)	/* a stall, not a slow machine */
			break;
		char buf[65536];
		ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
		if (k <= 0)
			break;
		got.append(buf, k);
	}
	return got;
}

int
Reap(pid_t pid)
{
	int ws;
	if (waitpid(pid, &ws, 0) != pid)
		return -1;
	return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

int
ReapWithin(pid_t pid, int seconds)
{
	for (int tick = 0; tick < seconds * 100; tick++) {
		int ws;
		pid_t r = waitpid(pid, &ws, WNOHANG);
		if (r == pid)
			return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
		if (r < 0)
			return -1;
		usleep(10000);
	}
	kill(pid, SIGKILL);
	Reap(pid);
	ADD_FAILURE() << "still running after " << seconds << " s";
	return -1;
}

Outcome
RunWithin(const Launch &l, int seconds)
{
	std::vector<std::string> words = l.command;
	if (words.empty())
		words.assign(kBatchCommand, kBatchCommand + sizeof kBatchCommand / sizeof *kBatchCommand - 1);
	words.insert(words.end(), l.args.begin(), l.args.end());
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	Outcome r{"", "", -1};
	int in[2], out[2], err[2];
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe";
		return r;
	}
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	if (l.stdin_closed)
		posix_spawn_file_actions_addclose(&fa, 0);
	else if (l.stdin_write_end)
		posix_spawn_file_actions_adddup2(&fa, out[1], 0);
	else
		posix_spawn_file_actions_adddup2(&fa, l.stdin_fd >= 0 ? l.stdin_fd : in[0], 0);
	if (l.stdout_closed)
		posix_spawn_file_actions_addclose(&fa, 1);
	else if (l.stdout_path != nullptr)
		posix_spawn_file_actions_addopen(&fa, 1, l.stdout_path, O_WRONLY, 0);
	else
		posix_spawn_file_actions_adddup2(&fa, out[1], 1);
	posix_spawn_file_actions_adddup2(&fa, err[1], 2);
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t mask;
	sigemptyset(&mask);
	if (l.block_usr1)
		sigaddset(&mask, SIGUSR1);
	posix_spawnattr_setsigmask(&attr, &mask);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
	pid_t pid;
	int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&fa);
	posix_spawnattr_destroy(&attr);
	close(in[0]);
	close(out[1]);
	close(err[1]);
	if (rc != 0) {
		ADD_FAILURE() << "cannot run " << argv[0];
		for (int fd : {in[1], out[0], err[0]})
			close(fd);
		return r;
	}
	/* Small inputs only: they fit in the pipe.  No reader is no failure: that is the row's. */
	struct sigaction ignore = {}, saved;
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ignore, &saved);
	if (!l.input.empty() && write(in[1], l.input.data(), l.input.size()) != (ssize_t)l.input.size() &&
	    errno != EPIPE)
		ADD_FAILURE() << "input too large for the pipe";
	sigaction(SIGPIPE, &saved, nullptr);
	close(in[1]);
	std::string *sink[2] = {&r.out, &r.err};
	struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	for (int open = 2, waited = 0; open > 0 && waited < seconds * 10;) {
		if (poll(fds, 2, 100) == 0) {
			waited++;
			continue;
		}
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
	}
	r.status = ReapWithin(pid, 1);
	for (struct pollfd &p : fds)
		if (p.fd >= 0)
			close(p.fd);
	return r;
}

bool
ReadByTheProgram(int fd)
{
	for (int tick = 0; tick < 2000; tick++) {
		int n = -1;
		if (ioctl(fd, FIONREAD, &n) != 0)
			return false;
		if (n == 0)
			return true;
		usleep(5000);
	}
	return false;
}

} // namespace ck_formula_test
