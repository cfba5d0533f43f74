// Runs the built vyfi from a shell line in a scratch directory, and builds files there.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vytest {

struct Output {
    std::string out, err;
    int status = -1;
};

inline std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The repository's own files that the tests read (the samples, the parsing script, the man page).
inline std::string SourcePath(const std::string &rel) { return std::string(VYFI_SAMPLES "/../") + rel; }

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vyfi-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }

    std::string file(const std::string &name, const std::string &data)
    {
        std::string p = dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }

    // Runs a shell command line in the scratch directory with vyfi as $V, the samples as $S
    // and the system's Python as $PY; standard input from the given text.
    Output run(const std::string &args, const std::string &stdinText = "")
    {
        std::string in = file(".stdin", stdinText), out = dir + "/.out", err = dir + "/.err";
        std::string cmd = "cd '" + dir + "' && V='" VYFI_EXE "' S='" VYFI_SAMPLES "' PY=/usr/bin/python3 P='" +
                          SourcePath("tests/vyfi/parse_back.py") + "'; { " + args + "; } <'" + in + "' >'" + out +
                          "' 2>'" + err + "'";
        int rc = std::system(cmd.c_str());
        Output o;
        o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        o.out = Slurp(out);
        o.err = Slurp(err);
        return o;
    }

    std::string dir;
};

// Opens a FIFO for writing once a reader has it open; -1 after ten seconds without one, so
// that a vyfi that never started fails the test instead of hanging it.
inline int OpenFifoWriter(const std::string &path)
{
    for (int k = 0; k < 1000; ++k) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        usleep(10000);
    }
    return -1;
}

inline const std::string kGif = "GIF89a\x01\x00\x01\x00";

}  // namespace vytest
