// The host I/O layer: file, descriptor and memory handles, refusal of what is not a regular
// file, and OLE2 storages with their class identifier and streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <algorithm>
#include <string>
#include <thread>

#include "cfb_build.h"
#include "ole2_fixture.h"
#include "vykfi.h"
#include "vykio.h"

using vytest::MakeOle2;

namespace {

// Gives a test its own directory and deletes it, with everything inside, at the end of the scope.
// Declare it before any Handle on a file in it: locals are destroyed in reverse order, so the
// handles are closed first.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vyfi-ut-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // The temporary stream is closed at the end of its statement, so the bytes are written out
    // before the path is returned. A file of the same name is truncated, which lets a loop reuse
    // one name with shorter content.
    std::string file(const std::string &name, const std::vector<unsigned char> &data) const
    {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        return p;
    }
    std::string path;
};

// Closes through the procs table of the handle itself, so it fits every kind of handle. A null
// handle is skipped, so a test can leave early when an open fails. Do not copy one, or both copies
// close the same handle.
struct Handle {
    IOHandle h = nullptr;
    ~Handle() { if (h) h->procs->close(h); }
};

// A class identifier in the byte order in which the storage holds it. It is both handed to
// MakeOle2 and compared byte by byte with what IOGETINFO_CLASSID returns.
const unsigned char kWord97[16] = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

}  // namespace

TEST(FileHandle, ReadSeekTellAndShortReads)
{
    TempDir d;
    std::string p = d.file("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Handle f;
    ASSERT_EQ(IOOpen(&f.h, IOTYPE_PATH, p.c_str(), IOOPEN_READ), IOERR_OK);
    unsigned char buf[16];
    uint32_t n = 0, pos = 0;
    EXPECT_EQ(f.h->procs->read(f.h, buf, 4, &n), IOERR_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(f.h->procs->read(f.h, buf, 16, &n), IOERR_OK);  // short read succeeds
    EXPECT_EQ(n, 6u);
    // Each byte of the file equals its offset, so the value read shows the position: the first
    // read took 0 to 3 and this one went on at 4.
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(f.h->procs->read(f.h, buf, 16, &n), IOERR_OK);  // at end: 0 bytes
    EXPECT_EQ(n, 0u);
    // Origin 2 counts from the end: 10 - 3 = 7.
    EXPECT_EQ(f.h->procs->seek(f.h, 2, -3), IOERR_OK);
    EXPECT_EQ(f.h->procs->tell(f.h, &pos), IOERR_OK);
    EXPECT_EQ(pos, 7u);
    // Origin 1 counts from the current position, which tell left alone: 7 - 2 = 5, and the byte
    // there is 5.
    EXPECT_EQ(f.h->procs->seek(f.h, 1, -2), IOERR_OK);
    EXPECT_EQ(f.h->procs->read(f.h, buf, 1, &n), IOERR_OK);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(f.h->procs->seek(f.h, 0, 1000), IOERR_OK);  // past the end is allowed
    EXPECT_EQ(f.h->procs->read(f.h, buf, 4, &n), IOERR_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(f.h->procs->seek(f.h, 0, -1), IOERR_OK);    // before the start is not
    EXPECT_NE(f.h->procs->seek(f.h, 7, 0), IOERR_OK);     // nor an unknown origin
    // This selector answers by its status alone, so no destination is passed. A plain file has to
    // give an error here.
    EXPECT_NE(f.h->procs->getinfo(f.h, IOGETINFO_ISSTORAGE, nullptr), IOERR_OK);
}

TEST(FileHandle, NameAsSpelledAndCutKeepingTheEnd)
{
    TempDir d;
    std::string p = d.file("Report.DOC", {1, 2, 3});
    Handle f;
    ASSERT_EQ(IOOpen(&f.h, IOTYPE_PATH, p.c_str(), IOOPEN_READ), IOERR_OK);
    char name[IO_NAME_MAX];
    ASSERT_EQ(f.h->procs->getinfo(f.h, IOGETINFO_FILENAME, name), IOERR_OK);
    EXPECT_EQ(std::string(name), p);

    // A path longer than the buffer keeps its end, where the extension is.
    std::string longDir = d.path;
    // mkdir makes one level at a time, so each round creates the directory it has just appended.
    // The name is made of two-byte UTF-8 characters, so a cut at an arbitrary byte could land
    // inside one.
    while (longDir.size() < 300) {
        longDir += "/ééééééééééééééééééééééééééééééééééé";
        mkdir(longDir.c_str(), 0700);
    }
    std::string lp = longDir + "/picture.tga";
    std::ofstream(lp) << "x";
    Handle g;
    ASSERT_EQ(IOOpen(&g.h, IOTYPE_PATH, lp.c_str(), IOOPEN_READ), IOERR_OK);
    ASSERT_EQ(g.h->procs->getinfo(g.h, IOGETINFO_FILENAME, name), IOERR_OK);
    std::string got(name);
    EXPECT_LT(got.size(), size_t(IO_NAME_MAX));
    EXPECT_TRUE(got.ends_with("/picture.tga"));
    // UTF-8 continuation bytes have the form 10xxxxxx. The letter é is C3 A9: a cut between the
    // two would leave A9 in front, and A9 & C0 is 80.
    EXPECT_NE(static_cast<unsigned char>(got[0]) & 0xC0, 0x80u);  // no split UTF-8 character
    FileId id = 0;
    FIIdHandle(g.h, &id);
    // The file holds just the letter x, so this answer has to come from the extension that
    // survived the cut.
    EXPECT_EQ(id, 1512);
}

TEST(FileHandle, RefusesWhatIsNotARegularFileWithAReason)
{
    TempDir d;
    std::string fifo = d.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sock = d.path + "/sock";
    std::string loop = d.path + "/loop";
    // The relative target is resolved in the directory of the link, so it leads back to the link
    // wherever the temporary directory lies.
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", sock.c_str());
    // bind is what creates the socket's entry in the file system; nothing has to listen on it for
    // the open below to meet it.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);

    // One path and the exact error it must give. The codes are compared for equality, so a general
    // failure code in place of the specific one fails the test.
    struct Case {
        std::string path;
        IOERR want;
    } cases[] = {
        {fifo, IOERR_NOTREGULAR},  // must not wait for a writer
        {sock, IOERR_NOTREGULAR},
        {"/dev/null", IOERR_NOTREGULAR},
        {d.path, IOERR_ISDIR},
        {d.path + "/missing", IOERR_NOFILE},
        {d.path + "/missing/deeper", IOERR_NOFILE},
        {loop, IOERR_LOOP},                                  // a symbolic link to itself
        {d.path + "/" + std::string(300, 'n'), IOERR_NAMETOOLONG},
        {fifo + "/below", IOERR_NOTDIR},                      // a path through a file
        {"", IOERR_BADSPEC},
    };
    for (const Case &c : cases) {
        // Starts as a non-null value that is not a real handle, so the null check below proves
        // that a failed open resets the caller's variable and does not just leave it alone.
        IOHandle h = reinterpret_cast<IOHandle>(0x1);
        EXPECT_EQ(IOOpen(&h, IOTYPE_PATH, c.path.c_str(), IOOPEN_READ), c.want) << c.path;
        EXPECT_EQ(h, nullptr) << c.path;
        EXPECT_STRNE(IOErrorString(c.want), "");
    }
    close(s);

    if (geteuid() != 0) {  // root reads everything
        std::string locked = d.file("locked", {1});
        // Removing a file needs write permission on its directory, not on the file, so TempDir can
        // still delete this one.
        chmod(locked.c_str(), 0);
        IOHandle h = nullptr;
        EXPECT_EQ(IOOpen(&h, IOTYPE_PATH, locked.c_str(), IOOPEN_READ), IOERR_ACCESS);
    }
    IOHandle h = nullptr;
    // An unknown kind of spec and a missing spec are both reported as a bad spec, the same code as
    // for the empty path above.
    EXPECT_EQ(IOOpen(&h, 99, "x", IOOPEN_READ), IOERR_BADSPEC);
    EXPECT_EQ(IOOpen(&h, IOTYPE_MEMORY, nullptr, IOOPEN_READ), IOERR_BADSPEC);
}

TEST(MemoryHandle, NameIsOptional)
{
    const unsigned char data[] = {'G', 'I', 'F', '8', '9', 'a'};
    IOSpecMemory unnamed = {data, sizeof data, nullptr};
    Handle m;
    ASSERT_EQ(IOOpen(&m.h, IOTYPE_MEMORY, &unnamed, IOOPEN_READ), IOERR_OK);
    char name[IO_NAME_MAX];
    // Without a name the selector fails, so a caller can tell "no name" from an empty one.
    EXPECT_NE(m.h->procs->getinfo(m.h, IOGETINFO_FILENAME, name), IOERR_OK);
    FileId id = 0;
    FIIdHandle(m.h, &id);
    // With no name to go by, the six signature bytes must be enough for the identification.
    EXPECT_EQ(id, 1503);
}

TEST(Storage, ClassIdOfTheRootEntryAndStreams)
{
    auto ole = MakeOle2(kWord97, {{"WordDocument", {0xEC, 0xA5, 0xC1, 0x00, 1, 2}}, {"Data", {}}}, {"ObjectPool"});
    ASSERT_GT(ole.size(), 512u);
    IOSpecMemory spec = {ole.data(), ole.size(), "letter.doc"};
    Handle st;
    ASSERT_EQ(IOOpen(&st.h, IOTYPE_MEMORY, &spec, IOOPEN_READ), IOERR_OK);
    EXPECT_EQ(st.h->procs->getinfo(st.h, IOGETINFO_ISSTORAGE, nullptr), IOERR_OK);
    unsigned char cls[16] = {};
    ASSERT_EQ(st.h->procs->getinfo(st.h, IOGETINFO_CLASSID, cls), IOERR_OK);
    EXPECT_EQ(0, std::memcmp(cls, kWord97, 16));
    // The header's own class id field stays zero; the root entry carries the identifier.
    EXPECT_EQ(0, std::memcmp(ole.data() + 8, std::vector<unsigned char>(16, 0).data(), 16));

    // A stream is opened through the open entry of its storage, not through IOOpen, and the spec
    // carries both the storage handle and the stream name.
    IOSpecSubStream sub{st.h, "WordDocument"};
    Handle ws;
    ASSERT_EQ(st.h->procs->open(&ws.h, IOTYPE_SUBSTREAM, &sub, IOOPEN_READ), IOERR_OK);
    unsigned char buf[16];
    uint32_t n = 0;
    EXPECT_EQ(ws.h->procs->read(ws.h, buf, 16, &n), IOERR_OK);
    // The length is the stream's own six bytes, although storage space is handed out in larger
    // units; padding must not show up as data.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(buf[0], 0xEC);
    EXPECT_EQ(ws.h->procs->read(ws.h, buf, 16, &n), IOERR_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(ws.h->procs->getinfo(ws.h, IOGETINFO_ISSTORAGE, nullptr), IOERR_OK);

    // Names are matched by case, so "worddocument" fails where "WordDocument" opens. "ObjectPool"
    // is in the file but was not given to MakeOle2 as a stream, and it is refused as one.
    for (const char *missing : {"worddocument", "ObjectPool", "inner", "Nothing"}) {
        IOSpecSubStream m{st.h, ""};
        std::snprintf(m.name, sizeof m.name, "%s", missing);
        IOHandle h = nullptr;
        EXPECT_NE(st.h->procs->open(&h, IOTYPE_SUBSTREAM, &m, IOOPEN_READ), IOERR_OK) << missing;
        EXPECT_EQ(h, nullptr);
    }
    // An empty stream is not a missing one: it opens, and its first read reports success with 0
    // bytes.
    IOSpecSubStream empty{st.h, "Data"};
    Handle e;
    ASSERT_EQ(st.h->procs->open(&e.h, IOTYPE_SUBSTREAM, &empty, IOOPEN_READ), IOERR_OK);
    EXPECT_EQ(e.h->procs->read(e.h, buf, 16, &n), IOERR_OK);
    EXPECT_EQ(n, 0u);

    FileId id = 0;
    FIIdHandle(st.h, &id);
    EXPECT_EQ(id, 1126);
}

TEST(Storage, DamagedOrForeignFilesAreNoStorage)
{
    // The signature alone, with garbage after it (no sector size to find the root entry by),
    // a storage cut off before its directory, and a file shorter than the signature.
    std::vector<unsigned char> fake = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // resize fills just the added bytes, so the eight signature bytes stay in front of the filler.
    fake.resize(1536, 0xAB);
    auto truncated = MakeOle2(kWord97, {{"WordDocument", std::vector<unsigned char>(5000, 1)}});
    // Keeps the 512-byte header and 188 bytes after it.
    truncated.resize(700);
    for (const auto &bytes : {fake, truncated, std::vector<unsigned char>(fake.begin(), fake.begin() + 4)}) {
        IOSpecMemory spec = {bytes.data(), bytes.size(), nullptr};
        Handle h;
        // Opening raw bytes succeeds even when they are damaged; the damage shows when the handle
        // is asked for something that needs a storage.
        ASSERT_EQ(IOOpen(&h.h, IOTYPE_MEMORY, &spec, IOOPEN_READ), IOERR_OK);
        EXPECT_NE(h.h->procs->getinfo(h.h, IOGETINFO_ISSTORAGE, nullptr), IOERR_OK);
        unsigned char cls[16];
        EXPECT_NE(h.h->procs->getinfo(h.h, IOGETINFO_CLASSID, cls), IOERR_OK);
        IOSpecSubStream sub{h.h, "WordDocument"};
        IOHandle s = nullptr;
        EXPECT_NE(h.h->procs->open(&s, IOTYPE_SUBSTREAM, &sub, IOOPEN_READ), IOERR_OK);
        FileId id = 0;
        FIIdHandle(h.h, &id);
        // What the identification falls back to differs between the three inputs and is left open;
        // it just must not be the Word answer.
        EXPECT_NE(id, 1126);
    }
}

TEST(Storage, FromAFileOnDisk)
{
    TempDir d;
    const unsigned char ppt97[16] = {0x10, 0x8D, 0x81, 0x64, 0x9B, 0x4F, 0xCF, 0x11,
                                     0x86, 0xEA, 0x00, 0xAA, 0x00, 0xB9, 0x29, 0xE8};
    std::string p = d.file("deck.ppt", MakeOle2(ppt97, {{"PowerPoint Document", {1, 2, 3, 4}}}));
    FileId id = 0;
    // FIIdFile takes the same kind and spec as IOOpen but needs no handle from the caller. It
    // returns 0 on success and puts the answer in id.
    EXPECT_EQ(FIIdFile(IOTYPE_PATH, p.c_str(), 0, &id), 0);
    EXPECT_EQ(id, 1581);
}

TEST(DescriptorHandle, DuplicatesAndRefusesPipes)
{
    TempDir d;
    std::string p = d.file("x.png", {0x89, 'P', 'N', 'G', 13, 10, 0x1A, 10});
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    IOSpecFd spec = {fd, "x.png"};
    {
        // The inner block closes this handle before the descriptor is tested below.
        Handle h;
        ASSERT_EQ(IOOpen(&h.h, IOTYPE_FD, &spec, IOOPEN_READ), IOERR_OK);
        FileId id = 0;
        FIIdHandle(h.h, &id);
        EXPECT_EQ(id, 1574);
    }
    // F_GETFD returns the descriptor flags. They are 0 because open was called without O_CLOEXEC;
    // a closed descriptor would give -1.
    EXPECT_EQ(fcntl(fd, F_GETFD), 0);  // the caller's descriptor is still open
    close(fd);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    IOSpecFd ps = {pipefd[0], nullptr};
    IOHandle h = nullptr;
    EXPECT_EQ(IOOpen(&h, IOTYPE_FD, &ps, IOOPEN_READ), IOERR_NOTREGULAR);
    close(pipefd[0]);
    close(pipefd[1]);
}

// Compound files identified from several threads at once, each parsing its own storage.
TEST(Storage, ConcurrentIdentifications)
{
    const unsigned char zero[16] = {};
    const auto word = MakeOle2(kWord97, {{"WordDocument", {0xEC, 0xA5, 0xC1, 0x00}}});
    // The class identifier here is all zeros, so the answer expected for this storage, 1424,
    // cannot rest on it.
    const auto book = MakeOle2(zero, {{"Book", {1, 2, 3}}});
    std::vector<std::thread> threads;
    // One counter per thread. Separate elements of a vector<int> may be written at the same time
    // without a lock, which would not hold for vector<bool>. They are read after the joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread alternates between the two storages, and odd threads start with the
            // other one, so different formats are parsed side by side. A failed call leaves id at
            // 0 and counts as wrong.
            for (int i = 0; i < 200; ++i) {
                const auto &bytes = (i + t) % 2 ? word : book;
                IOSpecMemory spec = {bytes.data(), bytes.size(), nullptr};
                FileId id = 0;
                FIIdFile(IOTYPE_MEMORY, &spec, 0, &id);
                if (id != ((i + t) % 2 ? 1126 : 1424)) wrong[size_t(t)]++;
            }
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

// Cut short, a storage keeps its class identifier as long as its root entry is in the file:
// the last 100 bytes off a Word 97 document, or everything after the directory sector.
TEST(Storage, TruncatedStorageKeepsItsIdentity)
{
    auto doc = MakeOle2(kWord97, {{"WordDocument", std::vector<unsigned char>(3000, 0x11)}, {"1Table", {1, 2, 3}}});
    // Offset 0x30 of the header holds the number of the first directory sector, least significant
    // byte first.
    const uint32_t firstDir = uint32_t(doc[0x30] | doc[0x31] << 8 | doc[0x32] << 16 | doc[0x33] << 24);
    // The header fills the first 512 bytes, so sector n starts at (n + 1) * 512. The root entry is
    // the first 128 bytes of the directory: for sector 1 it ends at 2 * 512 + 128 = 1152.
    const size_t afterRoot = (size_t(firstDir) + 1) * 512 + 128;
    ASSERT_LT(afterRoot, doc.size());
    TempDir d;
    // The last length keeps 128 - 40 = 88 bytes of the root entry. The class identifier lies at 80
    // to 95, so it is cut in half and the file must no longer pass as a storage.
    for (size_t keep : {doc.size() - 100, afterRoot, afterRoot - 40}) {
        std::vector<unsigned char> cut(doc.begin(), doc.begin() + std::ptrdiff_t(keep));
        const bool rootThere = keep >= afterRoot - 128 + 0x60;  // the class id ends at 0x60 of the entry
        std::string p = d.file("cut.doc", cut);
        Handle h;
        ASSERT_EQ(IOOpen(&h.h, IOTYPE_PATH, p.c_str(), IOOPEN_READ), IOERR_OK);
        unsigned char cls[16] = {};
        // Comparing the two booleans checks both directions: success when the root entry is there,
        // and refusal when it is not.
        EXPECT_EQ(h.h->procs->getinfo(h.h, IOGETINFO_ISSTORAGE, nullptr) == IOERR_OK, rootThere) << keep;
        EXPECT_EQ(h.h->procs->getinfo(h.h, IOGETINFO_CLASSID, cls) == IOERR_OK && !std::memcmp(cls, kWord97, 16), rootThere)
            << keep;
        FileId id = 0;
        FIIdHandle(h.h, &id);
        EXPECT_EQ(id == 1126, rootThere) << keep << " gave " << id;
    }
}

// A stream inside a compound file is served from its own first window and read through the
// storage beyond it, and stays readable after its storage's handle is closed.
TEST(Storage, LargeStreamThroughTheWindowAndBeyond)
{
    std::vector<unsigned char> body(200000);
    // i * 7 alone would repeat every 256 bytes and hide a read from the wrong place. The second
    // term shifts the pattern: offset 0 holds 0, offset 256 holds 1793 mod 256 = 1.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + i / 251);
    const auto ole = MakeOle2(kWord97, {{"Big", body}, {"Small", {9, 8, 7}}});
    TempDir d;
    std::string p = d.file("big.doc", ole);
    // Plain handles here, because the storage is closed halfway through and a Handle would close
    // it a second time.
    IOHandle st = nullptr;
    ASSERT_EQ(IOOpen(&st, IOTYPE_PATH, p.c_str(), IOOPEN_READ), IOERR_OK);
    IOSpecSubStream spec{st, "Big"};
    IOHandle s = nullptr;
    ASSERT_EQ(st->procs->open(&s, IOTYPE_SUBSTREAM, &spec, IOOPEN_READ), IOERR_OK);
    IOSpecSubStream small{st, "Small"};
    IOHandle s2 = nullptr;
    ASSERT_EQ(st->procs->open(&s2, IOTYPE_SUBSTREAM, &small, IOOPEN_READ), IOERR_OK);
    st->procs->close(st);  // the streams keep the storage open

    // Reads in any order: the window grows as reads need it, and what lies past it comes
    // from the storage.
    std::vector<std::pair<uint32_t, uint32_t>> probes;
    // The offsets sit on and around 4096 and 65536, just before the end at 200000, at it and
    // beyond it; the lengths make many of the reads cross those places.
    for (uint32_t a : {0u, 10u, 4095u, 4096u, 65530u, 65536u, 65537u, 131070u, 199990u, 199999u, 200000u, 250000u})
        for (uint32_t len : {1u, 6u, 4096u, 70000u}) probes.push_back({a, len});
    // The fixed seed makes a failing sequence of reads repeatable.
    std::mt19937 rng(8);
    for (int i = 0; i < 200; ++i) probes.push_back({uint32_t(rng() % 210000), uint32_t(rng() % 9000)});
    std::shuffle(probes.begin(), probes.end(), rng);
    for (const auto &[a, len] : probes) {
        // One byte more than asked for, so that a random length of 0 still has a real buffer.
        std::vector<unsigned char> buf(len + 1);
        uint32_t n = 0;
        ASSERT_EQ(s->procs->seek(s, 0, int32_t(a)), IOERR_OK);
        ASSERT_EQ(s->procs->read(s, buf.data(), len, &n), IOERR_OK);
        // Worked out independently of the handle: 4096 bytes asked at 199990 give 10, and at
        // 200000 or later give 0.
        const uint32_t want = a < body.size() ? std::min<uint32_t>(len, uint32_t(body.size() - a)) : 0;
        ASSERT_EQ(n, want) << a << "+" << len;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, body.begin() + a)) << a << "+" << len;
    }
    uint32_t pos = 0;
    ASSERT_EQ(s->procs->seek(s, 2, -10), IOERR_OK);
    ASSERT_EQ(s->procs->tell(s, &pos), IOERR_OK);
    EXPECT_EQ(pos, body.size() - 10);
    unsigned char three[4];
    uint32_t n = 0;
    // This stream has a position of its own: after all the seeks on the other one it still starts
    // at its first byte.
    ASSERT_EQ(s2->procs->read(s2, three, 4, &n), IOERR_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(three[2], 7);
    s->procs->close(s);
    s2->procs->close(s2);
}

// Seeks at the top of the range: a stream whose directory entry claims 2^63 - 1 bytes, and a
// reader of that size, refuse a target past it instead of overflowing (which the checking
// build reports).
TEST(Storage, SeekPastTheLargestSizeIsRefused)
{
    std::vector<cfbtest::Entry> entries(2);
    entries[0].type = cfbtest::kRoot;
    entries[0].child = 1;
    entries[1].name = u"Huge";
    entries[1].data.assign(5000, 'h');
    cfbtest::File f = cfbtest::build(entries, 12);
    // Offsets 0x78 and 0x7C of a directory entry are the low and high half of the stream size.
    // Together they now claim 2^63 - 1, while 5000 bytes are really there; the test seeks but does
    // not read the stream.
    f.setEntry32(1, 0x78, 0xFFFFFFFF);
    f.setEntry32(1, 0x7C, 0x7FFFFFFF);
    IOSpecMemory mspec = {f.bytes.data(), f.bytes.size(), nullptr};
    Handle st;
    ASSERT_EQ(IOOpen(&st.h, IOTYPE_MEMORY, &mspec, IOOPEN_READ), IOERR_OK);
    IOSpecSubStream sub{st.h, "Huge"};
    Handle stream;
    ASSERT_EQ(st.h->procs->open(&stream.h, IOTYPE_SUBSTREAM, &sub, IOOPEN_READ), IOERR_OK);

    IOSpecReader rspec{};
    // Answers any request in full with zeros and reports success through 0, so no storage has to
    // stand behind the claimed size.
    rspec.read = [](void *, uint64_t, void *dst, uint32_t size, uint32_t *got) -> int32_t {
        std::memset(dst, 0, size);
        *got = size;
        return 0;
    };
    rspec.size = uint64_t(INT64_MAX);
    Handle reader;
    ASSERT_EQ(IOOpen(&reader.h, IOTYPE_READER, &rspec, IOOPEN_READ), IOERR_OK);

    for (IOHandle h : {stream.h, reader.h}) {
        EXPECT_EQ(h->procs->seek(h, 2, 1), IOERR_SEEK);
        // The end itself is a valid target. This also places the handle at 2^63 - 1, from where
        // the next forward step would overflow.
        EXPECT_EQ(h->procs->seek(h, 2, 0), IOERR_OK);
        EXPECT_EQ(h->procs->seek(h, 1, INT32_MAX), IOERR_SEEK);
        // Works because the refused seek before it did not move the position. The result, 2^63 -
        // 2^31, does not fit the 32-bit value of tell, hence the error that follows.
        EXPECT_EQ(h->procs->seek(h, 1, -INT32_MAX), IOERR_OK);
        uint32_t pos = 0;
        EXPECT_EQ(h->procs->tell(h, &pos), IOERR_TOOBIG);
        // A position that tell cannot express does no harm to the handle: seeking goes on working.
        EXPECT_EQ(h->procs->seek(h, 2, -10), IOERR_OK);
    }
}

// A stream over a storage whose reads fail at one place (a bad block): read from its start,
// it gives its bytes up to there and then the failure, never an early end of data, wherever
// in the stream's first window the bad block lies.
TEST(Storage, FailedReadInsideTheStreamIsNoEndOfData)
{
    std::vector<cfbtest::Entry> entries(3);
    entries[0].type = cfbtest::kRoot;
    entries[0].child = 1;
    entries[1].name = u"Pad";
    entries[1].data.assign(70000, 'p');
    entries[1].right = 2;
    entries[2].name = u"Big";
    entries[2].data.resize(100000);
    for (size_t i = 0; i < entries[2].data.size(); ++i) entries[2].data[i] = static_cast<unsigned char>(i * 13 + i / 509);
    const cfbtest::File f = cfbtest::build(entries);
    // Where the data of "Big" begins in the file; the positions of the bad block are counted from
    // here.
    const uint64_t first = f.sectorAt(f.start[2]);

    // The context passed to the read callback. It is declared ahead of the handles that use it, so
    // it outlives them.
    struct Source {
        const cfbtest::Bytes *bytes;
        uint64_t bad;  // 512 bytes from here cannot be read
    };
    // Rounds up to the next multiple of 4096 strictly after the start: 70144 gives 74240 / 4096 =
    // 18, so 73728. The first byte of the stream thus stays readable in each round.
    for (uint64_t bad = (first + 4096) / 4096 * 4096; bad < first + 64 * 1024; bad += 4096) {
        Source src{&f.bytes, bad};
        IOSpecReader rspec{};
        rspec.read = [](void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got) -> int32_t {
            const Source &s = *static_cast<const Source *>(ctx);
            *got = 0;
            // Two half-open ranges overlap when each starts before the other ends. A request that
            // touches the bad block fails as a whole and delivers 0 bytes, even for the readable
            // part in front of it.
            if (at < s.bad + 512 && at + size > s.bad) return -1;
            *got = uint32_t(std::min<uint64_t>(size, s.bytes->size() - std::min<uint64_t>(at, s.bytes->size())));
            std::memcpy(dst, s.bytes->data() + at, *got);
            return 0;
        };
        rspec.ctx = &src;
        rspec.size = f.bytes.size();
        Handle st;
        ASSERT_EQ(IOOpen(&st.h, IOTYPE_READER, &rspec, IOOPEN_READ), IOERR_OK);
        IOSpecSubStream sub{st.h, "Big"};
        Handle s;
        // The bad block must not make the open fail; the error belongs to the read that arrives
        // there.
        ASSERT_EQ(st.h->procs->open(&s.h, IOTYPE_SUBSTREAM, &sub, IOOPEN_READ), IOERR_OK) << bad;
        uint64_t at = 0;
        IOERR e = IOERR_OK;
        for (;;) {
            // 1000 does not divide 4096, so reads straddle the block borders and do not stop
            // neatly in front of the bad one.
            unsigned char buf[1000];
            uint32_t n = 0;
            e = s.h->procs->read(s.h, buf, sizeof buf, &n);
            // Checked before the status is looked at, because a failing read may still have
            // delivered n correct bytes.
            ASSERT_TRUE(std::equal(buf, buf + n, entries[2].data.begin() + at)) << bad;
            at += n;
            if (e != IOERR_OK || n == 0) break;
        }
        // If the data just seemed to end, the loop would have stopped on n == 0 with e still
        // IOERR_OK, and this would fail.
        EXPECT_EQ(e, IOERR_READ) << "bad block at stream offset " << bad - first << ", reads ended at " << at;
        // The data may stop short of the bad block but must not reach past its start. The
        // difference is a stream offset because the stream is taken to lie in one piece in the
        // file.
        EXPECT_LE(at, bad - first) << bad;
    }
}

TEST(SizeSelector, EachKindOfHandleTellsTheSizeItLearntAtOpen)
{
    auto sizeOf = [](IOHandle h, uint64_t *bytes) { return h->procs->getinfo(h, IOGETINFO_SIZE, bytes); };
    TempDir d;
    std::vector<unsigned char> data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    const std::string p = d.file("long.bin", data);

    // A path: the status taken at open, so a file that grows afterwards still reports it.
    Handle f;
    ASSERT_EQ(IOOpen(&f.h, IOTYPE_PATH, p.c_str(), IOOPEN_READ), IOERR_OK);
    std::ofstream(p, std::ios::binary | std::ios::app) << "more";
    // Starts at a value that is not the expected size, so a selector that succeeds without writing
    // is noticed.
    uint64_t bytes = 1;
    ASSERT_EQ(sizeOf(f.h, &bytes), IOERR_OK);
    EXPECT_EQ(bytes, data.size());
    // Unlike the storage selector, this one has to deliver a value and refuses a null destination.
    EXPECT_EQ(sizeOf(f.h, nullptr), IOERR_BADSPEC);

    // A descriptor: the whole file, wherever its offset stands.
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);
    IOSpecFd fspec = {fd, nullptr};
    Handle g;
    ASSERT_EQ(IOOpen(&g.h, IOTYPE_FD, &fspec, IOOPEN_READ), IOERR_OK);
    // Closed before the size is asked for, so the handle must do without the caller's descriptor.
    close(fd);
    ASSERT_EQ(sizeOf(g.h, &bytes), IOERR_OK);
    // This handle was opened after the four bytes were appended: 70000 + 4, not reduced by the
    // offset of 10.
    EXPECT_EQ(bytes, data.size() + 4);

    // Memory, empty memory, and a stream inside a compound file (its own length, not the file's).
    IOSpecMemory mspec = {data.data(), 1234, nullptr};
    Handle m;
    ASSERT_EQ(IOOpen(&m.h, IOTYPE_MEMORY, &mspec, IOOPEN_READ), IOERR_OK);
    ASSERT_EQ(sizeOf(m.h, &bytes), IOERR_OK);
    EXPECT_EQ(bytes, 1234u);
    // A null data pointer is accepted with size 0, whereas a null spec is an error.
    IOSpecMemory none = {nullptr, 0, nullptr};
    Handle e;
    ASSERT_EQ(IOOpen(&e.h, IOTYPE_MEMORY, &none, IOOPEN_READ), IOERR_OK);
    ASSERT_EQ(sizeOf(e.h, &bytes), IOERR_OK);
    EXPECT_EQ(bytes, 0u);

    auto ole = MakeOle2(kWord97, {{"WordDocument", std::vector<unsigned char>(5000, 0xEC)}, {"Data", {}}}, {});
    IOSpecMemory ospec = {ole.data(), ole.size(), "letter.doc"};
    Handle st;
    ASSERT_EQ(IOOpen(&st.h, IOTYPE_MEMORY, &ospec, IOOPEN_READ), IOERR_OK);
    for (auto [name, want] : {std::pair<const char *, uint64_t>{"WordDocument", 5000}, {"Data", 0}}) {
        IOSpecSubStream sub{st.h, {}};
        std::snprintf(sub.name, sizeof sub.name, "%s", name);
        Handle s;
        ASSERT_EQ(st.h->procs->open(&s.h, IOTYPE_SUBSTREAM, &sub, IOOPEN_READ), IOERR_OK) << name;
        ASSERT_EQ(sizeOf(s.h, &bytes), IOERR_OK) << name;
        EXPECT_EQ(bytes, want) << name;
    }

    // A character device has no size: the selector says the information is not there.
    Handle c;
    // IOOPEN_DEVICES is what lets a character device through; with IOOPEN_READ alone, /dev/null is
    // refused as not regular.
    ASSERT_EQ(IOOpen(&c.h, IOTYPE_PATH, "/dev/zero", IOOPEN_READ | IOOPEN_DEVICES), IOERR_OK);
    // A marker value: the failing selector must leave the caller's variable as it was.
    bytes = 7;
    EXPECT_EQ(sizeOf(c.h, &bytes), IOERR_BADSELECTOR);
    EXPECT_EQ(bytes, 7u);
}
