// What vyfi does on a terminal: names padded to a column, and a progress line on standard
// error during a long run, erased at the end.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "cli_run.h"

using vytest::kGif;

namespace {

class Tty : public vytest::CliTest {
protected:
    // Runs a shell line with its standard output and error on a pseudo-terminal; returns what
    // the terminal received. While it runs, feed() may write to a FIFO named "names".
    template <class Feed>
    std::string onTerminal(const std::string &line, Feed feed, int *status)
    {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            std::string cmd = "cd '" + dir + "' && V='" VYFI_EXE "'; " + line;
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        feed();
        std::string got;
        char buf[4096];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;  // EIO once the child has gone
        }
        close(master);
        waitpid(pid, status, 0);
        return got;
    }
};

}  // namespace

TEST_F(Tty, NamesArePaddedToAColumnUnlessNoPad)
{
    file("a.gif", kGif);
    file("long name.gif", kGif);
    int st = 0;
    std::string padded = onTerminal("$V a.gif 'long name.gif'", [] {}, &st);
    EXPECT_EQ(padded, "a.gif:         GIF image\r\nlong name.gif: GIF image\r\n");
    std::string plain = onTerminal("$V -N a.gif 'long name.gif'", [] {}, &st);
    EXPECT_EQ(plain, "a.gif: GIF image\r\nlong name.gif: GIF image\r\n");
}

// A list that takes more than a second to arrive: the progress line shows how far the run is
// and the directory of the file done, its control bytes escaped as in the records, then goes;
// with standard error not a terminal nothing is written there.
TEST_F(Tty, ProgressLineDuringALongRunThenErased)
{
    file("a.gif", kGif);
    file("e\033[1m/a.gif", kGif);
    for (bool terminal : {true, false}) {
        std::string fifo = dir + "/names";
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        auto feed = [&] {
            int w = vytest::OpenFifoWriter(fifo);
            ASSERT_GE(w, 0);
            ASSERT_EQ(write(w, "a.gif\n", 6), 6);
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            ASSERT_EQ(write(w, "e\033[1m/a.gif\na.gif\n", 18), 18);
            close(w);
        };
        int st = 0;
        std::string got = onTerminal(std::string("$V -f names >out") + (terminal ? "" : " 2>err"), feed, &st);
        EXPECT_EQ(WEXITSTATUS(st), 0);
        EXPECT_EQ(vytest::Slurp(dir + "/out"), "a.gif: GIF image\ne\\033[1m/a.gif: GIF image\na.gif: GIF image\n");
        if (terminal) {
            EXPECT_NE(got.find("\r\033[Kvyfi: 2 files, "), std::string::npos) << got;
            EXPECT_NE(got.find(" files/s, e\\033[1m"), std::string::npos) << got;
            EXPECT_EQ(got.find("\033[1m"), std::string::npos) << got;
            ASSERT_GE(got.size(), 4u);
            EXPECT_EQ(got.substr(got.size() - 4), "\r\033[K") << got;
        } else {
            EXPECT_EQ(got, "");
            EXPECT_EQ(vytest::Slurp(dir + "/err"), "");
        }
    }
}
