// A name opened relative to a directory the caller holds open (IOTYPE_PATHAT) gives what the
// same path gives through IOTYPE_PATH: the same bytes, name, size and refusals, also when the
// caller's listing said "regular file" of an entry that is something else by now.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vykio.h"

namespace {

// Opens one directory entry by two routes and reduces each outcome to a value that can be
// compared. SetUp makes a fresh directory and holds a descriptor on it; byPath opens an entry
// through its full path, byName through that descriptor. Both hand the error and handle to read,
// which closes the handle and returns an Opened. The tests create their entries in the directory
// first, then compare the two results or check for a particular error.
class PathAt : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vyfi-pathat-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dirfd, 0);
    }
    void TearDown() override
    {
        close(dirfd);
        std::filesystem::remove_all(dir);
    }

    // The defaulted comparison covers all four fields. A refused open fills in only err, so two
    // refusals are equal exactly when their errors are.
    struct Opened {
        IOERR err = IOERR_OK;
        std::string bytes, name;
        uint64_t size = 0;
        bool operator==(const Opened &) const = default;
    };

    // Takes over the handle: it is closed here on success, and a failed open must have left it
    // null, so callers have nothing to release.
    static Opened read(IOERR e, IOHandle h)
    {
        Opened o;
        o.err = e;
        if (e != IOERR_OK) {
            EXPECT_EQ(h, nullptr);
            return o;
        }
        // At most 128 bytes are compared; for a longer file such as big.bin the size field has to
        // show the rest.
        char buf[128];
        uint32_t got = 0;
        EXPECT_EQ(h->procs->read(h, buf, sizeof buf, &got), IOERR_OK);
        o.bytes.assign(buf, got);
        char name[IO_NAME_MAX] = {};
        if (h->procs->getinfo(h, IOGETINFO_FILENAME, name) == IOERR_OK) o.name = name;
        // A size that cannot be had becomes UINT64_MAX, which keeps it apart from the 0 of an
        // empty file.
        if (h->procs->getinfo(h, IOGETINFO_SIZE, &o.size) != IOERR_OK) o.size = UINT64_MAX;
        h->procs->close(h);
        return o;
    }

    Opened byPath(const std::string &name, uint32_t flags) const
    {
        IOHandle h = nullptr;
        const std::string p = dir + "/" + name;
        IOERR e = IOOpen(&h, IOTYPE_PATH, p.c_str(), flags);
        return read(e, h);
    }

    Opened byName(const std::string &name, uint32_t flags, uint32_t atFlags) const
    {
        IOHandle h = nullptr;
        // Both strings the specification points into outlive the handle, since read closes it
        // before this method returns.
        const std::string p = dir + "/" + name;
        IOSpecPathAt spec{dirfd, name.c_str(), p.c_str(), atFlags};
        IOERR e = IOOpen(&h, IOTYPE_PATHAT, &spec, flags);
        return read(e, h);
    }

    std::string dir;
    int dirfd = -1;
};

}  // namespace

TEST_F(PathAt, SameAsThePathForEveryKindOfEntry)
{
    // Each stream is a temporary, so its data is flushed and the file closed by the end of the
    // statement, before anything opens it.
    std::ofstream(dir + "/small.gif", std::ios::binary) << "GIF89a";
    std::ofstream(dir + "/big.bin", std::ios::binary) << std::string(200000, 'x');  // past the first window
    std::ofstream(dir + "/empty", std::ios::binary);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    std::ofstream(dir + "/sub/inner.txt", std::ios::binary) << "inner";
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("small.gif", (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir + "/broken").c_str()), 0);
    for (const char *name : {"small.gif", "big.bin", "empty", "sub", "sub/inner.txt", "fifo", "link", "broken", "missing"})
        for (uint32_t flags : {uint32_t(IOOPEN_READ), uint32_t(IOOPEN_READ | IOOPEN_NOFOLLOW),
                               uint32_t(IOOPEN_READ | IOOPEN_DEVICES | IOOPEN_NOATIME)}) {
            const Opened want = byPath(name, flags);
            EXPECT_EQ(byName(name, flags, 0), want) << name << " flags " << flags;
            // A listing that says "regular" changes nothing for a regular file, and is
            // corrected by the open for everything else: a FIFO does not make it wait.
            const Opened listed = byName(name, flags, IOPATHAT_REGULAR);
            // An entry refused by path need only be refused here too, with whatever error; a
            // missing one must give the identical result. The conversion to std::string makes this
            // compare text, not pointers.
            if (want.err == IOERR_OK || std::string(name) == "missing") {
                EXPECT_EQ(listed, want) << name << " flags " << flags;
            } else {
                EXPECT_NE(listed.err, IOERR_OK) << name << " flags " << flags;
            }
        }
    // The loop accepts any error for listed entries that are not regular files, so the exact codes
    // are pinned here.
    EXPECT_EQ(byName("link", IOOPEN_READ | IOOPEN_NOFOLLOW, IOPATHAT_REGULAR).err, IOERR_SYMLINK);
    EXPECT_EQ(byName("fifo", IOOPEN_READ, IOPATHAT_REGULAR).err, IOERR_NOTREGULAR);
    EXPECT_EQ(byName("sub", IOOPEN_READ, IOPATHAT_REGULAR).err, IOERR_ISDIR);
    EXPECT_EQ(byName("big.bin", IOOPEN_READ, IOPATHAT_REGULAR).size, 200000u);
}

TEST_F(PathAt, BadSpecificationsAreRefused)
{
    IOHandle h = nullptr;
    EXPECT_EQ(IOOpen(&h, IOTYPE_PATHAT, nullptr, IOOPEN_READ), IOERR_BADSPEC);
    IOSpecPathAt noName{dirfd, nullptr, nullptr, 0};
    EXPECT_EQ(IOOpen(&h, IOTYPE_PATHAT, &noName, IOOPEN_READ), IOERR_BADSPEC);
    IOSpecPathAt emptyName{dirfd, "", nullptr, 0};
    EXPECT_EQ(IOOpen(&h, IOTYPE_PATHAT, &emptyName, IOOPEN_READ), IOERR_BADSPEC);
    // -7 is no open descriptor, nor is it AT_FDCWD, which is -100 on Linux.
    IOSpecPathAt badFd{-7, "x", nullptr, 0};
    EXPECT_EQ(IOOpen(&h, IOTYPE_PATHAT, &badFd, IOOPEN_READ), IOERR_BADSPEC);
    // One check serves all the refusals above, as they share h and none may have set it.
    EXPECT_EQ(h, nullptr);
    // A name without a path reports itself as the handle's name.
    std::ofstream(dir + "/a.tga", std::ios::binary) << "x";
    IOSpecPathAt bare{dirfd, "a.tga", nullptr, IOPATHAT_REGULAR};
    ASSERT_EQ(IOOpen(&h, IOTYPE_PATHAT, &bare, IOOPEN_READ), IOERR_OK);
    char name[IO_NAME_MAX] = {};
    EXPECT_EQ(h->procs->getinfo(h, IOGETINFO_FILENAME, name), IOERR_OK);
    EXPECT_STREQ(name, "a.tga");
    h->procs->close(h);
}
