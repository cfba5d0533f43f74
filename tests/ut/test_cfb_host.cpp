// Hostile compound files through the host's memory handle and the whole identification:
// each one answered with the file ID it deserves, promptly, on a 256 KiB stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cfb_build.h"
#include "vykfi.h"
#include "vykio.h"

using namespace cfbtest;

namespace {

constexpr FileId kWord97 = 1126, kWord6 = 1082, kPP40 = 1538, kPowerPoint = 1543, kBook = 1424;

const unsigned char kWord97Magic[] = {0xEC, 0xA5, 0xC1, 0x00};
const unsigned char kWord6Magic[] = {0xDC, 0xA5, 0x65, 0x00};
const std::array<unsigned char, 16> kWordClassId = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

FileId identify(const Bytes &b)
{
    IOSpecMemory spec = {b.data(), b.size(), "storage.bin"};
    IOHandle h = nullptr;
    if (IOOpen(&h, IOTYPE_MEMORY, &spec, IOOPEN_READ) != IOERR_OK) return 0;
    FileId id = 0;
    FIIdHandle(h, &id);
    h->procs->close(h);
    return id;
}

// The identification on a thread with a 256 KiB stack, within a limit that only a walk
// growing faster than the directory (or a hang) can break.
FileId IdentifyOnSmallStack(const Bytes &b)
{
    struct Job {
        const Bytes *b;
        FileId id;
    } job{&b, 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    auto begin = std::chrono::steady_clock::now();
    if (pthread_create(&t, &attr, [](void *p) -> void * {
            auto *j = static_cast<Job *>(p);
            j->id = identify(*j->b);
            return nullptr;
        }, &job) != 0)
        return 0;
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(5000));
    return job.id;
}

Entry stream(const std::u16string &name, const unsigned char *bytes, size_t n, size_t pad = 0)
{
    Entry e;
    e.name = name;
    e.data.assign(bytes, bytes + n);
    e.data.resize(std::max(n, pad), 0x55);
    return e;
}

std::vector<Entry> ChainWithLast(uint32_t count, Shape shape, Entry last)
{
    std::vector<Entry> e = ManyStreams(count, shape);
    last.left = e[count].left;
    last.right = e[count].right;
    e[count] = last;
    return e;
}

TEST(CfbHost, HostileStoragesAreIdentified)
{
    std::vector<std::pair<std::string, std::pair<Bytes, FileId>>> cases;
    auto add = [&](const std::string &what, Bytes b, FileId id) { cases.push_back({what, {std::move(b), id}}); };

    add("right-sibling chain of 40,000",
        build(ChainWithLast(40000, Shape::RightChain, stream(u"WordDocument", kWord97Magic, 4))).bytes, kWord97);
    add("left-sibling chain of 40,000",
        build(ChainWithLast(40000, Shape::LeftChain, stream(u"WordDocument", kWord6Magic, 4))).bytes, kWord6);
    {
        std::vector<Entry> e = ManyStreams(100000, Shape::Balanced);
        e[77777].name = u"PP40";
        e[77777].data = {1};
        e[100000].name = u"PowerPoint Document";
        e[100000].data = {1};
        add("balanced tree of 100,000", build(e).bytes, kPP40);
    }
    {
        // 40,000 storages each under the one before, the deepest holding a Word stream; beside
        // the first, directly under the root, a workbook stream.
        const uint32_t count = 40000;
        std::vector<Entry> e(count + 2);
        e[0].name = u"Root Entry";
        e[0].child = 1;
        for (uint32_t i = 1; i <= count; ++i) {
            e[i].name = u16("d" + std::to_string(i));
            e[i].type = kStorage;
            e[i].child = i + 1;
        }
        e[count] = stream(u"WordDocument", kWord97Magic, 4);
        e[count + 1] = stream(u"Book", kWord97Magic, 4);
        e[1].right = count + 1;
        add("child chain of 40,000", build(e).bytes, kBook);
    }
    {
        std::vector<Entry> e(4);
        e[0].name = u"Root Entry";
        e[0].left = 1;
        e[0].right = 2;
        e[0].child = 3;
        e[1] = stream(u"PP40", kWord97Magic, 4);
        e[2] = stream(u"PowerPoint Document", kWord97Magic, 4);
        e[3] = stream(u"WordDocument", kWord6Magic, 4);
        add("root entry with sibling links", build(e).bytes, kWord6);
    }
    {
        std::vector<Entry> e(2);
        e[0].name = u"Root Entry";
        e[0].child = 1;
        e[1] = stream(u"WordDocument", kWord97Magic, 4, 10 * 512);
        File f = build(e);
        f.setFat(f.start[1] + 2, f.start[1]);
        add("looping allocation chain", f.bytes, kWord97);
        f.setFat(f.start[1], f.start[1]);
        add("allocation chain looping on its first sector", f.bytes, kWord97);
    }
    {
        // Two directory sectors whose chain loops back; the stream sits in the second one.
        std::vector<Entry> e = ChainWithLast(6, Shape::RightChain, stream(u"Book", kWord97Magic, 4));
        File f = build(e);
        f.setFat(f.dirStart + 1, f.dirStart);
        add("looping directory chain", f.bytes, kBook);
    }
    {
        std::vector<Entry> e(2);
        e[0].name = u"Root Entry";
        e[0].child = 1;
        e[1] = stream(u"WordDocument", kWord97Magic, 4, 240 * 128 * 512);
        File f = build(e);
        f.put32(f.sectorAt(f.difat[0]) + 4 * 127, f.difat[0]);
        f.put32(0x2C, 0x7FFFFFFF);
        add("extra allocation-table loop", f.bytes, kWord97);
    }
    {
        std::vector<Entry> e(2);
        e[0].name = u"Root Entry";
        e[0].child = 1;
        e[0].clsid = kWordClassId;
        e[1] = stream(u"WordDocument", kWord97Magic, 4, 6000);
        const File f = build(e);
        add("Word 97 class id", f.bytes, kWord97);
        Bytes cut(f.bytes.begin(), f.bytes.end() - 100);
        add("Word 97 class id, 100 bytes cut", cut, kWord97);
        Bytes longer = f.bytes;
        longer.insert(longer.end(), 777, 0xAB);
        add("Word 97 class id, bytes appended", longer, kWord97);
        for (uint16_t shift : {0, 7, 8, 10, 13, 0xFFFF}) {
            File g = f;
            g.put16(0x1E, shift);
            add("sector shift " + std::to_string(shift), g.bytes, FI_UNKNOWN);
        }
        for (uint32_t dir : {0xFFFFFFFEu, 0xFFFFFFFAu, 5000u}) {
            File g = f;
            g.put32(0x30, dir);
            add("first directory sector " + std::to_string(dir), g.bytes, FI_UNKNOWN);
        }
        File g = f;
        g.put16(0x20, 5);  // the mini-sector shift makes the storage unreadable, not its root entry
        add("mini-sector shift 5", g.bytes, kWord97);
        add("4096-byte sectors", build(e, 12).bytes, kWord97);
    }
    for (const auto &[what, c] : cases) EXPECT_EQ(IdentifyOnSmallStack(c.first), c.second) << what;
}

// A Word 97 document cut anywhere after its root entry's class id keeps its identity; cut
// before, it is no storage the table knows.
TEST(CfbHost, TruncatedWord97KeepsItsIdentity)
{
    Bytes doc(3000, 0x41);
    std::copy(kWord97Magic, kWord97Magic + 4, doc.begin());
    const Bytes whole = GsfWrite({{"WordDocument", doc}, {"\x01" "CompObj", Bytes(100, 2)}}, 512, kWordClassId.data());
    const uint64_t firstDir = uint32_t(whole[0x30] | whole[0x31] << 8 | whole[0x32] << 16 | whole[0x33] << 24);
    const uint64_t classIdEnd = ((firstDir + 1) << 9) + 0x50 + 16;
    ASSERT_EQ(identify(whole), kWord97);
    for (uint64_t len = 0; len <= whole.size(); ++len) {
        if (len % 37 != 0 && (len + 8 < classIdEnd || len > classIdEnd + 8)) continue;  // every 37th, each near the edge
        const Bytes cut(whole.begin(), whole.begin() + len);
        FileId id = identify(cut);
        if (len >= classIdEnd) EXPECT_EQ(id, kWord97) << len;
        else EXPECT_NE(id, kWord97) << len;
    }
}

// A storage with a zero class id found by its streams: all names of the stream table through
// the host, in both sector sizes.
TEST(CfbHost, ZeroClassIdStoragesByTheirStreams)
{
    struct Case {
        std::u16string a, b;
        FileId id;
    } cases[] = {
        {u"PowerPoint Document", u"PP40", kPP40},
        {u"PowerPoint Document", u"x", kPowerPoint},
        {u"Book", u"WordDocument", kWord6},
        {u"NOVELL_MAIN", u"x", 1433},
        {u"PerfectOffice_MAIN", u"x", 1555},
        {u"Book", u"book", kBook},
    };
    for (uint32_t shift : {9u, 12u}) {
        for (const Case &c : cases) {
            std::vector<Entry> e(3);
            e[0].name = u"Root Entry";
            e[0].child = 1;
            e[1] = stream(c.a, kWord6Magic, 4, 5000);  // in its own sectors
            e[1].right = 2;
            e[2] = stream(c.b, kWord6Magic, 4);        // in the mini stream
            EXPECT_EQ(identify(build(e, shift).bytes), c.id) << shift << " " << c.id;
        }
    }
}

// Two damaged fields that the format itself settles.  A name's length counts its terminating
// NUL, so "Book" of length 10 is the workbook stream whatever its fifth slot holds; and the
// mini-stream cutoff is 4,096 bytes, so garbage at 0x38 does not send a 6,004-byte WordDocument
// stream to an empty mini stream.
TEST(CfbHost, FieldsTheFormatFixesAreNotTakenFromTheFile)
{
    std::vector<Entry> book(2);
    book[0].name = u"Root Entry";
    book[0].child = 1;
    book[1] = stream(u"Book", kWord97Magic, 4, 5000);
    File bookFile = build(book);
    ASSERT_EQ(bookFile.bytes[bookFile.entryAt(1) + 0x40], 10);
    bookFile.put16(bookFile.entryAt(1) + 8, 0x0030);  // "0" in the terminator's slot
    EXPECT_EQ(identify(bookFile.bytes), kBook);

    std::vector<Entry> word(2);
    word[0].name = u"Root Entry";
    word[0].child = 1;
    word[1] = stream(u"WordDocument", kWord97Magic, 4, 6004);
    File wordFile = build(word);
    EXPECT_EQ(identify(wordFile.bytes), kWord97);
    for (uint32_t cutoff : {1276779008u, 0xFFFFFFFFu, 0u, 6005u}) {
        wordFile.put32(0x38, cutoff);
        EXPECT_EQ(identify(wordFile.bytes), kWord97) << cutoff;
    }
}

}  // namespace
