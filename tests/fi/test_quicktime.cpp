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
    {"MdatThenMoov", atom("mdat", 40) + atom("moov", 24), 1705},
    {"MoovThenMdat", atom("moov", 108) + atom("mdat", 16), 1705},
    {"FreeThenMdat", atom("free", 8) + atom("mdat", 8), 1705},
    {"SkipThenMoov", atom("skip", 12) + atom("moov", 8), 1705},
    {"PnotThenFree", atom("pnot", 20) + atom("free", 8), 1705},
    {"PnotThenPict", atom("pnot", 20) + atom("PICT", 8), 0},
    {"FtypFirst", atom("ftyp", 20) + atom("moov", 8), 0},
    {"MoovThenUnknown", atom("moov", 16) + atom("trak", 8), 0},
    {"TypesAreCaseSensitive", atom("MOOV", 8) + atom("mdat", 8), 0},
    // Only the second atom's type is read, not its size.
    {"SecondSizeNotRead", atom("mdat", 12) + header("moov", 0xFFFFFFFF), 1705},
    // The second type stands 4 bytes into the second atom, after its size.
    {"TypeWhereSecondSizeIs", atom("mdat", 12) + bytes("moov"), 0},
    {"SecondTypeCutShort", atom("mdat", 12) + be32(8) + bytes("moo"), 0},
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
    EXPECT_EQ(recognise(FIQuicktime, c.data), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, QuicktimeTest, ::testing::ValuesIn(kMovieCases),
                         [](const ::testing::TestParamInfo<MovieCase> &i) { return std::string(i.param.name); });

}  // namespace

// The second atom may lie far outside the buffered start of the file, and the handle may
// deliver it in pieces.
TEST(Quicktime, SecondAtomBeyondTheBuffer)
{
    MemFile f(atom("mdat", 100000) + atom("moov", 8));
    f.maxRead = 3;
    Stream s(f);
    ASSERT_EQ(VwCharSeek(s, 50, 0), 0);
    EXPECT_EQ(FIQuicktime(s), 1705);
}

TEST(Quicktime, ThroughTheTable)
{
    EXPECT_EQ(identify(atom("mdat", 64) + atom("moov", 32) + atom("free", 16), "clip.mov"), 1705);
    EXPECT_EQ(identify(atom("moov", 48) + atom("mdat", 24)), 1705);
}
