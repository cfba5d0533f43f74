// QuickTime movies: the types of the first two top-level atoms, the size that leads from
// one to the other, and files that end or point outside themselves.
#include <gtest/gtest.h>

#include <string>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::quicktime;

namespace {

struct MovieCase {
    const char *name;
    Bytes data;
    FileId expected;
};

const MovieCase kMovieCases[] = {
    {"MdatThenMoov", Atom("mdat", 40) + Atom("moov", 24), 1705},
    {"MoovThenMdat", Atom("moov", 108) + Atom("mdat", 16), 1705},
    {"FreeThenMdat", Atom("free", 8) + Atom("mdat", 8), 1705},
    {"SkipThenMoov", Atom("skip", 12) + Atom("moov", 8), 1705},
    {"PnotThenFree", Atom("pnot", 20) + Atom("free", 8), 1705},
    {"PnotThenPict", Atom("pnot", 20) + Atom("PICT", 8), 0},
    {"FtypFirst", Atom("ftyp", 20) + Atom("moov", 8), 0},
    {"MoovThenUnknown", Atom("moov", 16) + Atom("trak", 8), 0},
    {"TypesAreCaseSensitive", Atom("MOOV", 8) + Atom("mdat", 8), 0},
    // Only the second atom's type is read, not its size.
    {"SecondSizeNotRead", Atom("mdat", 12) + header("moov", 0xFFFFFFFF), 1705},
    // The second type stands 4 bytes into the second atom, after its size.
    {"TypeWhereSecondSizeIs", Atom("mdat", 12) + bytes("moov"), 0},
    {"SecondTypeCutShort", Atom("mdat", 12) + be32(8) + bytes("moo"), 0},
    {"SizeBeyondEnd", header("mdat", 5000) + fill(100) + bytes("moov"), 0},
    {"HugeSize", header("mdat", 0x80000000u) + bytes("moov"), 0},
    // 0xFFFFFFFC + 4 wraps to offset 0, where the size bytes themselves stand.
    {"SizeWrapsToStart", header("moov", 0xFFFFFFFCu) + bytes("moov"), 0},
    // Size 0 leads back to the first atom's own type.
    {"SizeZero", header("moov", 0), 1705},
    {"SizeZeroUnknownType", header("wide", 0), 0},
    {"SizeFourPointsAtNextHeader", header("mdat", 4) + bytes("free"), 1705},
    {"ShorterThanHeader", be32(8) + bytes("moo"), 0},
    {"SizeOnly", be32(8), 0},
    {"ShortSize", bytes({0, 0, 8}), 0},
    {"EmptyFile", Bytes{}, 0},
};

class QuicktimeTest : public ::testing::TestWithParam<MovieCase> {};

TEST_P(QuicktimeTest, Recognises)
{
    const MovieCase &c = GetParam();
    EXPECT_EQ(Recognise(FIQuicktime, c.data), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, QuicktimeTest, ::testing::ValuesIn(kMovieCases),
                         [](const ::testing::TestParamInfo<MovieCase> &i) { return std::string(i.param.name); });

}  // namespace

// The second atom may lie far outside the buffered start of the file, and the handle may
// deliver it in pieces.
TEST(Quicktime, SecondAtomBeyondTheBuffer)
{
    MemFile f(Atom("mdat", 100000) + Atom("moov", 8));
    f.maxRead = 3;
    Stream s(f);
    ASSERT_EQ(VwCharSeek(s, 50, 0), 0);
    EXPECT_EQ(FIQuicktime(s), 1705);
}

TEST(Quicktime, ThroughTheTable)
{
    EXPECT_EQ(identify(Atom("mdat", 64) + Atom("moov", 32) + Atom("free", 16), "clip.mov"), 1705);
    EXPECT_EQ(identify(Atom("moov", 48) + Atom("mdat", 24)), 1705);
}
