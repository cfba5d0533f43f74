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
        file("t.txt", "plain text\n");
        file("u.txt", "caf\xC3\xA9\n");
        file("w.txt", std::string("\xFF\xFEh\0i\0", 6));
        file("empty", "");
        file("n.bin", std::string("\x00\xFF\x10\x80", 4));
        file("u.html", "<html><body>caf\xC3\xA9</body></html>\n");
        file("l.html", "<html><body>caf\xE9</body></html>\n");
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
        {"$V -b -f -", "a.gif\n-\n", gif + "error: standard input can be read only once\n", 1},
        {"$V -b --files0-from nul.lst", "", gif + gif, 0},
        {"$V -b --null -f nul.lst", "", gif + gif, 0},
        {"$V -f empty.lst", "", "", 0},
        {"$V -f sub", "", "sub: error: cannot read the list: Is a directory\n", 1},
        {"$V -f nolist", "", "nolist: error: cannot read the list: No such file or directory\n", 1},
        // A line of a list with a NUL in it names no file, not the one of the bytes before it.
        {"printf 'a.gif\\000x\\na.gif\\n' | $V -f -", "",
         "a.gif\\000x: error: No such file or directory\na.gif: " + gif, 1},
        // Names on the command line and lists keep the order in which they were given.
        {"$V -b sub/x.gif --files0-from nul.lst a.gif", "", gif + gif + gif + gif, 0},
        // Read by lines, a NUL-separated list is one line that names no file.
        {"$V -f nul.lst", "", "a.gif\\000b c.gif\\000: error: No such file or directory\n", 1},
        {"$V link", "", "link: symbolic link to a.gif\n", 0},
        {"$V -h link", "", "link: symbolic link to a.gif\n", 0},
        {"$V --no-dereference link", "", "link: symbolic link to a.gif\n", 0},
        {"$V -L link", "", "link: " + gif, 0},
        {"$V --dereference link", "", "link: " + gif, 0},
        {"$V -L -h link", "", "link: symbolic link to a.gif\n", 0},
        {"$V dangling", "", "dangling: broken symbolic link to nowhere\n", 0},
        {"$V -L dangling", "", "dangling: error: No such file or directory\n", 1},
        // A directory, FIFO or device that is not read is described as file(1) describes it.
        {"$V a.gif sub", "", "a.gif: " + gif + "sub: directory\n", 0},
        {"$V -i sub", "", "sub: inode/directory; charset=binary\n", 0},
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
         "path,size,id,name,mime,puid,basis,error_code,error_message,notes,table_name,version,warnings,modified,hash,"
         "errno,library_code,pronom_puids,pronom_basis,pronom_warnings\r\nmissing,,,,,,,ENOENT,No such file or directory,,,,,,,2,2,,,\r\n",
         1},
        // Files that no row claims are named by their content, as file(1) names them.
        {"$V t.txt u.txt w.txt empty n.bin", "",
         "t.txt: ASCII text\nu.txt: UTF-8 Unicode text\nw.txt: UTF-16 Unicode text\nempty: empty\nn.bin: data\n", 0},
        {"$V -i t.txt u.txt w.txt empty n.bin", "",
         "t.txt: text/plain; charset=us-ascii\nu.txt: text/plain; charset=utf-8\nw.txt: text/plain; charset=utf-16\n"
         "empty: inode/x-empty; charset=binary\nn.bin: application/octet-stream; charset=binary\n",
         0},
        {"$V --mime-encoding -b u.txt", "", "utf-8\n", 0},
        // The charset of a claimed format is that of its bytes.
        {"$V -i -b $S/index.html $S/message.eml u.html l.html $S/picture.png", "",
         "text/html; charset=us-ascii (warning: weak-heuristic)\nmessage/rfc822; charset=us-ascii (warning: "
         "weak-heuristic)\ntext/html; charset=utf-8 (warning: weak-heuristic)\n"
         "text/html; charset=unknown-8bit (warning: weak-heuristic)\nimage/png; charset=binary\n",
         0},
        {"$V --mime-encoding -b l.html", "", "unknown-8bit (warning: weak-heuristic)\n", 0},
        {"$V --table-only --id t.txt", "", "t.txt: Unknown format [1999]\n", 0},
        {"$V --explain a.gif t.txt", "", "a.gif: GIF image (row 122: ^0 \"GIF8\" (37/39) -> 1503)\nt.txt: ASCII text (no row; content: ascii)\n", 0},
        {"$V --explain --table-only t.txt", "", "t.txt: Unknown format (no row)\n", 0},
        {"$V -s - </dev/null", "", "-: empty\n", 0},
        // -k: every row that claims the file, in table order, in file(1)'s joint.
        {"$V -k -b $S/page.ps", "", "PostScript document\\012- PostScript document (%!PS-Adobe)\\012- PostScript 3.0 [x-fmt/408]\n", 0},
        {"$V -k -b --no-pronom $S/page.ps", "", "PostScript document\\012- PostScript document (%!PS-Adobe)\n", 0},
        {"$V --keep-going --format tsv $S/page.ps | cut -f1", "", "1580\n1554\n", 0},
        {"$V -b $S/page.ps", "", "PostScript document\n", 0},
        // Standard input that is a regular file, a pipe, and a character device.
        {"$V -", "GIF87a", "-: " + gif, 0},
        {"printf 'GIF87a' | $V -", "", "-: " + gif, 0},
        {"$V - </dev/null", "", "-: character special\n", 0},
        {"$V -s --table-only - </dev/null", "", "-: Unknown format\n", 0},
        {"$V --special-files --table-only --stdin-max=1K - </dev/zero", "",
         "-: Unknown format (standard input is longer than 1 KiB: identified from its first 1 KiB) (warning: "
         "truncated)\n",
         0},
        // Devices are read only when asked; FIFOs never.
        {"$V /dev/null", "", "/dev/null: character special\n", 0},
        {"$V -s --table-only /dev/null", "", "/dev/null: Unknown format\n", 0},
        {"mkfifo fifo && $V -s fifo", "", "fifo: fifo (named pipe)\n", 0},
        {"$V --format tsv sub", "", "0\tdirectory\tsub\n", 0},
        // Long options are taken by any unambiguous prefix; "--" ends the options.
        {"$V --mime-t a.gif", "", "a.gif: image/gif\n", 0},
        {"$V -b -- -E", "", "error: No such file or directory\n", 1},
        // Names are written as file(1) writes them: unprintable bytes in octal, unless --raw.
        {"printf x > \"$(printf 'n\\nl')\" && $V n*l", "", "n\\012l: ASCII text\n", 0},
        {"printf x > \"$(printf 'n\\nl')\" && $V --raw n*l", "", "n\nl: ASCII text\n", 0},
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

// The PRONOM identifier comes with the table's answer where PRONOM has the same format, and
// is null where it has none or no row claims the file.
TEST_F(Cli, PuidOfTheTablesAnswer)
{
    Output o = run("$V --format json $S/bundle.zip a.gif n.bin");
    ASSERT_EQ(o.status, 0) << o.err;
    const size_t zip = o.out.find("\"puid\":\"x-fmt/263\""), gif = o.out.find("\"puid\":null", zip);
    EXPECT_NE(zip, std::string::npos) << o.out;
    EXPECT_NE(gif, std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"puid\":null", gif + 1), std::string::npos) << o.out;
    Output csv = run("$V --format csv $S/bundle.zip");
    EXPECT_NE(csv.out.find(",application/zip,x-fmt/263,"), std::string::npos) << csv.out;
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
    // file(1)'s options that mean nothing here say so.
    for (const char *args : {"$V --uncompress a.gif", "$V --mime-type --magic-file=x a.gif"}) {
        Output o = run(args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_NE(o.err.find("of file(1) is not offered: "), std::string::npos) << args << o.err;
    }
    for (const char *args : {"$V", "$V --format xml a.gif", "$V --bogus a.gif", "$V -Z a.gif", "$V --name",
                             "$V --name 12x", "$V - -", "$V -f - -", "$V -j 0 a.gif", "$V -j x a.gif",
                             "$V -j", "$V --stdin-max=12Q a.gif", "$V --stdin-max=0 a.gif",
                             "$V --stdin-max=18446744073709551615 a.gif", "$V --stdin-max=17179869184G a.gif", "$V --format csv -0 a.gif",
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
    // A name's control bytes reach the terminal escaped, unless --raw asks for them.
    Output esc = run("$V --format json --verbose \"$(printf 'a\\033[2Jb')\"");
    EXPECT_EQ(esc.err, "vyfi: a\\033[2Jb: No such file or directory\n");
    Output raw = run("$V --format json --verbose --raw \"$(printf 'a\\033[2Jb')\"");
    EXPECT_EQ(raw.err, "vyfi: a\033[2Jb: No such file or directory\n");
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

// A walk goes depth first through each directory's names in byte order, short names and long,
// on one job or many, and a directory is entered where its name falls.
TEST_F(Cli, RecursionGoesThroughNamesInByteOrder)
{
    const std::string longName(200, 'n');
    for (const char *name : {"w/b", "w/a", "w/ab", "w/a-b", "w/A", "w/\xC3\xA9t\xC3\xA9", "w/abcdefghijklmnop",
                             "w/abcdefghijklmno", "w/aa/z", "w/aa/y", "w/a.d/f", "w/~"})
        file(name, kGif);
    file("w/" + longName, kGif);
    const std::string expected = "w/A\nw/a\nw/a-b\nw/a.d/f\nw/aa/y\nw/aa/z\nw/ab\nw/abcdefghijklmno\n"
                                 "w/abcdefghijklmnop\nw/b\nw/" + longName + "\nw/~\nw/\xC3\xA9t\xC3\xA9\n";
    for (const char *jobs : {"1", "4"}) {
        Output o = run(std::string("$V -r -j ") + jobs + " --format tsv w | cut -f3");
        EXPECT_EQ(o.status, 0) << jobs;
        EXPECT_EQ(o.out, expected) << jobs;
    }
}

// A link met in a walk is read where it lies: a relative target resolves from the link's own
// directory (not from the current one), on one job or many, and a link named on the command
// line is reported the same way.
TEST_F(Cli, LinksInAWalkResolveFromTheirDirectory)
{
    file("l/sub/t.gif", kGif);
    struct Link {
        const char *name, *target;
    };
    const Link links[] = {{"good", "t.gif"}, {"bad", "nothing"}, {"up", "../sub/t.gif"}};
    for (const Link &k : links) ASSERT_EQ(symlink(k.target, (dir + "/l/sub/" + k.name).c_str()), 0);
    const std::string expected = "l/sub/bad: broken symbolic link to nothing\n"
                                 "l/sub/good: symbolic link to t.gif\n"
                                 "l/sub/t.gif: GIF image\n"
                                 "l/sub/up: symbolic link to ../sub/t.gif\n";
    for (const char *jobs : {"1", "4"}) {
        Output o = run(std::string("$V -r -j ") + jobs + " l");
        EXPECT_EQ(o.status, 0) << jobs;
        EXPECT_EQ(o.out, expected) << jobs;
        Output named = run(std::string("$V -r -j ") + jobs + " l/sub/bad l/sub/good");
        EXPECT_EQ(named.out, "l/sub/bad: broken symbolic link to nothing\nl/sub/good: symbolic link to t.gif\n") << jobs;
    }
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
              "bytes: identified from its first 64 KiB and the 64 KiB before that point) (warning: truncated)\n");
    Output whole = run("( printf 'GIF87a'; head -c 300000 /dev/zero ) | $V --format json --stdin-max=1M - | $PY $P json");
    EXPECT_EQ(whole.out, "2d|1503|GIF image|-\n");
    Output notes = run("head -c 300000 /dev/zero | $V --format json --stdin-max=256K -");
    EXPECT_NE(notes.out.find("\"notes\":[\"standard input is longer than 256 KiB"), std::string::npos);
    // A cap in bytes goes as far as the same cap in G.
    for (const char *cap : {"17179869184", "17179869183G", "18446744072635809792"}) {
        Output huge = run(std::string("printf GIF87a | $V -b --stdin-max=") + cap + " -");
        EXPECT_EQ(huge.status, 0) << cap << huge.err;
        EXPECT_EQ(huge.out, "GIF image\n") << cap;
    }

    // A pipe that a parent left non-blocking, whose data comes after the first read finds it
    // empty: the spool waits for the writer and takes all of it.
    Output nonBlocking = run("( sleep 0.3; printf 'GIF87a'; sleep 0.2; head -c 70000 /dev/zero ) | $PY -c '"
                             "import fcntl, os, sys; fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | "
                             "os.O_NONBLOCK); os.execv(sys.argv[1], sys.argv[1:])' $V --format csv -");
    EXPECT_EQ(nonBlocking.status, 0) << nonBlocking.err;
    EXPECT_NE(nonBlocking.out.find("\r\n-,70006,1503,GIF image,"), std::string::npos) << nonBlocking.out;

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

// libmagic answers only what the table leaves unclaimed.
TEST_F(Cli, MagicAnswersUnclaimedFilesOnly)
{
    if (run("$V --magic a.gif").status == 2) GTEST_SKIP() << "built without libmagic";
    // PRONOM names a gzip file before libmagic is asked: here it is off.
    Output o = run("printf x | gzip >x.gz && $V --no-pronom --magic --explain x.gz a.gif && "
                   "$V --no-pronom --magic -b -i x.gz && $V --no-pronom -b x.gz");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("x.gz: gzip compressed data", 0), 0u) << o.out;
    EXPECT_NE(o.out.find(" (no row; libmagic)\na.gif: GIF image (row 122: "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\napplication/gzip; charset=binary\ndata\n"), std::string::npos) << o.out;
}

// The totals agree with the records they sum up: on the samples, and with an unreadable file.
TEST_F(Cli, SummaryTotalsTheRecords)
{
    uint64_t files = 0, bytes = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(VYFI_SAMPLES))
        if (e.is_regular_file()) {
            ++files;
            bytes += e.file_size();
        }
    Output tsv = run("$V -r --format tsv $S | grep -c '^1999'");
    Output text = run("$V -r --summary -q $S");
    EXPECT_EQ(text.status, 0);
    std::string totals = std::to_string(files) + " files, 0 unreadable, " + tsv.out.substr(0, tsv.out.size() - 1) +
                         " unclaimed, " + std::to_string(bytes) + " bytes\n";
    ASSERT_GE(text.out.size(), totals.size());
    EXPECT_EQ(text.out.substr(text.out.size() - totals.size()), totals);
    EXPECT_EQ(text.out.rfind("  count   share  format\n", 0), 0u);
    Output sum = run("$V -r --summary -q $S | awk 'NR > 1 && $2 ~ /%$/ { n += $1 } END { print n }'");
    EXPECT_EQ(sum.out, std::to_string(files) + "\n");
    Output json = run("$V -r --format json --summary -q $S | $PY $P json");
    EXPECT_EQ(json.out, "summary|" + std::to_string(files) + "|0|" + tsv.out.substr(0, tsv.out.size() - 1) + "|" +
                            std::to_string(bytes) + "|" + std::to_string(files) + "\n");

    Output mixed = run("$V --summary a.gif missing t.txt");
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out, "a.gif: GIF image\nmissing: error: No such file or directory\nt.txt: ASCII text\n"
                         "  count   share  format\n      1   33.3%  GIF image\n      1   33.3%  ASCII text\n"
                         "3 files, 1 unreadable, 1 unclaimed, 18 bytes\n");
    // Machine records keep standard output to themselves: the table goes to standard error.
    Output csv = run("$V --format csv --summary a.gif");
    EXPECT_EQ(csv.err, "  count   share  format\n      1  100.0%  GIF image\n1 files, 0 unreadable, 0 unclaimed, 7 bytes\n");
}

// The extension comes from the name's last component, up to a ;version, and is at most three
// characters: a shell script named a.command is no DOS command file.
TEST_F(Cli, ExtensionRuleOnATableOfNames)
{
    const struct {
        const char *name;
        const char *id;
    } cases[] = {
        {"c.com", "1801"}, {"x.COM", "1801"}, {"e.tga", "1512"}, {"FILE.TGA;1", "1512"}, {"v.tga;12", "1512"},
        {"two.dots.tga", "1512"}, {"a.command", "1999"}, {"b.commander", "1999"}, {"c.commit", "1999"},
        {"d.tgaxyz", "1999"}, {"www.example.com/index", "1999"}, {"www.example.com/page.tga", "1512"},
        {"tga", "1999"}, {"dot.", "1999"}, {".tga", "1512"}, {"semi;1", "1999"},
    };
    std::string names, expected;
    for (const auto &c : cases) {
        file(c.name, "#!/bin/sh\n");
        names += std::string(c.name) + '\0';
        expected += std::string(c.id) + "\t" + c.name + "\n";
    }
    file("names", names);
    EXPECT_EQ(run("$V --format tsv --files0-from names | cut -f1,3").out, expected);

    // Standard input carries the extension of the name it is given, in place, spooled or cut at the cap.
    const std::string script = "#!/bin/sh\n";
    const std::string tga = "Truevision TGA image [1512] (warning: extension-only)\n";
    EXPECT_EQ(run("$V --id -b --stdin-name=pic.tga -", script).out, tga);
    EXPECT_EQ(run("$V --id -b --stdin-name=pic.tga - <c.com").out, tga);
    EXPECT_EQ(run("$V --id -b --stdin-name dir.tga/pic - <c.com").out, "ASCII text [1999]\n");
    EXPECT_EQ(run("cat c.com | $V --id -b --stdin-name='PIC.TGA;1' -").out, tga);
    EXPECT_EQ(run("head -c 300000 /dev/zero | $V --id -b --stdin-name=x.com --stdin-max=200K - | cut -d' ' -f1-4").out,
              "DOS command file (COM)\n");
    EXPECT_EQ(run("$V --id -b - <c.com").out, "ASCII text [1999]\n");
}

// Every format names an unclaimed file by its content, as text output does; table_name keeps
// the table's own name of file ID 1999, and --table-only the table's answer throughout.
TEST_F(Cli, EveryFormatGivesTheSameAnswer)
{
    Output o = run("printf 'plain words\\n' >t.txt && $V -b t.txt && $V --format tsv t.txt && "
                   "$V --format csv t.txt && $V --format json t.txt");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("ASCII text\n1999\tASCII text\tt.txt\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("\nt.txt,12,1999,ASCII text,text/plain,,no row; content: ascii,,,,Unknown format,"),
              std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"name\":\"ASCII text\",\"mime\":\"text/plain\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"table_name\":\"Unknown format\",\"basis\":{\"kind\":\"content\",\"class\":\"ascii\""),
              std::string::npos) << o.out;
    Output table = run("$V --table-only --format tsv t.txt && $V --table-only --format csv t.txt | tail -n 1 | cut -d, -f3-5");
    EXPECT_EQ(table.out, "1999\tUnknown format\tt.txt\n1999,Unknown format,application/octet-stream\n");
}

// Names that follow one another in one directory are opened in it, held open: every record,
// error and exit status is the one the same name gets when it is given alone (by its path),
// for files, links (followed or not), a directory, a FIFO, missing names, names through ..
// and doubled slashes, names whose directory is missing or a file, and with the digest, which
// opens the file itself.
TEST_F(Cli, NamesOfOneDirectoryAsWhenEachIsGivenAlone)
{
    file("d/a.gif", kGif);
    file("d/b.txt", "plain text\n");
    file("d/sub/c.gif", kGif);
    ASSERT_EQ(symlink("a.gif", (dir + "/d/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir + "/d/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/d/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("d", (dir + "/dlink").c_str()), 0);
    const std::vector<std::string> names = {"d/a.gif",    "d/b.txt",    "d/link",     "d/dangling", "d/sub",
                                            "d/fifo",     "d/missing",  "d/a.gif",    "d/../d/b.txt",
                                            "d//a.gif",   "dlink/a.gif", "dlink/b.txt", "nodir/x",   "nodir/y",
                                            "d/b.txt/z",  "d/b.txt/w",  dir + "/d/a.gif", dir + "/d/b.txt"};
    std::string list;
    for (const std::string &n : names) list += n + "\n";
    file("names.lst", list);
    for (const char *args : {"--format json -k", "-L --format json", "--format tsv --hash sha256"}) {
        Output together = run(std::string("$V -j 1 ") + args + " --files-from names.lst");
        std::string alone, aloneErr;
        int worst = 0;
        for (const std::string &n : names) {
            Output o = run(std::string("$V -j 1 ") + args + " '" + n + "'");
            alone += o.out;
            aloneErr += o.err;
            worst = std::max(worst, o.status);
        }
        EXPECT_EQ(together.out, alone) << args;
        EXPECT_EQ(together.err, aloneErr) << args;
        EXPECT_EQ(together.status, worst) << args;
    }
}
