// -j N: the same records in the same order and the same exit status as -j 1, and lists that
// are identified while they are still being written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "cli_run.h"

using vytest::kGif;
using vytest::Output;

namespace {

class Jobs : public vytest::CliTest {
protected:
    // A tree of every kind of input: formats, text, noise, empty files, links that lead
    // nowhere, FIFOs, directories named in a list, nested directories.
    void makeTree()
    {
        const std::string kinds[] = {kGif, "plain text\n", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0'),
                                     "", std::string("\x00\xff\x10\x80", 4), "%!PS-Adobe-3.0\n"};
        std::string list;
        for (int i = 0; i < 600; ++i) {
            std::string name = "tree/d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i);
            file(name, kinds[i % 6]);
            list += name + "\n";
            if (i % 50 == 0) {
                ASSERT_EQ(symlink("nowhere", (dir + "/" + name + ".lnk").c_str()), 0);
                ASSERT_EQ(mkfifo((dir + "/" + name + ".fifo").c_str(), 0600), 0);
                list += name + ".lnk\n" + name + ".fifo\ntree/d1\nmissing" + std::to_string(i) + "\n";
            }
        }
        file("list", list);
    }

    // Starts vyfi -n -j jobs reading its list from a new FIFO in the test's directory, its
    // output going to out there; returns the FIFO's writing end (negative on failure).
    int startOnFifoList(const char *jobs)
    {
        const std::string fifo = dir + "/names";
        unlink(fifo.c_str());
        if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
        const std::string cmd = "cd '" + dir + "' && '" VYFI_EXE "' -n -j " + jobs + " -f names >out 2>&1 &";
        if (std::system(cmd.c_str()) != 0) return -1;
        return vytest::OpenFifoWriter(fifo);
    }

    // The output in out once it holds at least bytes bytes, or what it holds after 10 s.
    std::string outputOnceItHolds(size_t bytes)
    {
        std::string got;
        for (int k = 0; k < 200 && got.size() < bytes; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            got = vytest::Slurp(dir + "/out");
        }
        return got;
    }
};

}  // namespace

TEST_F(Jobs, SamplesGiveTheSameRecordsOnAnyNumberOfThreads)
{
    for (const char *fmt : {"text --explain", "json", "csv"}) {
        Output one = run(std::string("$V -j 1 -r --format ") + fmt + " $S");
        ASSERT_EQ(one.status, 0) << fmt;
        ASSERT_NE(one.out.find("GIF image"), std::string::npos) << fmt;
        for (const char *n : {"2", "8"}) {
            Output many = run(std::string("$V -j ") + n + " -r --format " + fmt + " $S");
            EXPECT_EQ(many.out, one.out) << fmt << " -j " << n;
            EXPECT_EQ(many.status, 0) << fmt << " -j " << n;
        }
    }
}

TEST_F(Jobs, GeneratedTreeWithErrorsGivesTheSameRecordsAndStatus)
{
    makeTree();
    for (const char *args : {"-r tree", "-rL --format json tree", "--format tsv --verbose -f list", "-E -f list",
                             "-L -f list", "--format csv --summary -f list -r tree"}) {
        Output one = run(std::string("$V -j 1 ") + args);
        ASSERT_FALSE(one.out.empty()) << args;
        for (const char *n : {"3", "16"}) {
            Output many = run(std::string("$V -j ") + n + " " + args);
            EXPECT_EQ(many.out, one.out) << args << " -j " << n;
            EXPECT_EQ(many.err, one.err) << args << " -j " << n;
            EXPECT_EQ(many.status, one.status) << args << " -j " << n;
        }
    }
    // The list holds unreadable entries: the run fails, and -E stops at the first of them.
    EXPECT_EQ(run("$V -j 4 -f list").status, 1);
    Output stop = run("$V -j 4 -E -f list");
    EXPECT_EQ(stop.status, 1);
    // A FIFO and a directory are described, not errors: -E stops at the missing name.
    EXPECT_EQ(stop.out, "tree/d0/s0/f0: GIF image\ntree/d0/s0/f0.lnk: broken symbolic link to nowhere\n"
                        "tree/d0/s0/f0.fifo: fifo (named pipe)\ntree/d1: directory\n"
                        "missing0: error: No such file or directory\n");
}

// The first record of a list comes out while the list is still open: nothing waits for its end.
TEST_F(Jobs, ListsAreIdentifiedWhileTheyAreWritten)
{
    file("a.gif", kGif);
    for (const char *n : {"1", "4"}) {
        int w = startOnFifoList(n);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, "a.gif\n", 6), 6);
        std::string got = outputOnceItHolds(1);
        EXPECT_EQ(got, "a.gif: GIF image\n") << "-j " << n;
        ASSERT_EQ(write(w, "a.gif\n", 6), 6);
        close(w);
        got = outputOnceItHolds(34);
        EXPECT_EQ(got, "a.gif: GIF image\na.gif: GIF image\n") << "-j " << n;
    }
}

// A list still being written names a directory that was replaced between two of its reads (a
// rotated spool): the later names are those of the new directory, not of the one held before.
TEST_F(Jobs, ListedNamesFollowADirectoryReplacedMeanwhile)
{
    for (const char *n : {"1", "4"}) {
        const std::string d = dir + "/d";
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
        std::filesystem::remove_all(d + ".old", ec);
        file("d/a.txt", "plain text\n");
        file("d/b.txt", "plain text\n");
        int w = startOnFifoList(n);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, "d/a.txt\nd/b.txt\n", 16), 16);
        const std::string first = "d/a.txt: ASCII text\nd/b.txt: ASCII text\n";
        std::string got = outputOnceItHolds(first.size());
        ASSERT_EQ(got, first) << "-j " << n;
        ASSERT_EQ(rename(d.c_str(), (d + ".old").c_str()), 0);
        file("d/c.gif", kGif);
        ASSERT_EQ(write(w, "d/c.gif\n", 8), 8);
        close(w);
        const std::string all = first + "d/c.gif: GIF image\n";
        EXPECT_EQ(outputOnceItHolds(all.size()), all) << "-j " << n;
    }
}

// Paths longer than PATH_MAX: a walk opens each entry by its name in a directory it holds, or
// in the nearest one above it that it holds when it holds too many (the directories of jobs
// in flight count), so the records and the status are those of -j 1 on any number of threads,
// and a FIFO or a link down there is described as near the top.
TEST_F(Jobs, TreeDeeperThanPathMaxGivesTheSameRecordsOnAnyNumberOfThreads)
{
    // Built by names in the directory made last: the shell's cd resolves whole paths.
    const std::string make = "$PY -c 'import os\n"
                             "os.mkdir(\"deep\"); os.chdir(\"deep\")\n"
                             "for i in range(140): os.mkdir(30 * \"n\"); os.chdir(30 * \"n\")\n"
                             "os.mkfifo(\"fifo\"); os.symlink(\"nowhere\", \"link\"); open(\"t.txt\", \"w\").write(\"text\\n\")\n"
                             "for i in range(100, 700): os.mkdir(\"d%d\" % i); open(\"d%d/f.txt\" % i, \"w\").write(\"text\\n\")'";
    ASSERT_EQ(run(make).status, 0);
    for (const char *args : {"", "--hash md5 "}) {
        for (const char *n : {"1", "8"}) {
            // The records without their directories: 600 files in d100 to d699, then the three.
            Output o = run(std::string("$V -r --no-pronom -j ") + n + " " + args + "deep > out; s=$?;"
                           " sed 's|.*/||; s/ (md5 .*//' out | uniq -c | sed 's/^ *//'; exit $s");
            EXPECT_EQ(o.status, 0) << args << "-j " << n;
            EXPECT_EQ(o.out, "600 f.txt: ASCII text\n1 fifo: fifo (named pipe)\n"
                             "1 link: broken symbolic link to nowhere\n1 t.txt: ASCII text\n")
                << args << "-j " << n;
        }
    }
    // The scratch directory's removal resolves whole paths.
    EXPECT_EQ(run("rm -rf deep").status, 0);
}
