// PostScript text, MacBinary-wrapped PostScript and the binary EPS container with previews.
#include <gtest/gtest.h>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::postscript;

namespace {

const FileId kPostScript = 1580;
const FileId kEpsTiff = 1504;

struct PsCase {
    const char *name;
    Bytes data;
    FileId postScript;  // expected from FIPostScript
};

class PostScriptTest : public ::testing::TestWithParam<PsCase> {};

TEST_P(PostScriptTest, Identifies)
{
    EXPECT_EQ(Recognise(FIPostScript, GetParam().data), GetParam().postScript);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostScriptTest,
    ::testing::Values(
        PsCase{"Adobe3", bytes("%!PS-Adobe-3.0\n%%Title: x\n"), kPostScript},
        PsCase{"Bare", bytes("%!"), kPostScript},
        PsCase{"ControlD", bytes("\x04%!PS\n"), kPostScript},
        PsCase{"CrLf", bytes("\r\n%!PS\n"), kPostScript},
        PsCase{"FourLeadingBytes", bytes("\x04\r\n\n%!PS\n"), kPostScript},
        PsCase{"FiveLeadingBytes", bytes("\x04\r\n\n\n%!PS\n"), 0},
        PsCase{"PercentNotBang", bytes("%%!PS\n"), 0},
        PsCase{"PercentThenLaterBang", bytes("%x%!PS\n"), 0},
        PsCase{"PercentAtEnd", bytes("\r\n%"), 0},
        PsCase{"Empty", Bytes{}, 0},
        PsCase{"PlainText", bytes("Hello, world\n"), 0},
        PsCase{"MacBinary", macBinary(bytes("%!PS-Adobe-2.0\n")), kPostScript},
        PsCase{"MacBinaryLeadingBytes", macBinary(bytes("\r\n%!PS\n")), kPostScript},
        PsCase{"MacBinaryTooShort", fill(128, 0) + bytes("%"), 0},
        PsCase{"MacBinaryHeaderOnly", fill(100, 0), 0},
        // Behind a leading 0 only the data fork is looked at, not the start of the file.
        PsCase{"ZeroThenPercent", bytes({0x00}) + bytes("%!PS\n"), 0},
        PsCase{"BinaryEps", EpsHeader(0), kPostScript},
        PsCase{"BinaryEpsWithTiff", EpsHeader(40, 100), kPostScript},
        PsCase{"BinaryEpsMagicOnly", bytes({0xC5, 0xD0, 0xD3, 0xC6}), kPostScript},
        PsCase{"BinaryEpsBadLastByte", bytes({0xC5, 0xD0, 0xD3, 0x00}) + fill(28, 0), 0},
        PsCase{"BinaryEpsAfterLeadingBytes", bytes("\r\n") + bytes({0xC5, 0xD0, 0xD3, 0xC6}), kPostScript},
        // C5 ends the search for the mark even when "%!" follows.
        PsCase{"C5EndsTheSearch", bytes({'a', 0xC5, '%', '!'}), 0}),
    [](const ::testing::TestParamInfo<PsCase> &info) { return std::string(info.param.name); });

TEST(EpsTiff, PreviewOffset)
{
    EXPECT_EQ(Recognise(FIEpsTiff, EpsHeader(0)), 0);
    for (int i = 0; i < 4; ++i) {
        Bytes data = EpsHeader(0);
        data[20 + i] = 0x10;
        EXPECT_EQ(Recognise(FIEpsTiff, data), kEpsTiff) << "non-zero byte at " << 20 + i;
    }
    EXPECT_EQ(Recognise(FIEpsTiff, EpsHeader(0x1234, 500)), kEpsTiff);
    // The length field and the other offsets are not the preview offset.
    Bytes data = EpsHeader(0, 500);
    data[12] = 0x40;
    EXPECT_EQ(Recognise(FIEpsTiff, data), 0);
}

TEST(EpsTiff, NotTheContainer)
{
    EXPECT_EQ(Recognise(FIEpsTiff, bytes("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n")), 0);
    EXPECT_EQ(Recognise(FIEpsTiff, bytes({0xC5, 0xD0, 0xD3, 0xC7}) + fill(20, 1)), 0);
    EXPECT_EQ(Recognise(FIEpsTiff, Bytes{}), 0);
}

// A header that ends before the TIFF offset is complete: each missing byte reads as end of
// data and counts as 0xFF, so the cut-off offset is taken as non-zero.
TEST(EpsTiff, TruncatedHeaderCountsMissingBytesAsFF)
{
    Bytes magic = bytes({0xC5, 0xD0, 0xD3, 0xC6});
    EXPECT_EQ(Recognise(FIEpsTiff, magic), kEpsTiff);
    EXPECT_EQ(Recognise(FIEpsTiff, magic + fill(16, 0x55) + bytes({0x00, 0x00, 0x00})), kEpsTiff);
    EXPECT_EQ(Recognise(FIEpsTiff, magic + fill(16, 0x55) + bytes({0x00, 0x00, 0x00, 0x00})), 0);
    EXPECT_EQ(Recognise(FIEpsTiff, magic + fill(16, 0) + bytes({0x00, 0x02})), kEpsTiff);
}

// No table row calls 1504; the call instruction still reaches it by its number.
TEST(EpsTiff, ReachableThroughItsNumber)
{
    EXPECT_EQ(FIFindRecogniser(1504), &FIEpsTiff);
    const unsigned char program[] = {FITEST_ESC, FITEST_CALL, 0x05, 0xE0, FITEST_ESC, FITEST_END};
    const unsigned char ext[3] = {'E', 'P', 'S'};
    const unsigned char clsid[16] = {};
    for (auto [tiff, expected] : {std::pair<uint32_t, FileId>{0, 0}, {64, kEpsTiff}}) {
        MemFile f(EpsHeader(tiff, 10));
        Stream s(f);
        EXPECT_EQ(_FITestOne(program, s, ext, 0, clsid), expected);
    }
}

TEST(PostScriptEndToEnd, TableWalkReachesTheRecogniser)
{
    EXPECT_EQ(identify(bytes("%!PS-Adobe-3.0\n%%Creator: hand\n%%Pages: 1\nshowpage\n"), "page.ps"),
              kPostScript);
    EXPECT_EQ(identify(bytes("\x04%!PS-Adobe-2.0\n/Times-Roman findfont\n")), kPostScript);
    // The binary container is identified as PostScript through the table, preview or not.
    EXPECT_EQ(identify(EpsHeader(60, 1000) + fill(64, 0x41), "fig.eps"), kPostScript);
    EXPECT_EQ(identify(macBinary(bytes("%!PS-Adobe-3.0\n"))), kPostScript);
}

}  // namespace
