// End-to-end runs of the vyfi tool: output formats, error records, exit codes, recursion,
// lists of files and standard input.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Output {
    std::string out, err;
    int status = -1;
};

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vyfi-cli-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const std::string &name, const std::string &data)
    {
        std::string p = dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }

    // Runs a shell command line with vyfi as $V; stdin from the given text.
    Output run(const std::string &args, const std::string &stdinText = "")
    {
        std::string in = file(".stdin", stdinText), out = dir + "/.out", err = dir + "/.err";
        std::string cmd = "cd '" + dir + "' && V='" VYFI_EXE "'; { " + args + "; } <'" + in + "' >'" + out + "' 2>'" + err + "'";
        int rc = std::system(cmd.c_str());
        Output o;
        o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        o.out = slurp(out);
        o.err = slurp(err);
        return o;
    }

    std::string dir;
};

const std::string kGif = "GIF89a\x01\x00\x01\x00";

}  // namespace

TEST_F(Cli, TextFormatsAndOptions)
{
    file("a.gif", kGif);
    EXPECT_EQ(run("$V a.gif").out, "a.gif: GIF image\n");
    EXPECT_EQ(run("$V -b a.gif").out, "GIF image\n");
    EXPECT_EQ(run("$V --id a.gif").out, "a.gif: GIF image [1503]\n");
    EXPECT_EQ(run("$V --mime-type -b a.gif").out, "image/gif\n");
    Output o = run("$V a.gif");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
}

TEST_F(Cli, ErrorsGiveARecordAndTheRunGoesOn)
{
    file("a.gif", kGif);
    mkdir((dir + "/sub").c_str(), 0755);
    mkfifo((dir + "/pipe").c_str(), 0600);
    Output t = run("$V --format tsv missing sub pipe a.gif");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.out,
              "65535\terror: No such file or directory\tmissing\n"
              "65535\terror: Is a directory\tsub\n"
              "65535\terror: Not a regular file\tpipe\n"
              "1503\tGIF image\ta.gif\n");
    EXPECT_EQ(t.err,
              "vyfi: missing: No such file or directory\n"
              "vyfi: sub: Is a directory\n"
              "vyfi: pipe: Not a regular file\n");
    Output j = run("$V --format=json missing a.gif");
    EXPECT_EQ(j.out,
              "{\"path\":\"missing\",\"id\":null,\"name\":null,\"mime\":null,\"error\":\"No such file or directory\"}\n"
              "{\"path\":\"a.gif\",\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\"}\n");
    Output txt = run("$V missing");
    EXPECT_EQ(txt.out, "missing: error: No such file or directory\n");
    // Records that could not be written are a failure too.
    Output full = run("$V a.gif >/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("vyfi: "), std::string::npos);
    EXPECT_EQ(run("$V --list >/dev/full").status, 1);
}

TEST_F(Cli, JsonEscapesNamesThatAreNotPlainText)
{
    file("q\"\\\t.gif", kGif);
    file("bad\xff.gif", kGif);
    Output o = run("$V --format json 'q\"\\\t.gif' \"$(printf 'bad\\377.gif')\"");
    EXPECT_EQ(o.out,
              "{\"path\":\"q\\\"\\\\\\t.gif\",\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\"}\n"
              "{\"path\":\"bad\xEF\xBF\xBD.gif\",\"id\":1503,\"name\":\"GIF image\",\"mime\":\"image/gif\"}\n");
}

TEST_F(Cli, UsageErrors)
{
    for (const char *args : {"$V", "$V --format xml a", "$V --bogus a", "$V -q a", "$V --name", "$V --name 12x",
                             "$V - -"}) {
        Output o = run(args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_NE(o.err.find("vyfi: "), std::string::npos) << args;
        EXPECT_EQ(o.out, "") << args;
    }
    EXPECT_EQ(run("$V --help").status, 0);
    EXPECT_NE(run("$V --version").out.find("vyfi "), std::string::npos);
}

TEST_F(Cli, RecursionIsSortedAndSurvivesSymlinkLoops)
{
    file("tree/b/x.gif", kGif);
    file("tree/a.gif", kGif);
    ASSERT_EQ(symlink("..", (dir + "/tree/b/up").c_str()), 0);  // a loop back to tree/
    Output o = run("$V -r --format tsv tree");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "1503\tGIF image\ttree/a.gif\n1503\tGIF image\ttree/b/x.gif\n");
}

TEST_F(Cli, FilesFromAndStandardInput)
{
    file("a.gif", kGif);
    file("b c.gif", kGif);
    Output lines = run("$V -b --files-from -", "a.gif\nb c.gif\n");
    EXPECT_EQ(lines.out, "GIF image\nGIF image\n");
    Output nul = run("printf 'a.gif\\0b c.gif\\0' | $V --format tsv -0 --files-from=-");
    EXPECT_EQ(nul.out, "1503\tGIF image\ta.gif\n1503\tGIF image\tb c.gif\n");
    // Lists and names on the command line keep the order in which they were given.
    file("x.txt", "plain");
    file("list", "a.gif\n");
    Output mixed = run("$V --format tsv x.txt --files-from list 'b c.gif'");
    EXPECT_EQ(mixed.out, "1999\tUnknown format\tx.txt\n1503\tGIF image\ta.gif\n1503\tGIF image\tb c.gif\n");
    // A pipe on standard input; a recogniser that seeks to the end still sees the end.
    Output in = run("printf 'GIF87a' | $V -");
    EXPECT_EQ(in.out, "-: GIF image\n");
    Output tail = run("( printf 'xxxxxxxxxx'; printf '0\\002\\376\\374\\376\\001\\000' ) | $V --id -b -");
    EXPECT_EQ(tail.out, "Word-processor document (trailer 30 02 FE FC FE 01 00) [1063]\n");
}

TEST_F(Cli, ListAndName)
{
    Output l = run("$V --list");
    EXPECT_EQ(l.status, 0);
    EXPECT_NE(l.out.find("1503\tGIF image\n"), std::string::npos);
    EXPECT_NE(l.out.find("1999\tUnknown format\n"), std::string::npos);
    EXPECT_EQ(run("$V --name 1503").out, "GIF image\n");
    EXPECT_EQ(run("$V --name=4999").status, 1);
}

TEST_F(Cli, BundledSamplesAreAllIdentified)
{
    Output o = run("$V --format tsv -r '" VYFI_SAMPLES "'");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("1126\t"), std::string::npos);  // the Word storage
    EXPECT_NE(o.out.find("1999\t"), std::string::npos);  // the unknown file
}
