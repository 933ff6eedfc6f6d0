#ifndef CK_FORMULA_TESTS_MANPAGE_H
#define CK_FORMULA_TESTS_MANPAGE_H

/*
 * The EXAMPLES of a manual page, as rows for the command tables: a line
 * "$ command ...", continued as in the shell by a line that ends in a
 * backslash, inside .EX/.EE, then the lines it prints (a block without
 * such a line shows no output, only commands).  Requests are
 * skipped, font changes and the roff minus and backslash undone.
 */
#include <fstream>
#include <string>
#include <vector>

namespace ck_formula_test {

struct Example {
	std::string command;	/* after "$ ", continuations joined */
	std::string out;
};

inline std::string
Unroff(std::string s)
{
	const std::pair<std::string, std::string> escapes[] = {
	    {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\-", "-"}, {"\\e", "\\"}};
	for (const auto &e : escapes)
		for (size_t at; (at = s.find(e.first)) != std::string::npos;)
			s.replace(at, e.first.size(), e.second);
	return s;
}

inline std::vector<Example>
ReadExamples(const char *path)
{
	std::vector<Example> examples;
	std::ifstream page(path);
	bool example = false, continued = false, current = false;
	for (std::string line; std::getline(page, line);) {
		if (line.rfind(".EX", 0) == 0) {
			example = true;
			current = false;
		} else if (line.rfind(".EE", 0) == 0) {
			example = false;
			continued = false;
		} else if (example && line.rfind(".", 0) != 0) {
			line = Unroff(line);
			bool command = line.rfind("$ ", 0) == 0;
			if (command || continued) {
				if (command)
					examples.push_back({"", ""});
				current = true;
				continued = !line.empty() && line.back() == '\\';
				if (continued)
					line.pop_back();
				examples.back().command += line.substr(command ? 2 : 0);
			} else if (current) {
				examples.back().out += line + "\n";
			}
		}
	}
	return examples;
}

/*
 * The same from a Markdown page: a line "$ command ..." inside a
 * ```console block, then the lines it prints.
 */
inline std::vector<Example>
ReadConsoleExamples(const char *path)
{
	std::vector<Example> examples;
	std::ifstream page(path);
	bool console = false;
	for (std::string line; std::getline(page, line);) {
		if (line.rfind("```", 0) == 0)
			console = !console && line == "```console";
		else if (console && line.rfind("$ ", 0) == 0)
			examples.push_back({line.substr(2), ""});
		else if (console && !examples.empty())
			examples.back().out += line + "\n";
	}
	return examples;
}

} // namespace ck_formula_test

#endif
