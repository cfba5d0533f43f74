// Opening a path without following a symbolic link in its last component: the link is refused
// with its own error, whatever it leads to, and everything else opens as it always does.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "vykfi.h"
#include "vykio.h"

namespace {

class NoFollow : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vyfi-nofollow-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const std::string &data) const
    {
        std::ofstream(path(name), std::ios::binary) << data;
    }
    void link(const std::string &target, const std::string &name) const
    {
        ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0) << name;
    }

    // Opens the path and gives its first bytes, or the error.
    static IOERR openAndRead(const std::string &p, uint32_t flags, std::string *bytes)
    {
        IOHandle h = nullptr;
        IOERR e = IOOpen(&h, IOTYPE_PATH, p.c_str(), flags);
        if (e != IOERR_OK) {
            EXPECT_EQ(h, nullptr) << p;
            return e;
        }
        char buf[64];
        uint32_t got = 0;
        EXPECT_EQ(h->procs->read(h, buf, sizeof buf, &got), IOERR_OK) << p;
        bytes->assign(buf, got);
        EXPECT_EQ(h->procs->close(h), IOERR_OK);
        return IOERR_OK;
    }

    std::string dir;
};

TEST_F(NoFollow, LinksAreRefusedWhateverTheyLeadToAndTheRestOpensAsBefore)
{
    write("plain", "PLAIN");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    write("sub/inner", "INNER");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    link("plain", "to-file");
    link("to-file", "to-link");
    link("sub", "to-dir");
    link("nowhere", "dangling");
    link("loop-b", "loop-a");
    link("loop-a", "loop-b");
    link("fifo", "to-fifo");  // would wait for a writer if it were opened
    link(path("plain"), "absolute");

    struct Case {
        std::string name;
        IOERR noFollow;     // with IOOPEN_NOFOLLOW
        IOERR follow;       // without it
        std::string bytes;  // what an open that succeeds reads
    };
    const Case cases[] = {
        {"plain", IOERR_OK, IOERR_OK, "PLAIN"},
        {"to-file", IOERR_SYMLINK, IOERR_OK, "PLAIN"},
        {"to-link", IOERR_SYMLINK, IOERR_OK, "PLAIN"},
        {"absolute", IOERR_SYMLINK, IOERR_OK, "PLAIN"},
        {"to-dir", IOERR_SYMLINK, IOERR_ISDIR, ""},
        {"dangling", IOERR_SYMLINK, IOERR_NOFILE, ""},
        {"loop-a", IOERR_SYMLINK, IOERR_LOOP, ""},
        {"to-fifo", IOERR_SYMLINK, IOERR_NOTREGULAR, ""},
        // Only the last component is the caller's to report: links before it are followed,
        // and a trailing slash asks for what the link leads to.
        {"to-dir/inner", IOERR_OK, IOERR_OK, "INNER"},
        {"to-dir/", IOERR_ISDIR, IOERR_ISDIR, ""},
        {"to-file/", IOERR_NOTDIR, IOERR_NOTDIR, ""},
        {"sub", IOERR_ISDIR, IOERR_ISDIR, ""},
        {"fifo", IOERR_NOTREGULAR, IOERR_NOTREGULAR, ""},
        {"missing", IOERR_NOFILE, IOERR_NOFILE, ""},
    };
    for (const Case &c : cases) {
        for (uint32_t extra : {0u, uint32_t(IOOPEN_NOATIME)}) {
            std::string got;
            IOERR e = openAndRead(path(c.name), IOOPEN_READ | IOOPEN_NOFOLLOW | extra, &got);
            EXPECT_EQ(e, c.noFollow) << c.name << " flags +" << extra;
            if (e == IOERR_OK) {
                EXPECT_EQ(got, c.bytes) << c.name;
            }
            got.clear();
            e = openAndRead(path(c.name), IOOPEN_READ | extra, &got);
            EXPECT_EQ(e, c.follow) << c.name << " followed, flags +" << extra;
            if (e == IOERR_OK) {
                EXPECT_EQ(got, c.bytes) << c.name << " followed";
            }
        }
    }
    EXPECT_STREQ(IOErrorString(IOERR_SYMLINK), "Is a symbolic link");

    // The record passes the flag through: a link is not identified, and a file is identified
    // exactly as without the flag.
    FIResult r{};
    r.size = sizeof r;
    EXPECT_EQ(FIIdentify(IOTYPE_PATH, path("to-file").c_str(), IOOPEN_NOFOLLOW, &r), IOERR_SYMLINK);
    EXPECT_EQ(r.error, IOERR_SYMLINK);
    EXPECT_EQ(r.id, 0);
    write("picture.gif", std::string("GIF89a\x01\x00\x01\x00", 10));
    FIResult plain{}, noFollow{};
    plain.size = noFollow.size = sizeof plain;
    ASSERT_EQ(FIIdentify(IOTYPE_PATH, path("picture.gif").c_str(), IOOPEN_READ, &plain), IOERR_OK);
    ASSERT_EQ(FIIdentify(IOTYPE_PATH, path("picture.gif").c_str(), IOOPEN_NOFOLLOW, &noFollow), IOERR_OK);
    EXPECT_EQ(noFollow.id, plain.id);
    EXPECT_EQ(noFollow.row, plain.row);
    EXPECT_NE(plain.id, FI_UNKNOWN);
}

// The entry is swapped between a regular file and a link to another file as fast as the
// system allows, while it is opened again and again: an open that succeeds must have read
// the regular file, never the link's target, however the swap falls between the look at the
// entry and the open.
TEST_F(NoFollow, LinkSwappedInAfterTheLookIsRefusedToo)
{
    write("regular", "REGULAR");
    write("target", "TARGET");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string entry = path("entry"), next = path("entry.next");
        while (!stop.load(std::memory_order_relaxed)) {
            if (::link(path("regular").c_str(), next.c_str()) == 0) std::rename(next.c_str(), entry.c_str());
            if (symlink("target", next.c_str()) == 0) std::rename(next.c_str(), entry.c_str());
        }
    });
    while (access(path("entry").c_str(), F_OK) != 0) std::this_thread::yield();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    unsigned opened = 0, refused = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::string got;
        IOERR e = openAndRead(path("entry"), IOOPEN_READ | IOOPEN_NOFOLLOW, &got);
        if (e == IOERR_OK) {
            ++opened;
            EXPECT_EQ(got, "REGULAR");
            if (got != "REGULAR") break;
        } else {
            ++refused;
            EXPECT_EQ(e, IOERR_SYMLINK) << IOErrorString(e);
            if (e != IOERR_SYMLINK) break;
        }
    }
    stop = true;
    swapper.join();
    // Both shapes of the entry were met, or the test proved nothing.
    EXPECT_GT(opened, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
