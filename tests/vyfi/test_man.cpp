// The man page and --help list the same options, and the page renders without warnings.
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli_run.h"

using vytest::Output;

namespace {

class Man : public vytest::CliTest {};

std::set<std::string> OptionsIn(const std::string &text)
{
    std::set<std::string> out;
    static const std::regex opt(R"((?:^|[\s",])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), opt), end; it != end; ++it) out.insert((*it)[1]);
    return out;
}

std::string Join(const std::set<std::string> &s)
{
    std::string out;
    for (const std::string &x : s) out += x + " ";
    return out;
}

}  // namespace

TEST_F(Man, EveryOptionOfHelpIsOnThePageAndNoOther)
{
    // --help: the option column of each option line (up to the gap before its description).
    std::string helpOpts;
    std::istringstream help(run("$V --help").out);
    for (std::string line; std::getline(help, line);) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || start < 2 || line[start] != '-') continue;
        size_t gap = line.find("  ", start);
        helpOpts += line.substr(start, gap - start) + "\n";
    }
    // The page: the tag line after each .TP of the OPTIONS section, unescaped.
    std::string pageOpts;
    std::istringstream page(vytest::Slurp(vytest::SourcePath("doc/vyfi.1")));
    bool inOptions = false, tag = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
        if (!inOptions) continue;
        if (tag) {
            line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
            line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ )"), "");
            pageOpts += line + "\n";
        }
        tag = line == ".TP";
    }
    std::set<std::string> h = OptionsIn(helpOpts), p = OptionsIn(pageOpts);
    EXPECT_TRUE(h.count("-E") && h.count("--jobs") && h.count("--stdin-max")) << Join(h);  // the parse found the column
    EXPECT_EQ(Join(h), Join(p));
}

TEST_F(Man, PageRendersWithoutWarnings)
{
    Output g = run("groff -man -Tutf8 -ww -z '" + vytest::SourcePath("doc/vyfi.1") + "'");
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.err, "");
    if (access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "no man(1) here; groff rendered the page";
    Output m = run("MANWIDTH=80 man -l '" + vytest::SourcePath("doc/vyfi.1") + "'");
    EXPECT_EQ(m.status, 0);
    EXPECT_NE(m.out.find("EXIT STATUS"), std::string::npos);
    EXPECT_NE(m.out.find("--stdin-max=SIZE"), std::string::npos);
}
