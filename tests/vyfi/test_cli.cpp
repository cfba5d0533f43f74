// End-to-end runs of the vyfi tool: every option against the built binary, error records,
// exit status, recursion, lists and standard input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_run.h"

using vytest::kGif;
using vytest::Output;

namespace {

class Cli : public vytest::CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        file("a.gif", kGif);
        file("b c.gif", kGif);
        file("list", "a.gif\nmissing\n");
        file("crlf.lst", "a.gif\r\nb c.gif\r\n");
        file("nul.lst", std::string("a.gif\0b c.gif\0", 14));
        file("empty.lst", "");
        file("sub/x.gif", kGif);
        ASSERT_EQ(symlink("a.gif", (dir + "/link").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);
    }
};

struct Case {
    const char *args;
    const char *stdinText;
    std::string out;
    int status;
};

}  // namespace

// One row per option (and per meaning of it): the exact records and the exit status; none of
// these writes anything on standard error.
TEST_F(Cli, EveryOptionGivesItsRecords)
{
    const std::string gif = "GIF image\n";
    const std::vector<Case> cases = {
        {"$V a.gif", "", "a.gif: " + gif, 0},
        {"$V -b a.gif", "", gif, 0},
        {"$V --brief a.gif", "", gif, 0},
        {"$V --id a.gif", "", "a.gif: GIF image [1503]\n", 0},
        {"$V --mime-type -b a.gif", "", "image/gif\n", 0},
        {"$V -i a.gif", "", "a.gif: image/gif; charset=binary\n", 0},
        {"$V --mime -b a.gif", "", "image/gif; charset=binary\n", 0},
        {"$V --mime-encoding a.gif", "", "a.gif: binary\n", 0},
        {"$V -F '|' a.gif", "", "a.gif| " + gif, 0},
        {"$V -F'|' a.gif", "", "a.gif| " + gif, 0},
        {"$V --separator ' =' a.gif", "", "a.gif = " + gif, 0},
        {"$V -0 a.gif", "", std::string("a.gif\0: ", 8) + gif, 0},
        {"$V --print0 -F '' a.gif", "", std::string("a.gif\0 ", 7) + gif, 0},
        {"$V -N a.gif 'b c.gif'", "", "a.gif: " + gif + "b c.gif: " + gif, 0},
        {"$V --no-pad -n --no-buffer --no-progress a.gif", "", "a.gif: " + gif, 0},
        {"$V -f list", "", "a.gif: " + gif + "missing: error: No such file or directory\n", 1},
        {"$V --files-from=list", "", "a.gif: " + gif + "missing: error: No such file or directory\n", 1},
        {"$V -b -f -", "a.gif\nb c.gif\n", gif + gif, 0},
        {"$V -b -f crlf.lst", "", gif + gif, 0},
        {"$V -b --files0-from nul.lst", "", gif + gif, 0},
        {"$V -b --null -f nul.lst", "", gif + gif, 0},
        {"$V -f empty.lst", "", "", 0},
        {"$V -f sub", "", "sub: error: cannot read the list: Is a directory\n", 1},
        {"$V -f nolist", "", "nolist: error: cannot read the list: No such file or directory\n", 1},
        // Names on the command line and lists keep the order in which they were given.
        {"$V -b sub/x.gif -f nul.lst a.gif", "", gif + gif + gif, 0},
        {"$V link", "", "link: symbolic link to a.gif\n", 0},
        {"$V -h link", "", "link: symbolic link to a.gif\n", 0},
        {"$V --no-dereference link", "", "link: symbolic link to a.gif\n", 0},
        {"$V -L link", "", "link: " + gif, 0},
        {"$V --dereference link", "", "link: " + gif, 0},
        {"$V -L -h link", "", "link: symbolic link to a.gif\n", 0},
        {"$V dangling", "", "dangling: broken symbolic link to nowhere\n", 0},
        {"$V -L dangling", "", "dangling: error: No such file or directory\n", 1},
        {"$V a.gif sub", "", "a.gif: " + gif + "sub: error: Is a directory\n", 1},
        {"$V a.gif -E missing a.gif", "", "a.gif: " + gif + "missing: error: No such file or directory\n", 1},
        {"$V -E -f list a.gif", "", "a.gif: " + gif + "missing: error: No such file or directory\n", 1},
        {"$V -q a.gif", "", "", 0},
        {"$V --quiet missing", "", "", 1},
        {"$V -p a.gif", "", "a.gif: " + gif, 0},
        {"$V --preserve-date -b a.gif", "", gif, 0},
        {"$V -j 3 -b a.gif missing 'b c.gif'", "", gif + "error: No such file or directory\n" + gif, 1},
        {"$V --jobs=1 -b a.gif", "", gif, 0},
        {"$V --format tsv a.gif missing", "",
         "1503\tGIF image\ta.gif\n65535\terror: No such file or directory\tmissing\n", 1},
        {"$V --format=tsv --header --mime-type a.gif", "", "id\tmime\tpath\n1503\timage/gif\ta.gif\n", 0},
        {"$V --format tsv link", "", "0\tsymbolic link to a.gif\tlink\n", 0},
        {"$V --format csv missing", "",
         "path,size,id,name,mime,puid,basis,error_code,error_message,notes\r\nmissing,,,,,,,2,No such file or "
         "directory,\r\n",
         1},
        // Standard input that is a regular file, a pipe, and a character device.
        {"$V -", "GIF87a", "-: " + gif, 0},
        {"printf 'GIF87a' | $V -", "", "-: " + gif, 0},
        {"$V - </dev/null", "", "-: error: Not a regular file\n", 1},
        {"$V -s --table-only - </dev/null", "", "-: Unknown format\n", 0},
        {"$V --special-files --table-only --stdin-max=1K - </dev/zero", "",
         "-: Unknown format (standard input is longer than 1 KiB: identified from its first 1 KiB)\n",
         0},
        // Devices are read only when asked; FIFOs never.
        {"$V /dev/null", "", "/dev/null: error: Not a regular file\n", 1},
        {"$V -s --table-only /dev/null", "", "/dev/null: Unknown format\n", 0},
        {"mkfifo fifo && $V -s fifo", "", "fifo: error: Not a regular file\n", 1},
        {"$V -b --list | grep -c '^1503\tGIF image$'", "", "1\n", 0},
        {"$V --name 1503", "", gif, 0},
    };
    for (const Case &c : cases) {
        Output o = run(c.args, c.stdinText);
        EXPECT_EQ(o.out, c.out) << c.args;
        EXPECT_EQ(o.status, c.status) << c.args;
        EXPECT_EQ(o.err, "") << c.args;
    }
}

TEST_F(Cli, HelpAndVersion)
{
    Output h = run("$V --help");
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("Usage: vyfi ", 0), 0u);
    EXPECT_NE(h.out.find("--magic"), std::string::npos);
    EXPECT_EQ(run("$V --name=4999").status, 1);
    for (const char *v : {"$V -v", "$V --version"}) {
        Output o = run(v);
        EXPECT_EQ(o.status, 0) << v;
        EXPECT_EQ(o.out.rfind("vyfi ", 0), 0u) << v;
    }
}

TEST_F(Cli, UsageErrors)
{
    for (const char *args : {"$V", "$V --format xml a.gif", "$V --bogus a.gif", "$V -Z a.gif", "$V --name",
                             "$V --name 12x", "$V - -", "$V -f - -", "$V -j 0 a.gif", "$V -j x a.gif",
                             "$V -j", "$V --stdin-max=12Q a.gif", "$V --stdin-max=0 a.gif", "$V --format csv -0 a.gif",
                             "$V --brief=1 a.gif", "$V -F"}) {
        Output o = run(args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_EQ(o.err.rfind("vyfi: ", 0), 0u) << args;
        EXPECT_EQ(o.out, "") << args;
    }
}

// In text an unreadable file is its record and nothing else; machine formats add the line on
// standard error only when asked.
TEST_F(Cli, ErrorsAreReportedOnce)
{
    for (const char *fmt : {"text", "tsv", "csv", "json"}) {
        Output quiet = run(std::string("$V --format ") + fmt + " missing a.gif");
        EXPECT_EQ(quiet.status, 1) << fmt;
        EXPECT_EQ(quiet.err, "") << fmt;
        EXPECT_NE(quiet.out.find("No such file or directory"), std::string::npos) << fmt;
    }
    Output v = run("$V --format json --verbose missing a.gif");
    EXPECT_EQ(v.err, "vyfi: missing: No such file or directory\n");
    Output full = run("$V a.gif >/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.rfind("vyfi: write error", 0), 0u);
    EXPECT_EQ(run("$V --list >/dev/full").status, 1);
}

TEST_F(Cli, RecursionReportsLinksAndWalksEachDirectoryOnce)
{
    file("tree/b/x.gif", kGif);
    file("tree/a.gif", kGif);
    ASSERT_EQ(symlink("..", (dir + "/tree/b/up").c_str()), 0);
    Output o = run("$V -r --format tsv tree");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "1503\tGIF image\ttree/a.gif\n0\tsymbolic link to ..\ttree/b/up\n1503\tGIF image\ttree/b/x.gif\n");
    // Followed, the link leads back into the walk, which does not go round again.
    Output l = run("$V -rL --format tsv tree");
    EXPECT_EQ(l.out, "1503\tGIF image\ttree/a.gif\n1503\tGIF image\ttree/b/x.gif\n");

    // A chain of directories, each with two links to the next: every directory is walked once,
    // not once per path to it (2^K records).
    const int k = 16;
    for (int i = 0; i < k; ++i) {
        std::string d = dir + "/chain/d" + std::to_string(i);
        file("chain/d" + std::to_string(i) + "/f.gif", kGif);
        if (i + 1 < k) {
            ASSERT_EQ(symlink(("../d" + std::to_string(i + 1)).c_str(), (d + "/l1").c_str()), 0);
            ASSERT_EQ(symlink(("../d" + std::to_string(i + 1)).c_str(), (d + "/l2").c_str()), 0);
        }
    }
    Output c = run("$V -rL -b chain/d0 | sort | uniq -c | sed 's/^ *//'");
    EXPECT_EQ(c.out, std::to_string(k) + " GIF image\n");
}

// A pipe past the cap keeps the first window and the last bytes before the cap, and says so;
// a regular file on standard input is read in place whatever its size.
TEST_F(Cli, StandardInputIsBounded)
{
    // A trailer that a row finds by seeking to the end: kept when the cap falls just after it.
    Output tail = run("( head -c 200000 /dev/zero | tr '\\0' x; printf '0\\002\\376\\374\\376\\001\\000'; "
                      "head -c 100000 /dev/zero ) | $V --id -b --stdin-max=200007 -");
    EXPECT_EQ(tail.out,
              "Word-processor document (trailer 30 02 FE FC FE 01 00) [1063] (standard input is longer than 200007 "
              "bytes: identified from its first 64 KiB and the 64 KiB before that point)\n");
    Output whole = run("( printf 'GIF87a'; head -c 300000 /dev/zero ) | $V --format json --stdin-max=1M - | $PY $P json");
    EXPECT_EQ(whole.out, "2d|1503|GIF image|-\n");
    Output notes = run("head -c 300000 /dev/zero | $V --format json --stdin-max=256K -");
    EXPECT_NE(notes.out.find("\"notes\":[\"standard input is longer than 256 KiB"), std::string::npos);

    // 1 GiB, sparse: answered from where it lies, with its size, and nothing spooled.
    std::string big = dir + "/big";
    ASSERT_EQ(truncate(file("big", "GIF87a").c_str(), 1 << 30), 0);
    Output inPlace = run("$V --format csv - <big");
    EXPECT_EQ(inPlace.status, 0);
    EXPECT_NE(inPlace.out.find("\r\n-,1073741824,1503,GIF image,"), std::string::npos) << inPlace.out;
}

// -p leaves the access time alone; without it, reading the file moves it (on a filesystem that
// keeps access times, which the second half finds out).
TEST_F(Cli, PreserveDateKeepsTheAccessTime)
{
    std::string p = dir + "/a.gif";
    auto setOld = [&] {
        struct timespec t[2] = {{978307200, 0}, {1009843200, 0}};  // read in 2001, written in 2002
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    };
    auto atime = [&] {
        struct stat st;
        stat(p.c_str(), &st);
        return st.st_atim.tv_sec;
    };
    setOld();
    EXPECT_EQ(run("$V -p a.gif").out, "a.gif: GIF image\n");
    EXPECT_EQ(atime(), 978307200);
    run("$V a.gif");
    if (atime() == 978307200) GTEST_SKIP() << "this filesystem does not record access times";
}
