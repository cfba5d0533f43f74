// R:BASE files: the repeated identifier of file 1, the page-aligned slots of file 3 and the
// pointer chain of the data file.
#include <gtest/gtest.h>

#include <string>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::rbase;

namespace {

TEST(RBaseFile1, IdentifierRepeated)
{
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(1009, true, false)), 1212);
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(1009, false, true)), 1212);
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(1009, false, false)), 0);
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(3000, true, true)), 1212);
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(65535, false, true)), 1212);  // P = 65550, past 16 bits
}

TEST(RBaseFile1, CopyMustStartAt1024OrLater)
{
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(1008, true, true)), 0);
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(1009, true, true)), 1212);
}

TEST(RBaseFile1, SignatureAndDifferences)
{
    Bytes b = File1(1009, true, false);
    b[1] = 0xFE;
    EXPECT_EQ(Recognise(FIRBaseFile1, b), 0);

    // One differing byte in each copy: the last of the eight at P, the first at P + 42.
    b = File1(1009, true, true);
    b[1024 + 7] ^= 1;
    EXPECT_EQ(Recognise(FIRBaseFile1, b), 1212);
    b[1024 + 42] ^= 1;
    EXPECT_EQ(Recognise(FIRBaseFile1, b), 0);
}

// End of data never stands in for a copy: a file too short to hold one is no match, however
// little of its identifier it has.
TEST(RBaseFile1, MissingCopyIsNoMatch)
{
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(1009, false, false, 16)), 0);  // no identifier either
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(1009, false, false, 38)), 0);  // half an identifier
    EXPECT_EQ(Recognise(FIRBaseFile1, File1(1009, false, false, 42)), 0);
    // The copy at P cut short by the end of data, and no room for the one at P + 42.
    Bytes b = File1(1009, true, false);
    b.resize(1024 + 5);
    EXPECT_EQ(Recognise(FIRBaseFile1, b), 0);
    b = File1(1009, true, false);
    b.resize(1024 + 8);
    EXPECT_EQ(Recognise(FIRBaseFile1, b), 1212);
}

// --- File 3 ---

struct File3Case {
    const char *name;
    size_t size;
    long markAt;
    FileId expected;
};

const File3Case kFile3Cases[] = {
    {"FirstSlot", 1536, 0, 1213},
    {"LastSlot", 1536, 492, 1213},
    {"PastLastSlot", 1536, 504, 0},
    {"BetweenSlots", 1536, 493, 0},
    {"OnePage", 512, 240, 1213},
    {"NoMark", 1536, -1, 0},
    {"NotWholePages", 1537, 0, 0},
    {"ShortOfAPage", 511, 0, 0},
    {"Empty", 0, -1, 0},
};

class RBaseFile3 : public ::testing::TestWithParam<File3Case> {};

TEST_P(RBaseFile3, Decides)
{
    const File3Case &c = GetParam();
    EXPECT_EQ(Recognise(FIRBaseFile3, File3(c.size, c.markAt)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RBaseFile3, ::testing::ValuesIn(kFile3Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RBaseFile3Mark, AllFourBytesCount)
{
    for (int i = 0; i < 4; ++i) {
        Bytes b = File3(1024, 24);
        b[24 + i] = 0xFE;
        EXPECT_EQ(Recognise(FIRBaseFile3, b), 0) << "byte " << i;
    }
}

// A handle that cannot seek from the end, wrapped round a MemFile.
struct NoEndSeek {
    const IOHandleProcs *procs;
    IOHandle inner;

    static IOHandle in(IOHandle h) { return reinterpret_cast<NoEndSeek *>(h)->inner; }
    static IOERR close(IOHandle h) { return in(h)->procs->close(in(h)); }
    static IOERR read(IOHandle h, void *d, uint32_t n, uint32_t *c) { return in(h)->procs->read(in(h), d, n, c); }
    static IOERR write(IOHandle h, const void *d, uint32_t n, uint32_t *c) { return in(h)->procs->write(in(h), d, n, c); }
    static IOERR seek(IOHandle h, uint16_t origin, int32_t off)
    {
        return origin == 2 ? IOERR_SEEK : in(h)->procs->seek(in(h), origin, off);
    }
    static IOERR tell(IOHandle h, uint32_t *p) { return in(h)->procs->tell(in(h), p); }
    static IOERR getinfo(IOHandle h, uint32_t sel, void *out) { return in(h)->procs->getinfo(in(h), sel, out); }
    static IOERR open(IOHandle *out, uint32_t, const void *, uint32_t) { *out = nullptr; return IOERR_NOTSUPPORTED; }
    static constexpr IOHandleProcs kProcs = {close, read, write, seek, tell, getinfo, open};
};

// Without a seek from the end the page check is skipped and the slots alone decide.
TEST(RBaseFile3Mark, EndUnreachableSkipsPageCheck)
{
    MemFile f(File3(1537, 36));
    NoEndSeek h{&NoEndSeek::kProcs, f.handle()};
    VwCharStream *s = VwBlockToChar(reinterpret_cast<IOHandle>(&h));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FIRBaseFile3(s), 1213);
    VwCharToBlock(s);

    MemFile g(File3(1537, -1));
    NoEndSeek h2{&NoEndSeek::kProcs, g.handle()};
    s = VwBlockToChar(reinterpret_cast<IOHandle>(&h2));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FIRBaseFile3(s), 0);
    VwCharToBlock(s);
}

// --- Data file ---

TEST(RBaseData, BackPointerCloses)
{
    EXPECT_EQ(Recognise(FIRBase, chain(40, 100, 41)), 1210);
    EXPECT_EQ(Recognise(FIRBase, chain(40, 100, 42)), 0);
    EXPECT_EQ(Recognise(FIRBase, chain(40, 100, 40)), 0);
}

// A chain of q = 1 leads to offset 0, whose pointer is the first one again; its back pointer
// of 1 names offset 0, which does not count.
TEST(RBaseData, BackPointerToOffsetZeroFails)
{
    Bytes b = fill(64, 0);
    PutDword(b, 0, 1);  // q = 1: x = 0, and r read at 0 is 1 as well
    PutDword(b, 4, 1);  // back pointer at r + 3 = 4
    EXPECT_EQ(Recognise(FIRBase, b), 0);
}

// A zero first pointer: the length word at 8, taken by magnitude, tells how far past 10 the
// pointer that counts lies.
TEST(RBaseData, ZeroFirstPointerSkipsTheItem)
{
    for (uint16_t word : {uint16_t(0x0002), uint16_t(0xFFFE)}) {
        Bytes b = fill(256, 0x55);
        PutDword(b, 0, 0);
        PutWord(b, 8, word);
        PutDword(b, 12, 61);   // x = 60
        PutDword(b, 60, 121);  // item at 120
        PutDword(b, 124, 61);
        EXPECT_EQ(Recognise(FIRBase, b), 1210) << word;
    }
}

// A zero pointer at x: the chain moves on past the item there, and the back pointer must name
// the new place.
TEST(RBaseData, ZeroSecondPointerMovesX)
{
    Bytes b = fill(256, 0x55);
    PutDword(b, 0, 41);   // x = 40
    PutDword(b, 40, 0);
    PutWord(b, 48, 5);    // x becomes 40 + 10 + 5 = 55
    PutDword(b, 55, 151); // item at 150
    PutDword(b, 154, 56);
    EXPECT_EQ(Recognise(FIRBase, b), 1210);
    PutDword(b, 154, 41);  // back to the old x: no longer the place the chain came from
    EXPECT_EQ(Recognise(FIRBase, b), 0);
}

// A length word of 0x8000 is taken as 32768: the pointer that counts lies at 10 + 32768.
TEST(RBaseData, LengthWord8000)
{
    Bytes b = fill(32800, 0x55);
    PutDword(b, 0, 0);
    PutWord(b, 8, 0x8000);
    PutDword(b, 32778, 101);  // x = 100
    PutDword(b, 100, 201);
    PutDword(b, 204, 101);
    EXPECT_EQ(Recognise(FIRBase, b), 1210);
}

// Pointers out of the file, or made of bytes past its end, end in no match without reading
// anything but the file.
TEST(RBaseData, HostilePointers)
{
    const uint32_t firsts[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x00010000u, 5000u};
    for (uint32_t q : firsts) {
        Bytes b = fill(64, 0);
        PutDword(b, 0, q);
        EXPECT_EQ(Recognise(FIRBase, b), 0) << std::hex << q;
    }
    EXPECT_EQ(Recognise(FIRBase, Bytes{}), 0);
    EXPECT_EQ(Recognise(FIRBase, bytes({0, 0})), 0);
    EXPECT_EQ(Recognise(FIRBase, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xFF})), 0);
    // A chain whose item pointer runs off the end of the file.
    Bytes b = chain(40, 100, 41, 128);
    b.resize(102);
    EXPECT_EQ(Recognise(FIRBase, b), 0);
}

// --- Through the table ---

TEST(RBaseTable, Identify)
{
    EXPECT_EQ(identify(File1(1009, false, true)), 1212);
    EXPECT_EQ(identify(chain(40, 100, 41), "DATA.RBF"), 1210);
    EXPECT_EQ(identify(chain(40, 100, 41), "data.rbf"), 1210);
    // Empty pages: a filler of 0x11 would read as packed bitmap data to an earlier row.
    EXPECT_EQ(identify(File3(1536, 492, 0), "db3.rbf"), 1213);
}

// Without the extension neither the data file nor file 3 is tried.
TEST(RBaseTable, NeedsTheExtension)
{
    EXPECT_NE(identify(chain(40, 100, 41), "DATA.RBX"), 1210);
    EXPECT_NE(identify(File3(1536, 492, 0), "db3.dat"), 1213);
}

}  // namespace
