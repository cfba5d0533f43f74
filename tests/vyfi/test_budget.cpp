// The system calls vyfi spends on each further small file, counted by strace: the run over
// three times as many files of the same kinds costs the budget per extra file and no more.
// What a run spends once (loading, the table, the output's buffer) cancels out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <regex>
#include <set>
#include <string>

#include "cli_run.h"

using vytest::kGif;
using vytest::Output;

namespace {

// AddressSanitizer's allocator maps its own memory as it goes; those calls are its, not vyfi's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

class Budget : public vytest::CliTest {
protected:
    // count files of the kinds a collection is made of, none larger than the host's first
    // window (64 KiB) and none a compound file, in name/, and a link to each in name-links/.
    void makeFiles(const std::string &name, int count)
    {
        std::string text;
        for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of plain text\n";
        const std::string kinds[] = {
            kGif,
            "",
            "x",
            text.substr(0, 60000),
            "<html><body>page</body></html>\n",
            std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0'),
            std::string(65536, '\0'),
            "%!PS-Adobe-3.0\n",
        };
        ASSERT_EQ(mkdir((dir + "/" + name + "-links").c_str(), 0755), 0);
        for (int i = 0; i < count; ++i) {
            const std::string f = "f" + std::to_string(i);
            file(name + "/" + f, kinds[i % 8]);
            ASSERT_EQ(symlink(("../" + name + "/" + f).c_str(), (dir + "/" + name + "-links/" + f).c_str()), 0);
        }
    }

    // The system calls of one run of vyfi (args, then the inputs), except the writes of its
    // records to standard output, which are the output's and not the identification's; -1
    // when tracing is not permitted here.  records: the lines it wrote.
    long calls(const std::string &args, const std::string &inputs, long *records)
    {
        const std::string log = dir + "/strace.log";
        // LeakSanitizer cannot work under a tracer, and its attempt at exit makes calls of its own.
        Output o = run("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o '" + log +
                       "' $V -j 1 " + args + " " + inputs);
        *records = long(std::count(o.out.begin(), o.out.end(), '\n'));
        std::istringstream in(vytest::Slurp(log));
        std::string line;
        long n = 0;
        std::set<std::string> mapsFds;  // descriptors open on /proc/self/maps
        while (std::getline(in, line)) {
            if (line.find("ptrace") != std::string::npos && line.find("EPERM") != std::string::npos) return -1;
            if (line.find("resumed>") != std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
                continue;
            if (line.find("write(1,") != std::string::npos) continue;
            if (kSanitizerAllocator && (isMemoryMapping(line) || readsMemoryMap(line, mapsFds))) continue;
            ++n;
        }
        EXPECT_GT(n, 0) << "no trace: " << o.err;
        return n;
    }

    // The sanitizers read /proc/self/maps, as often and in as many pieces as its text (which
    // address-space randomisation makes longer or shorter) needs: its open, reads and close
    // are theirs.
    static bool readsMemoryMap(const std::string &line, std::set<std::string> &fds)
    {
        static const std::regex opened(R"(open(?:at)?\(.*"/proc/self/maps".*\) = (\d+))");
        static const std::regex onFd(R"((read|close)\((\d+)[,)])");
        std::smatch m;
        if (std::regex_search(line, m, opened)) {
            fds.insert(m[1]);
            return true;
        }
        if (std::regex_search(line, m, onFd) && fds.count(m[2])) {
            if (m[1] == "close") fds.erase(m[2]);
            return true;
        }
        return false;
    }

    static bool isMemoryMapping(const std::string &line)
    {
        for (const char *call : {"mmap(", "munmap(", "madvise(", "mprotect("})
            if (line.find(call) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(Budget, EachFurtherSmallFileCostsItsOpenReadAndCloseAndNoMore)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0) FAIL() << "strace is not installed (make deps installs it)";
    constexpr int kFew = 8, kMany = 24;
    makeFiles("few", kFew);
    makeFiles("many", kMany);
    struct Case {
        const char *args;
        const char *inputs;  // with % for the directory
        long perFile;
    };
    const Case cases[] = {
        // lstat, open, fstat, read, close: the open itself finds out whether a name is a link.
        {"", "%/f*", 5},
        {"--format tsv", "%/f*", 5},
        {"-b --explain", "%/f*", 5},
        // The walk needs no look-up of an entry its directory says is a regular file, and
        // opens it by its name in the directory it holds open: open, fstat, read, close.
        {"-r", "%", 4},
        {"-r --format json", "%", 4},
        // The machine formats give the size: the one the open's own fstat saw, at no cost.
        {"--format csv", "%/f*", 5},
        {"--format json", "%/f*", 5},
        // A link is read and its target looked up: the open's refusal is its only other call.
        {"", "%-links/*", 3},
        // Followed under -L -r: one look-up decides file or directory and gives the size too,
        // and the open that follows needs none of its own.
        {"-L -r --format csv", "%-links", 5},
    };
    for (const Case &c : cases) {
        auto inputs = [&](const char *name) {
            std::string s = c.inputs;
            return s.replace(s.find('%'), 1, name);
        };
        long fewRecords = 0, manyRecords = 0;
        long few = calls(c.args, inputs("few"), &fewRecords);
        if (few < 0) GTEST_SKIP() << "tracing is not permitted here";
        long many = calls(c.args, inputs("many"), &manyRecords);
        // Every file got its record (CSV has a header line besides): a run that stopped early
        // would spend nothing on the rest.
        EXPECT_GE(fewRecords, kFew) << "vyfi " << c.args << " " << c.inputs;
        EXPECT_EQ(manyRecords - fewRecords, kMany - kFew) << "vyfi " << c.args << " " << c.inputs;
        EXPECT_LE(many - few, c.perFile * (kMany - kFew))
            << "vyfi " << c.args << " " << c.inputs << ": " << few << " calls for " << kFew << " files, " << many
            << " for " << kMany;
    }
}
