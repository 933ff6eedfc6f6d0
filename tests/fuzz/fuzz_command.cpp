/*
 * libFuzzer target: any input becomes an argument vector, the command runs
 * in-process, and what it did must be one of its two answers.
 *
 * Input: the first byte modulo 13 is the number of arguments after the
 * program name (0 to 12); the rest, split at NUL bytes, gives them in order
 * (missing ones are empty), so an argument can hold any byte but NUL.
 *
 * Checked: exit status 1 with exactly the count message, or exit status 0
 * with three tab-separated fields and a newline, each field a fixed-point
 * number with fourteen decimals or the library's inf or nan.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry.h"

namespace {

bool
IsField(const std::string &f)
{
	size_t i = 0;
	if (i < f.size() && f[i] == '-')
		i++;
	std::string rest = f.substr(i);
	if (rest == "inf" || rest == "nan")
		return true;
	size_t digits = 0;
	while (i < f.size() && f[i] >= '0' && f[i] <= '9')
		i++, digits++;
	if (digits == 0 || digits > 309 || i >= f.size() || f[i] != '.')
		return false;
	size_t point = i++;
	while (i < f.size() && f[i] >= '0' && f[i] <= '9')
		i++;
	return i == f.size() && i - point - 1 == 14;
}

bool
IsResultLine(const std::string &out)
{
	if (out.empty() || out.back() != '\n')
		return false;
	std::string body = out.substr(0, out.size() - 1);
	size_t t1 = body.find('\t');
	size_t t2 = t1 == std::string::npos ? t1 : body.find('\t', t1 + 1);
	if (t2 == std::string::npos || body.find('\t', t2 + 1) != std::string::npos)
		return false;
	return IsField(body.substr(0, t1)) && IsField(body.substr(t1 + 1, t2 - t1 - 1)) &&
	       IsField(body.substr(t2 + 1));
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	int count = data[0] % 13;
	std::vector<std::string> words(1, "ck_formula");
	const char *p = reinterpret_cast<const char *>(data) + 1, *end = p + (size - 1);
	for (int i = 0; i < count; i++) {
		const char *nul = static_cast<const char *>(memchr(p, '\0', end - p));
		const char *stop = nul ? nul : end;
		words.emplace_back(p, stop);
		p = nul ? nul + 1 : end;
	}
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);

	std::string out;
	int status = CallEntry(static_cast<int>(words.size()), argv.data(), out);

	char expect[64];
	snprintf(expect, sizeof expect, "give me 9 args not %d!\n", count);
	bool ok = count == 9 ? status == 0 && IsResultLine(out) : status == 1 && out == expect;
	if (!ok) {
		fprintf(stderr, "%d arguments: status %d, output \"%s\"\n", count, status, out.c_str());
		abort();
	}
	return 0;
}
