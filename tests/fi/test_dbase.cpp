// dBASE tables and Dx files: header fields, the terminator, and the Dx marker scanner.
#include <gtest/gtest.h>

#include <string>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::dbase;

namespace {

struct DbfCase {
    const char *name;
    DbfHeader header;
    FileId expected;
};

const DbfCase kDbfCases[] = {
    {"Version83Memo", DbfHeader{}, 1201},
    {"Version03", with([](DbfHeader &h) { h.version = 0x03; }), 1201},
    {"Version30IsTheLaterKind", with([](DbfHeader &h) { h.version = 0x30; }), 1202},
    {"Version00IsTheLaterKind", with([](DbfHeader &h) { h.version = 0x00; }), 1202},
    {"Month13", with([](DbfHeader &h) { h.month = 13; }), 0},
    {"Month0", with([](DbfHeader &h) { h.month = 0; }), 1201},
    {"Day32", with([](DbfHeader &h) { h.day = 32; }), 0},
    {"Day0", with([](DbfHeader &h) { h.day = 0; }), 1201},
    {"HeaderLength47", with([](DbfHeader &h) { h.headerLen = 47; }), 0},
    {"HeaderLength48", with([](DbfHeader &h) { h.headerLen = 48; }), 1201},
    {"TerminatorAtMinus2Only", with([](DbfHeader &h) { h.termAtMinus2 = 0x0D; h.termAtMinus1 = 0x1A; }), 1201},
    {"TerminatorMissing", with([](DbfHeader &h) { h.termAtMinus1 = 0x0A; }), 0},
    {"TypeC", with([](DbfHeader &h) { h.fieldType = 'C'; }), 1201},
    {"TypeD", with([](DbfHeader &h) { h.fieldType = 'D'; }), 1201},
    {"TypeF", with([](DbfHeader &h) { h.fieldType = 'F'; }), 1201},
    {"TypeL", with([](DbfHeader &h) { h.fieldType = 'L'; }), 1201},
    {"TypeM", with([](DbfHeader &h) { h.fieldType = 'M'; }), 1201},
    {"TypeE", with([](DbfHeader &h) { h.fieldType = 'E'; }), 0},
    {"TypeG", with([](DbfHeader &h) { h.fieldType = 'G'; }), 0},
    {"TypeK", with([](DbfHeader &h) { h.fieldType = 'K'; }), 0},
    {"TypeLowerN", with([](DbfHeader &h) { h.fieldType = 'n'; }), 0},
    {"TypeO", with([](DbfHeader &h) { h.fieldType = 'O'; }), 0},
};

class DBaseHeader : public ::testing::TestWithParam<DbfCase> {};

TEST_P(DBaseHeader, Decides)
{
    EXPECT_EQ(Recognise(FIDBase, Dbf(GetParam().header)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DBaseHeader, ::testing::ValuesIn(kDbfCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every prefix that stops before the terminator fails; the one that holds it succeeds.
TEST(DBase, TruncatedHeadersFail)
{
    DbfHeader h;
    h.records = 0;
    Bytes full = Dbf(h);  // terminator is the last byte, at 64
    ASSERT_EQ(Recognise(FIDBase, full), 1201);
    for (size_t n = 0; n < full.size(); ++n)
        EXPECT_EQ(Recognise(FIDBase, Bytes(full.begin(), full.begin() + n)), 0) << "prefix " << n;
}

// A header length that points far past the data, up to the largest word, only reads end of
// data there; nothing beyond the file is touched and the answer is no match.
TEST(DBase, HeaderLengthBeyondTheData)
{
    for (uint16_t len : {uint16_t(2100), uint16_t(40000), uint16_t(65535)}) {
        Bytes b = Dbf(DbfHeader{});
        b[8] = (unsigned char)(len & 0xFF);
        b[9] = (unsigned char)(len >> 8);
        EXPECT_EQ(Recognise(FIDBase, b), 0) << len;
    }
    // The same length is fine when the file is that long and the terminator is there.
    Bytes b = fill(65535, 0x20);
    b[0] = 0x03, b[2] = 1, b[3] = 1;
    b[8] = 0xFF, b[9] = 0xFF;
    b[43] = 'C';
    b[65534] = 0x0D;
    EXPECT_EQ(Recognise(FIDBase, b), 1201);
}

// --- Dx ---

struct DxCase {
    const char *name;
    size_t at;  // offset of the text
    std::string text;
    bool found;
};

// Window contents for FIDx, whose window is 120..219.
const DxCase kDxCases[] = {
    {"Plain", 130, "|N@|O", true},
    {"SpreadOut", 120, "|Nxxxx@yyyy|O", true},
    {"AtTheWindowEdges", 120, "|N" + std::string(95, 'x') + "@|O", true},
    {"LastByteOutsideWindow", 121, "|N" + std::string(95, 'x') + "@|O", false},
    {"BarBeforeWindow", 119, "|N@|O", false},
    {"DoubleBarBeforeN", 130, "||N@|O", false},
    {"DoubleBarBeforeO", 130, "|N@||O", false},
    {"BarAfterBarFallsBackAndRecovers", 130, "|N@||x|O", true},
    {"NoAt", 130, "|N|O", false},
    {"OBeforeN", 130, "|O@|N", false},
    {"BarNThenLaterBarO", 130, "|x|N@|O", true},
};

class DxWindow : public ::testing::TestWithParam<DxCase> {};

TEST_P(DxWindow, ScansMarkers)
{
    const DxCase &c = GetParam();
    EXPECT_EQ(Recognise(FIDx, DxFile(400, c.at, c.text)), c.found ? 1021 : 0);
    // FIDx31's window starts two bytes earlier: the same bytes moved back by 2.
    EXPECT_EQ(Recognise(FIDx31, DxFile(400, c.at - 2, c.text)), c.found ? 1077 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DxWindow, ::testing::ValuesIn(kDxCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The whole window must be there even when the markers lie before the end of data.
TEST(Dx, ShortFileFailsEvenWithMarkers)
{
    EXPECT_EQ(Recognise(FIDx, DxFile(220, 120, "|N@|O")), 1021);
    EXPECT_EQ(Recognise(FIDx, DxFile(219, 120, "|N@|O")), 0);
    EXPECT_EQ(Recognise(FIDx31, DxFile(218, 118, "|N@|O")), 1077);
    EXPECT_EQ(Recognise(FIDx31, DxFile(217, 118, "|N@|O")), 0);
    EXPECT_EQ(Recognise(FIDx, Bytes{}), 0);
}

// Reads exactly the window: the stream stands right after it when the scan ends.
TEST(Dx, ReadsExactlyTheWindow)
{
    MemFile f(DxFile(400, 140, "|N@|O"));
    Stream s(f);
    EXPECT_EQ(FIDx(s), 1021);
    EXPECT_EQ(VwCharTell(s), 220u);
}

// --- Through the table ---

TEST(DBaseTable, Identify)
{
    EXPECT_EQ(identify(Dbf(DbfHeader{})), 1201);
    EXPECT_EQ(identify(Dbf(with([](DbfHeader &h) { h.version = 0x30; }))), 1202);

    // Dx: "t" 00 at 0 and "@" 00 at 118 route to the window at 120.
    Bytes dx = DxFile(400, 120, "|N@|O");
    dx[0] = 't', dx[1] = 0, dx[118] = '@', dx[119] = 0;
    EXPECT_EQ(identify(dx), 1021);
    // Dx 3.1: its own "|N" at 118 opens its window.
    EXPECT_EQ(identify(DxFile(400, 118, "|N@|O")), 1077);
}

}  // namespace
