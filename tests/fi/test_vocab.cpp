// The record's words that every client shares: basis and content keywords, the basis text,
// the warnings an answer carries, the modification time, and the host's names for errors,
// directory entries and versions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fi_int.h"
#include "memfile.h"

using namespace vytest;
namespace fs = std::filesystem;

namespace {

// Three parent_path calls strip the file name, then fi, then tests, which leaves the directory
// that holds both tests and samples. The path comes from __FILE__, so when the compiler was given
// a relative path it resolves against the working directory.
const fs::path kSamples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "samples";

// Runs FIIdentify over bytes in memory and returns the whole record, so each test can look at the
// fields it cares about. The name may be null. Because the helper returns a value it can only use
// EXPECT, so after a failed call the tests go on with whatever the record holds.
FIResult identify(const std::string &data, const char *name)
{
    // The spec points straight into the caller's string and name, so both must outlive the
    // FIIdentify call.
    IOSpecMemory spec = {data.data(), data.size(), name};
    FIResult r{};
    // The record carries its own size, which is filled in before the call.
    r.size = sizeof r;
    EXPECT_EQ(FIIdentify(IOTYPE_MEMORY, &spec, IOOPEN_READ, &r), IOERR_OK) << (name ? name : "");
    return r;
}

// The explicit length of 10 keeps the zero bytes: six letters and four binary bytes. Built from
// the literal alone, the string would end at the first zero, after seven.
const std::string kGif = std::string("GIF89a\x01\x00\x01\x00", 10);

}  // namespace

// Warnings are worked out from a finished result, so each case needs only the bytes and the name
// that produced it.
TEST(Vocabulary, WarningsOfTheRecord)
{
    const struct {
        std::string data;
        const char *name;
        FileId id;
        uint32_t warnings;
    } cases[] = {
        {"plain words\n", "notes.tga", 1512, FI_WARNING_EXTENSION_ONLY},  // the extension row alone
        {kGif, "picture.tga", 1503, FI_WARNING_EXTENSION_MISMATCH},       // a signature, another's extension
        {kGif, "tool.COM", 1503, FI_WARNING_EXTENSION_MISMATCH},
        {kGif, "picture.gif", 1503, 0},
        {kGif, "picture", 1503, 0},
        {kGif, "picture.tgax", 1503, 0},  // no three-letter extension: none to disagree
        {"plain words\n", "notes.txt", FI_UNKNOWN, 0},
        {"plain words\n", nullptr, FI_UNKNOWN, 0},
    };
    for (const auto &c : cases) {
        FIResult r = identify(c.data, c.name);
        EXPECT_EQ(r.id, c.id) << (c.name ? c.name : "-");
        EXPECT_EQ(FIResultWarnings(&r), c.warnings) << (c.name ? c.name : "-");
    }
    // A recogniser that weighs evidence marks its answer; one that checks structure does not.
    std::ifstream html(kSamples / "index.html", std::ios::binary), tar(kSamples / "bundle.tar", std::ios::binary);
    // The empty braces stand for the end-of-stream iterator, and the extra parentheses keep the
    // line from being parsed as a function declaration. A sample that cannot be opened yields an
    // empty string here, not an error.
    std::string h((std::istreambuf_iterator<char>(html)), {}), t((std::istreambuf_iterator<char>(tar)), {});
    FIResult r = identify(h, "index.html");
    EXPECT_EQ(r.basis, FI_BASIS_RECOGNISER);
    EXPECT_EQ(FIResultWarnings(&r), uint32_t(FI_WARNING_WEAK_HEURISTIC));
    r = identify(t, "bundle.tar");
    EXPECT_EQ(r.basis, FI_BASIS_RECOGNISER);
    EXPECT_EQ(FIResultWarnings(&r), 0u);
    EXPECT_FALSE(FIRecogniserIsWeak(r.recogniser));
}

TEST(Vocabulary, KeywordsAndSentences)
{
    // The last entry, 99, is no basis value: an unknown number falls back to the word for none
    // instead of a null pointer.
    const struct {
        uint16_t basis;
        const char *word;
    } bases[] = {{FI_BASIS_NONE, "none"},       {FI_BASIS_PATTERN, "pattern"},     {FI_BASIS_CLASSID, "classid"},
                 {FI_BASIS_EXTENSION, "extension"}, {FI_BASIS_RECOGNISER, "recogniser"}, {99, "none"}};
    for (const auto &b : bases) EXPECT_STREQ(FIBasisString(b.basis), b.word) << b.basis;

    const struct {
        uint16_t c;
        const char *word, *name, *mime;
    } classes[] = {
        {FI_CONTENT_EMPTY, "empty", "empty", "inode/x-empty"},
        {FI_CONTENT_ASCII, "ascii", "ASCII text", "text/plain"},
        {FI_CONTENT_UTF8, "utf-8", "UTF-8 Unicode text", "text/plain"},
        {FI_CONTENT_UTF16, "utf-16", "UTF-16 Unicode text", "text/plain"},
        {FI_CONTENT_BINARY, "binary", "data", "application/octet-stream"},
    };
    for (const auto &c : classes) {
        EXPECT_STREQ(FIContentString(c.c), c.word);
        EXPECT_STREQ(FIContentName(c.c), c.name);
        EXPECT_STREQ(FIContentMime(c.c), c.mime);
    }
    // For no content the keyword is an empty string while the name and the MIME type are null, so
    // callers must test the latter two before printing them.
    EXPECT_STREQ(FIContentString(FI_CONTENT_NONE), "");
    EXPECT_EQ(FIContentName(FI_CONTENT_NONE), nullptr);
    EXPECT_EQ(FIContentMime(77), nullptr);

    // Every warning bit has a keyword and a sentence of its own; nothing else has one.
    std::set<std::string> words;
    for (uint32_t bit = 1; bit < (1u << FI_WARNING_COUNT); bit <<= 1) {
        // These checks must stop the test, because building a std::string from a null keyword
        // below would be undefined.
        ASSERT_NE(FIWarningString(bit), nullptr) << bit;
        ASSERT_NE(FIWarningText(bit), nullptr) << bit;
        words.insert(FIWarningString(bit));
    }
    // The set drops duplicates, so its size equals the count only when no two bits share a
    // keyword.
    EXPECT_EQ(words.size(), size_t(FI_WARNING_COUNT));
    // No bit at all, two bits together, and the first bit past the last warning: a lookup takes
    // exactly one known bit, so a mask has to be split before asking.
    for (uint32_t other : {0u, 3u, 1u << FI_WARNING_COUNT}) {
        EXPECT_EQ(FIWarningString(other), nullptr) << other;
        EXPECT_EQ(FIWarningText(other), nullptr) << other;
    }
}

TEST(Vocabulary, BasisText)
{
    char text[512];
    FIResult r = identify(kGif, "x.gif");
    // The returned length leaves out the terminating zero.
    const uint32_t len = FIBasisText(&r, text, sizeof text);
    EXPECT_EQ(len, std::strlen(text));
    EXPECT_STREQ(text, "row 122: ^0 \"GIF8\" (37/39) -> 1503");
    r = identify("plain words\n", nullptr);
    FIBasisText(&r, text, sizeof text);
    EXPECT_STREQ(text, "no row; content: ascii");
    // A null result is accepted and reads like one without a row.
    FIBasisText(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "no row");
    // Cut to the buffer, with the full length returned.
    r = identify(kGif, "x.gif");
    // Eight bytes hold seven characters and the terminator, so the 34-character text is cut just
    // before its colon.
    char small[8];
    EXPECT_EQ(FIBasisText(&r, small, sizeof small), std::strlen("row 122: ^0 \"GIF8\" (37/39) -> 1503"));
    EXPECT_STREQ(small, "row 122");
    // A null buffer of size zero is a way to ask for the length alone.
    EXPECT_GT(FIBasisText(&r, nullptr, 0), 0u);
}

TEST(Vocabulary, ModificationTimeFromTheOpenHandle)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/vyfi-vocab-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/x.gif";
    // The temporary stream closes at the end of this statement. Were it still open, a later flush
    // could overwrite the time set below.
    std::ofstream(path, std::ios::binary) << kGif;
    // The first entry is the access time and the second the modification time. They differ so that
    // a mix-up would show, and the 500 nanoseconds must not appear in the whole seconds expected.
    struct timespec t[2] = {{978307200, 0}, {1009843200, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    FIResult r{};
    r.size = sizeof r;
    ASSERT_EQ(FIIdentify(IOTYPE_PATH, path.c_str(), IOOPEN_READ, &r), IOERR_OK);
    EXPECT_EQ(r.modified, 1009843200);
    // Zero is a valid time, so the absence of one is marked by the lowest 64-bit value.
    EXPECT_EQ(identify(kGif, "x.gif").modified, INT64_MIN);  // memory has no time
    fs::remove_all(tmpl);
}

TEST(HostVocabulary, ErrorsInTheSystemsWords)
{
    const struct {
        IOERR e;
        int errnum;
        const char *name;
    } cases[] = {
        {IOERR_NOFILE, ENOENT, "ENOENT"},   {IOERR_ACCESS, EACCES, "EACCES"},
        {IOERR_ISDIR, EISDIR, "EISDIR"},    {IOERR_NOTDIR, ENOTDIR, "ENOTDIR"},
        {IOERR_LOOP, ELOOP, "ELOOP"},       {IOERR_NAMETOOLONG, ENAMETOOLONG, "ENAMETOOLONG"},
        {IOERR_NOMEM, ENOMEM, "ENOMEM"},    {IOERR_READ, EIO, "EIO"},
        {IOERR_TOOBIG, EFBIG, "EFBIG"},
    };
    // Each pair is checked in both directions, so these errors survive a round trip through errno.
    for (const auto &c : cases) {
        EXPECT_EQ(IOErrorErrno(c.e), c.errnum) << c.name;
        EXPECT_STREQ(IOErrnoName(c.errnum), c.name);
        EXPECT_EQ(IOErrorFromErrno(c.errnum), c.e) << c.name;
    }
    EXPECT_EQ(IOErrorErrno(IOERR_NOTREGULAR), 0);  // refused by its type, not by the system
    EXPECT_EQ(IOErrorErrno(IOERR_OK), 0);
    EXPECT_EQ(IOErrorFromErrno(0), IOERR_OK);
    EXPECT_EQ(IOErrorFromErrno(EPERM), IOERR_ACCESS);
    EXPECT_EQ(IOErrnoName(-1), nullptr);
    EXPECT_EQ(IOErrnoName(100000), nullptr);
}

TEST(HostVocabulary, EntriesDescribedAsFileDoes)
{
    char tmpl[] = "/tmp/vyfi-vocab-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string d = tmpl;
    std::ofstream(d + "/f") << "x";
    // Nobody opens the other end of this pipe, so a lookup that opened it for reading in blocking
    // mode would hang here.
    ASSERT_EQ(mkfifo((d + "/p").c_str(), 0600), 0);
    // The target is relative to the link's own directory, so it resolves whatever the working
    // directory is.
    ASSERT_EQ(symlink("f", (d + "/l").c_str()), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/s", tmpl);
    // Binding is what creates the socket's directory entry; it needs no listener.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const struct {
        std::string path;
        // The link appears twice in the table: with IOOPEN_NOFOLLOW it is described itself,
        // without it the file it points to is.
        uint32_t flags;
        uint16_t type;
        const char *name, *mime;
    } cases[] = {
        {d, 0, UT_FILETYPE_DIRECTORY, "directory", "inode/directory"},
        {d + "/p", 0, UT_FILETYPE_FIFO, "fifo (named pipe)", "inode/fifo"},
        {d + "/s", 0, UT_FILETYPE_SOCKET, "socket", "inode/socket"},
        {"/dev/null", 0, UT_FILETYPE_CHARDEV, "character special", "inode/chardevice"},
        {d + "/f", 0, UT_FILETYPE_REGULAR, "regular file", "application/octet-stream"},
        {d + "/l", IOOPEN_NOFOLLOW, UT_FILETYPE_SYMLINK, "symbolic link", "inode/symlink"},
        {d + "/l", 0, UT_FILETYPE_REGULAR, "regular file", "application/octet-stream"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UTFileType(c.path.c_str(), c.flags), c.type) << c.path;
        EXPECT_STREQ(UTFileTypeName(c.type), c.name);
        EXPECT_STREQ(UTFileTypeMime(c.type), c.mime);
    }
    // By name in a directory held open, as a walk looks its entries up.
    const int dirfd = open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    EXPECT_EQ(UTFileTypeAt(dirfd, "p", 0), UT_FILETYPE_FIFO);
    EXPECT_EQ(UTFileTypeAt(dirfd, "l", IOOPEN_NOFOLLOW), UT_FILETYPE_SYMLINK);
    EXPECT_EQ(UTFileTypeAt(dirfd, "l", 0), UT_FILETYPE_REGULAR);
    EXPECT_EQ(UTFileTypeAt(dirfd, "missing", 0), UT_FILETYPE_NONE);
    // An empty name finds nothing; it does not stand for the open directory.
    EXPECT_EQ(UTFileTypeAt(dirfd, "", 0), UT_FILETYPE_NONE);
    close(dirfd);
    EXPECT_EQ(UTFileType((d + "/missing").c_str(), 0), UT_FILETYPE_NONE);
    EXPECT_EQ(UTFileType(nullptr, 0), UT_FILETYPE_NONE);
    EXPECT_EQ(UTFileTypeName(UT_FILETYPE_NONE), nullptr);
    close(s);
    fs::remove_all(d);
    // The count depends on the machine, so only its lower bound can be tested.
    EXPECT_GE(UTCoreCount(), 1u);
}

TEST(HostVocabulary, VersionsThatNamesState)
{
    const struct {
        uint32_t id;
        const char *version;  // null: the name states none
    } cases[] = {
        {1023, "4.2"},     {1126, "97-2003"}, {1424, "5.0/95"}, {1002, "5.x"}, {1001, "4/5"},
        {1401, "1A"},      {1402, "2.x"},     {1509, nullptr},  // "1-2-3" is the product's name
        {1212, nullptr},   // "file 1" numbers a part of the database
        {1505, nullptr},   // "Group 3" is the fax standard
        {1503, nullptr},   {1999, nullptr},   {4999, nullptr},
    };
    for (const auto &c : cases) {
        const char *v = UTGetVersion(c.id);
        // The streamed values are evaluated only when the check fails, and then v is not null, so
        // printing it is well defined.
        if (!c.version) EXPECT_EQ(v, nullptr) << c.id << " " << v;
        else {
            ASSERT_NE(v, nullptr) << c.id;
            EXPECT_STREQ(v, c.version) << c.id;
        }
    }
}
