// Identifying a handle or a file: the extension taken from the name, the handle left open at
// offset 0, open failures, names, and the enumeration of known file IDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fi_int.h"
#include "memfile.h"
#include "table_rows.h"
#include "vykut.h"

using namespace vytest;

namespace {

// Runs a handle with the given name through the EXT rows: a one-row-per-extension probe is
// not available from outside, so watch what the extension-only rows make of it.
FileId ByName(const std::string &name) { return identify(bytes("plain words, no signature"), name); }

}  // namespace

// The extension is taken from the name's last component alone: the characters after its last
// '.', up to a ';' version suffix (ISO 9660), and only when there are at most three of them.
// Longer extensions that merely begin with one a row compares (.command, .tgaxyz) and dots in
// directory names match nothing.
TEST(Identify, ExtensionOfTheLastComponent)
{
    struct Case {
        const char *name;
        const char ext[4];  // as the rows see it, 0 for missing characters
        FileId id;          // what the extension-only rows make of a file nothing else claims
    } cases[] = {
        {"picture.tga", "TGA", 1512},
        {"PICTURE.TGA", "TGA", 1512},
        {"dir/picture.TgA", "TGA", 1512},
        {"PICTURE.TGA;1", "TGA", 1512},          // ISO 9660 version suffix
        {"prog.com;12", "COM", 1801},
        {"PROG.COM", "COM", 1801},
        {".tga", "TGA", 1512},                   // a leading dot starts an extension
        {"x.tg", "TG", FI_UNKNOWN},
        {"x.tg;1", "TG", FI_UNKNOWN},
        {"report.doc", "DOC", FI_UNKNOWN},
        {"archive.tar.gz", "GZ", FI_UNKNOWN},
        {"a.command", "", FI_UNKNOWN},           // longer than three characters: no extension
        {"b.commander", "", FI_UNKNOWN},
        {"c.commit", "", FI_UNKNOWN},
        {"d.tgaxyz", "", FI_UNKNOWN},
        {"picture.tgax", "", FI_UNKNOWN},
        {"page.html", "", FI_UNKNOWN},
        {".profile", "", FI_UNKNOWN},
        {"www.example.com/index", "", FI_UNKNOWN},  // a dot in a directory does not count
        {"dir.tga/picture", "", FI_UNKNOWN},
        {"dir.tga/picture.x", "X", FI_UNKNOWN},
        {"dir.d/", "", FI_UNKNOWN},
        {"picture.tga.", "", FI_UNKNOWN},        // ends in '.': no extension
        {"picture.;1", "", FI_UNKNOWN},
        {"FILE;1", "", FI_UNKNOWN},
        {"picturetga", "", FI_UNKNOWN},
        {"", "", FI_UNKNOWN},
    };
    for (const Case &c : cases) {
        unsigned char ext[3] = {0x55, 0x55, 0x55};
        FITakeExtension(c.name, ext);
        const unsigned char want[3] = {(unsigned char)c.ext[0], (unsigned char)c.ext[1], (unsigned char)c.ext[2]};
        EXPECT_EQ(Bytes(ext, ext + 3), Bytes(want, want + 3)) << c.name;
        EXPECT_EQ(ByName(c.name), c.id) << c.name;
    }
}

TEST(Identify, HandleStaysOpenAtOffsetZero)
{
    for (const Bytes &data : {bytes("GIF89a"), bytes("nothing known here"), Bytes{}}) {
        MemFile f(data, "a.bin");
        FileId id = 0;
        EXPECT_EQ(FIIdHandle(f.handle(), &id), 0);
        EXPECT_NE(id, 0);
        EXPECT_EQ(f.pos, 0u);
        EXPECT_EQ(f.closes, 0);
    }
}

TEST(Identify, StorageWithoutReadableClassIdIsAPlainFile)
{
    // Word 97's class identifier, but the storage flag is off: no class id row may match.
    MemFile f(bytes("plain"), "x");
    const unsigned char word97[16] = {0x06, 0x09, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    std::memcpy(f.classId, word97, 16);
    FileId id = 0;
    FIIdHandle(f.handle(), &id);
    EXPECT_EQ(id, FI_UNKNOWN);
    f.storage = true;
    f.resetCounts();
    FIIdHandle(f.handle(), &id);
    EXPECT_EQ(id, 1126);
    EXPECT_EQ(f.reads, 0);  // settled by the class identifier alone
}

TEST(Identify, FileSpecifications)
{
    FileId id = 77;
    EXPECT_EQ(FIIdFile(IOTYPE_PATH, "/nonexistent/file", 0, &id), FI_OPENFAILED);
    EXPECT_EQ(id, 0);
    char name[64] = "untouched";
    EXPECT_EQ(FIIdFileEx(IOTYPE_PATH, "/nonexistent/file", 0, &id, name, sizeof name), FI_OPENFAILED);
    EXPECT_STREQ(name, "untouched");

    const unsigned char png[] = {0x89, 'P', 'N', 'G', 13, 10, 0x1A, 10, 0, 0};
    IOSpecMemory mem = {png, sizeof png, "x.png"};
    EXPECT_EQ(FIIdFile(IOTYPE_MEMORY, &mem, 0, &id), 0);
    EXPECT_EQ(id, 1574);
    EXPECT_EQ(FIIdFileEx(IOTYPE_MEMORY, &mem, 0, &id, nullptr, 0), 0);
    EXPECT_EQ(id, 1574);

    const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    IOSpecMemory unknown = {junk, sizeof junk, nullptr};
    EXPECT_EQ(FIIdFileEx(IOTYPE_MEMORY, &unknown, 0, &id, name, sizeof name), 0);
    EXPECT_EQ(id, FI_UNKNOWN);
    char want[64];
    UTGetString(FI_UNKNOWN + FI_NAME_BASE, want, sizeof want, 0);
    EXPECT_STREQ(name, want);
    EXPECT_GT(std::strlen(name), 0u);
}

TEST(Enumeration, WalksEveryNamedIdOnceAndEndsAt9999)
{
    uint16_t cursor = 0;
    FileId id = 0, last = 0;
    char name[128];
    int found = 0;
    bool sawUnknown = false;
    for (uint16_t more = FIGetFirstId(&cursor, &id, name, sizeof name); more;
         more = FIGetNextId(&cursor, &id, name, sizeof name)) {
        EXPECT_GT(id, last);
        EXPECT_GE(id, FI_FIRSTID);
        EXPECT_GT(std::strlen(name), 0u) << id;
        char check[128];
        EXPECT_EQ(UTGetString(id + FI_NAME_BASE, check, sizeof check, 0), 0);
        EXPECT_STREQ(name, check);
        sawUnknown |= id == FI_UNKNOWN;
        last = id;
        ++found;
    }
    EXPECT_EQ(id, 9999);
    EXPECT_TRUE(sawUnknown);
    EXPECT_GT(found, 0);
    // Asking again past the end stays at the end instead of counting on from 10000.
    EXPECT_EQ(FIGetNextId(&cursor, &id, name, sizeof name), 0);
    EXPECT_EQ(id, 9999);
}

TEST(Enumeration, IdStringRange)
{
    char buf[128] = "x";
    EXPECT_EQ(FIGetIDString(999, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "x");
    EXPECT_EQ(FIGetIDString(5015, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(FIGetIDString(1999, nullptr, 10), 0);
    uint16_t n = FIGetIDString(1999, buf, sizeof buf);
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_GT(n, 0);
    // A small buffer gets a cut, terminated name.
    char small[5];
    EXPECT_EQ(FIGetIDString(1999, small, sizeof small), 4);
}

namespace {

// The walk as it reads in the table's own terms: every row interpreted, in order.
FileId ReferenceWalk(VwCharStream *s, const unsigned char ext[3], uint16_t isStorage, const unsigned char *classId,
                     uint16_t startRow, uint16_t *row)
{
    static const std::vector<Row> rows = ParseRows();
    *row = 0;
    for (size_t i = startRow ? startRow - 1u : 0u; i < rows.size(); ++i) {
        if (FileId id = _FITestOne(rows[i].start, s, ext, isStorage, classId)) {
            *row = uint16_t(i + 1);
            return id;
        }
    }
    return FI_UNKNOWN;
}

struct WalkInput {
    Bytes data;
    std::string name;
    bool storage = false;
    uint32_t maxRead = 0;
    bool failReads = false;
    uint16_t startRow = 1;
    Bytes classId = Bytes(16);  // the storage's class identifier as the walk is given it
};

// Runs both walks on twin handles and demands the same answer, the same row, the same calls
// on the handle and the same stream afterwards.
void ExpectSameWalk(const WalkInput &in, const std::string &what)
{
    MemFile a(in.data, in.name), b(in.data, in.name);
    for (MemFile *f : {&a, &b}) {
        f->maxRead = in.maxRead;
        f->failReads = in.failReads;
        f->storage = in.storage;
        std::memset(f->classId, 0, 16);  // row 8's identifier: its recogniser opens streams
    }
    unsigned char ext[3];
    FITakeExtension(in.name.c_str(), ext);
    const unsigned char *classId = in.classId.data();
    Stream sa(a), sb(b);
    uint16_t rowA = 0, rowB = 0;
    const FileId idA = ReferenceWalk(sa, ext, in.storage, classId, in.startRow, &rowA);
    const FileId idB = FIWalkTable(sb, ext, in.storage, classId, in.startRow, &rowB);
    ASSERT_EQ(idB, idA) << what;
    ASSERT_EQ(rowB, rowA) << what;
    EXPECT_EQ(b.reads, a.reads) << what;
    EXPECT_EQ(b.seeks, a.seeks) << what;
    EXPECT_EQ(b.tells, a.tells) << what;
    EXPECT_EQ(b.pos, a.pos) << what;
    EXPECT_EQ(sb.get()->bufPos, sa.get()->bufPos) << what;
    EXPECT_EQ(sb.get()->bufLen, sa.get()->bufLen) << what;
    EXPECT_EQ(sb.get()->count, sa.get()->count) << what;
    EXPECT_EQ(sb.get()->ptr - sb.get()->buffer, sa.get()->ptr - sa.get()->buffer) << what;
}

// Runs every row in turn on twin handles, interpreted on one and as the walk runs it on the
// other, and demands the same result and the same stream and handle after each row.  Rows
// after a match are run too: each must be passed over or run exactly as interpreting it.
void ExpectSameRowByRow(const WalkInput &in, const std::string &what)
{
    MemFile a(in.data, in.name), b(in.data, in.name);
    for (MemFile *f : {&a, &b}) {
        f->maxRead = in.maxRead;
        f->failReads = in.failReads;
        f->storage = in.storage;
        std::memset(f->classId, 0, 16);
    }
    unsigned char ext[3];
    FITakeExtension(in.name.c_str(), ext);
    const unsigned char *classId = in.classId.data();
    Stream sa(a), sb(b);
    static const std::vector<Row> rows = ParseRows();
    for (const Row &r : rows) {
        const FileId idA = _FITestOne(r.start, sa, ext, in.storage, classId);
        const FileId idB = FIRunRow(sb, uint16_t(r.number), ext, in.storage, classId);
        const std::string at = what + ", row " + std::to_string(r.number);
        ASSERT_EQ(idB, idA) << at;
        ASSERT_EQ(b.reads, a.reads) << at;
        ASSERT_EQ(b.seeks, a.seeks) << at;
        ASSERT_EQ(b.tells, a.tells) << at;
        ASSERT_EQ(b.pos, a.pos) << at;
        ASSERT_EQ(sb.get()->bufPos, sa.get()->bufPos) << at;
        ASSERT_EQ(sb.get()->bufLen, sa.get()->bufLen) << at;
        ASSERT_EQ(sb.get()->count, sa.get()->count) << at;
        ASSERT_EQ(sb.get()->ptr - sb.get()->buffer, sa.get()->ptr - sa.get()->buffer) << at;
    }
}

// The rows that compare a storage's class identifier.
const std::vector<Row> &ClassIdRows()
{
    static const std::vector<Row> rows = [] {
        std::vector<Row> found;
        for (const Row &r : ParseRows()) {
            const Fixture fx = Synthesise(r, 0);
            if (fx.storage && std::any_of(fx.classId, fx.classId + 16, [](unsigned char c) { return c != 0; }))
                found.push_back(r);
        }
        return found;
    }();
    return rows;
}

Bytes ReadSample(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Rows whose first comparison already fails on the buffered bytes are passed over; the walk
// must stay indistinguishable from one that interprets every row, to the last handle call.
TEST(Walk, SameAsInterpretingEveryRowOnSamplesAndDamagedCopies)
{
    const auto samples = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "samples";
    std::mt19937 rng(11);
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(samples)) {
        const Bytes whole = ReadSample(e.path());
        const std::string name = e.path().filename().string();
        std::vector<Bytes> variants = {whole, Head(whole, std::min<size_t>(whole.size(), 2047)),
                                       Head(whole, std::min<size_t>(whole.size(), 9)), Head(whole, whole.size() / 3)};
        for (int k = 0; k < 3; ++k) {
            Bytes v = whole;
            for (int j = 0; j < 4 && !v.empty(); ++j) v[rng() % std::min<size_t>(v.size(), 64)] ^= uint8_t(1 + rng() % 255);
            variants.push_back(v);
        }
        for (size_t v = 0; v < variants.size(); ++v)
            for (uint32_t maxRead : {0u, 1u, 5u, 700u}) {
                WalkInput in{variants[v], name};
                in.maxRead = maxRead;
                const std::string what = name + " variant " + std::to_string(v) + " reads of " + std::to_string(maxRead);
                ExpectSameWalk(in, what);
                ExpectSameRowByRow(in, what);
            }
        ++files;
    }
    EXPECT_GT(files, 40);
}

TEST(Walk, SameAsInterpretingEveryRowOnNearMissesOfEveryRow)
{
    // Files built to match each row, then damaged in their first bytes or cut short, so that
    // leading comparisons pass, half pass and fail at every position.
    std::mt19937 rng(5);
    for (const Row &r : ParseRows()) {
        for (int variant = 0; variant < 3; ++variant) {
            const Fixture fx = Synthesise(r, variant);
            std::vector<Bytes> files = {fx.data};
            for (size_t cut : {size_t(1), size_t(3), fx.data.size() / 2, fx.data.size() - (fx.data.empty() ? 0 : 1)})
                if (cut < fx.data.size()) files.push_back(Head(fx.data, cut));
            for (int k = 0; k < 4 && !fx.data.empty(); ++k) {
                Bytes d = fx.data;
                d[rng() % std::min<size_t>(d.size(), 24)] ^= uint8_t(1 + rng() % 255);
                files.push_back(d);
            }
            for (const Bytes &d : files)
                for (uint32_t maxRead : {0u, 2u}) {
                    WalkInput in{d, fx.name, fx.storage};
                    in.maxRead = maxRead;
                    in.classId.assign(fx.classId, fx.classId + 16);
                    const std::string what = "file for row " + std::to_string(r.number) + " variant " + std::to_string(variant);
                    ExpectSameWalk(in, what);
                    if (maxRead != 0) continue;
                    ExpectSameRowByRow(in, what);
                    // The same bytes as another kind of file, or under another name: the rows
                    // that ask for a storage or an extension first are passed over for them.
                    WalkInput other = in;
                    other.storage = !in.storage;
                    ExpectSameWalk(other, what + ", storage flag flipped");
                    ExpectSameRowByRow(other, what + ", storage flag flipped");
                    other = in;
                    other.name = in.name.empty() ? "x.tga" : "";
                    ExpectSameWalk(other, what + ", other name");
                    ExpectSameRowByRow(other, what + ", other name");
                }
        }
    }
}

TEST(Walk, SameAsInterpretingEveryRowOnNoiseFailedReadsAndLaterStarts)
{
    std::mt19937 rng(9);
    const char *names[] = {"", "x.tga", "x.rbf", "x.pwp", "x.img", "x.com", "x.jsw"};
    for (int i = 0; i < 300; ++i) {
        Bytes d(rng() % 6000);
        for (auto &c : d) c = uint8_t(rng() % 4 == 0 ? rng() % 8 : rng());  // plenty of small bytes, as headers have
        WalkInput in{d, names[rng() % std::size(names)]};
        in.maxRead = rng() % 3 == 0 ? 1 + rng() % 3000 : 0;
        in.failReads = rng() % 10 == 0;
        in.storage = rng() % 8 == 0;
        in.startRow = uint16_t(rng() % 3 == 0 ? rng() % 320 : 1);
        if (in.storage && rng() % 2 == 0) {
            // The class identifier of a row that asks for one, or one byte off it.
            const std::vector<Row> &rows = ClassIdRows();
            const Fixture fx = Synthesise(rows[rng() % rows.size()], 0);
            in.classId.assign(fx.classId, fx.classId + 16);
            if (rng() % 3 == 0) in.classId[rng() % 16] ^= 1;
        }
        ExpectSameWalk(in, "noise " + std::to_string(i));
        ExpectSameRowByRow(in, "noise " + std::to_string(i));
    }
}

TEST(Walk, SameAsInterpretingEveryRowWhateverTheFirstByte)
{
    // The walk passes over the rows that reject the file's first byte without interpreting
    // them: every value of it, before bytes that let the rows after it go on to compare,
    // fail or run out, with the buffer at offset 0 and after reads cut short.
    std::mt19937 rng(21);
    const std::vector<Row> rows = ParseRows();
    for (unsigned c = 0; c < 256; ++c) {
        for (int variant = 0; variant < 4; ++variant) {
            Bytes d;
            if (variant == 0) d = Bytes{uint8_t(c)};
            if (variant == 1) d = Bytes(1 + rng() % 3000, uint8_t(c));
            if (variant >= 2) {
                // The second and later bytes of a row that accepts this first byte.
                const Fixture fx = Synthesise(rows[rng() % rows.size()], variant - 2);
                d = fx.data.empty() ? Bytes(64) : fx.data;
                d[0] = uint8_t(c);
            }
            for (uint32_t maxRead : {0u, 1u}) {
                WalkInput in{d, variant == 3 ? "x.tga" : ""};
                in.maxRead = maxRead;
                in.startRow = uint16_t(variant == 2 ? 1 + rng() % rows.size() : 1);
                const std::string what = "first byte " + std::to_string(c) + " variant " + std::to_string(variant);
                ExpectSameWalk(in, what);
            }
        }
    }
}
