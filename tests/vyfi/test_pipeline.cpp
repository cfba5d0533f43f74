// What the pipeline does with outputs that fail and lists that misbehave: a write that fails
// ends the run with its error and status 1 at every -j; a list entry longer than any name is
// refused without being held whole.
#include <climits>
#include <string>

#include "cli_run.h"

using vytest::Output;

namespace {

class Pipeline : public vytest::CliTest {};

// Runs a shell line with SIGPIPE ignored, as a service's children inherit it, within a time
// limit (status 124 when it was reached).
std::string IgnoringSigpipe(const std::string &line) { return "trap '' PIPE; timeout 60 sh -c '" + line + "'"; }

}  // namespace

TEST_F(Pipeline, FailedWriteStopsTheRunWithTheErrorAtEveryJobCount)
{
    std::string tree;
    for (int i = 0; i < 3000; ++i) tree = file("tree/d" + std::to_string(i % 10) + "/f" + std::to_string(i), "x\n");
    struct Case {
        const char *line;  // $J: the job count
        const char *message;
    };
    const Case cases[] = {
        // A reader that takes one line and goes away: a list that never ends, and a walk.
        {"yes \"$S/picture.gif\" | $V -j $J -f - | head -1", "vyfi: write error: Broken pipe"},
        {"$V -j $J -r tree $S | head -1", "vyfi: write error: Broken pipe"},
        {"$V -j $J --format json -r tree | head -c 10", "vyfi: write error: Broken pipe"},
        // A full disk.
        {"$V -j $J -r tree > /dev/full", "vyfi: write error: No space left on device"},
        {"yes \"$S/picture.gif\" | $V -j $J -f - > /dev/full", "vyfi: write error: No space left on device"},
        {"yes \"$S/picture.gif\" | $V -j $J -n -f - > /dev/full", "vyfi: write error: No space left on device"},
    };
    for (const char *j : {"1", "2", "8"}) {
        for (const Case &c : cases) {
            // The shell is sh, without PIPESTATUS: vyfi's status goes to a file.
            std::string cmd = c.line;
            size_t at = cmd.find("$V");
            size_t end = cmd.find(" |", at);
            if (end == std::string::npos) end = cmd.find(" >", at);
            cmd = cmd.substr(0, at) + "{ " + cmd.substr(at, end - at) + "; echo $? > status; }" + cmd.substr(end);
            Output o = run("J=" + std::string(j) + "; export V S J; " + IgnoringSigpipe(cmd));
            EXPECT_NE(o.status, 124) << "-j " << j << ": " << c.line << ": did not stop";
            EXPECT_EQ(vytest::Slurp(dir + "/status"), "1\n") << "-j " << j << ": " << c.line;
            EXPECT_NE(o.err.find(c.message), std::string::npos) << "-j " << j << ": " << c.line << "\n" << o.err;
            // Said once, not once per record that could not be written.
            EXPECT_EQ(o.err.find("vyfi: write error"), o.err.rfind("vyfi: write error")) << o.err;
        }
    }
}

TEST_F(Pipeline, OverlongListEntryIsRefusedWithoutHoldingIt)
{
    // 64 MiB in one entry, between two names that are identified as ever.  The record names
    // the entry by the PATH_MAX + 1 bytes that were kept of it.  The bound is the list's: the
    // PRONOM signatures, whose compiled form a sanitizer build makes several times larger, are
    // left out (bench-cli measures the memory with them).
    const std::string gif = vytest::SourcePath("samples/picture.gif");
    file("head", gif + "\n");
    file("tail", "\n" + gif + "\n");
    for (const char *opt : {"-f list", "--files0-from list0", "-f -"}) {
        for (const char *j : {"1", "4"}) {
            std::string make =
                "{ cat head; head -c 67108864 /dev/zero | tr '\\0' a; cat tail; } > list; tr '\\n' '\\0' < list > list0; ";
            std::string cmd = make + "$PY -c 'import resource, subprocess, sys; r = subprocess.run(sys.argv[1:], "
                                     "stdin=open(\"list\", \"rb\")).returncode; "
                                     "print(r, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)' "
                                     "$V -j " + std::string(j) + " --no-pronom -b --id " + opt;
            Output o = run(cmd);
            EXPECT_EQ(o.out, "GIF image [1503]\nerror: File name too long\nGIF image [1503]\n") << opt << " -j " << j;
            unsigned status = 0;
            unsigned long kib = 0;
            ASSERT_EQ(std::sscanf(o.err.c_str(), "%u %lu", &status, &kib), 2) << o.err;
            EXPECT_EQ(status, 1u);
            // Far below the entry's 64 MiB, with room for a sanitizer's own memory.
            EXPECT_LT(kib, 48u * 1024) << opt << " -j " << j;
        }
    }
    Output named = run("$V --format tsv -f list");
    size_t tab = named.out.find("error: File name too long\t");
    ASSERT_NE(tab, std::string::npos) << named.out.substr(0, 200);
    size_t start = tab + std::string("error: File name too long\t").size();
    EXPECT_EQ(named.out.find('\n', start) - start, size_t(PATH_MAX + 1));
}
