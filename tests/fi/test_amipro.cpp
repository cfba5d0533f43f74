// Ami Pro documents: the "[ver]" / version / "[sty]" header and the last digit of the version.
#include <gtest/gtest.h>

#include "fi_int.h"
#include "family_files.h"
#include "endless.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::amipro;

TEST(AmiPro, Header)
{
    const Case cases[] = {
        {"Version4", header("4"), 1057},
        {"Version3", header("3"), 1056},
        {"Version14", header("14"), 1057},
        {"Version4Point1", header("4.1"), 1056},
        {"Version40", header("40"), 1056},
        {"DigitThenText", header("4 final"), 1057},
        {"NoDigit", header("beta"), 1056},
        {"EmptyVersion", header(""), 1056},
        {"FollowedByBody", header("4") + bytes("[fnt]\r\nTimes\r\n"), 1057},
        {"UpperCaseVer", bytes("[VER]\r\n4\r\n[sty]\r\n"), 0},
        {"UpperCaseSty", bytes("[ver]\r\n4\r\n[STY]\r\n"), 0},
        {"VerWithoutCr", bytes("[ver]\n4\r\n[sty]\r\n"), 0},
        {"VersionEndedByLfRunsOn", bytes("[ver]\r\n4\n[sty]\r\n"), 0},
        {"VersionEndedByLfThenFits", bytes("[ver]\r\n4\n\r\n[sty]\r\n"), 1057},
        {"CrWithoutLf", bytes("[ver]\r\n4\r[sty]\r\n"), 0},
        {"StyCutShort", bytes("[ver]\r\n4\r\n[sty]\r"), 0},
        {"EndsInsideVersion", bytes("[ver]\r\n4.0"), 0},
        {"EndsAfterVer", bytes("[ver]\r\n"), 0},
        {"Empty", {}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Recognise(FIAmiPro, c.data), c.expected) << c.name;
        MemFile f(c.data);
        f.maxRead = 1;
        Stream s(f);
        EXPECT_EQ(FIAmiPro(s), c.expected) << c.name << ", one byte per read";
    }
}

TEST(AmiPro, StartsAtOffsetZeroAndStopsAfterHeader)
{
    const Bytes data = header("4") + bytes("rest");
    MemFile f(data);
    Stream s(f);
    ASSERT_EQ(VwCharSeek(s, 5, 0), 0);
    EXPECT_EQ(FIAmiPro(s), 1057);
    EXPECT_EQ(VwCharTell(s), data.size() - 4);
}

// A version line of up to 64 KiB before its CR; one byte more and the file is no match.
TEST(AmiPro, VersionLineBoundedAt64KiB)
{
    constexpr size_t kCap = 64 * 1024;
    EXPECT_EQ(Recognise(FIAmiPro, header(std::string(kCap, '4'))), 1057);
    EXPECT_EQ(Recognise(FIAmiPro, header(std::string(kCap - 1, ' ') + "3")), 1056);
    EXPECT_EQ(Recognise(FIAmiPro, header(std::string(kCap + 1, '4'))), 0);

    EndlessFile f(bytes("[ver]\r\n"), bytes("4"));
    EXPECT_EQ(RecogniseEndless(FIAmiPro, f), 0);
    EXPECT_FALSE(f.timedOut);
    EXPECT_LE(f.furthest, kCap + 4096);
}

// No row of the table calls this recogniser, so it is reached here the one way the engine
// offers: a test program that calls recogniser number 1057.
TEST(AmiPro, ReachedThroughItsRecogniserNumber)
{
    EXPECT_EQ(FIFindRecogniser(1057), &FIAmiPro);

    const unsigned char program[] = {FITEST_ESC, FITEST_CALL, 0x04, 0x21, FITEST_ESC, FITEST_END};
    const unsigned char ext[3] = {0, 0, 0};
    const unsigned char clsid[16] = {};
    for (const auto &[data, expected] : {std::pair<Bytes, FileId>{header("4"), 1057}, {header("3.1"), 1056},
                                          {bytes("[ver]\r\n3\r\n[xyz]\r\n"), 0}}) {
        MemFile f(data);
        Stream s(f);
        EXPECT_EQ(_FITestOne(program, s, ext, 0, clsid), expected);
    }
}

// Through the table a "[ver]" header is settled by its leading bytes alone, whatever the
// version: the recogniser's 1056 is not reachable that way.
TEST(AmiPro, TableSettlesByLeadingBytes)
{
    EXPECT_EQ(identify(header("3"), "memo.sam"), 1057);
    EXPECT_EQ(identify(header("3"), "memo.pwp"), 1061);
}
