// Smart checksums, IWP block tables and WordMARC block chains: the accepted layouts, the
// 16-bit wraps each format's arithmetic goes through, and hostile offsets and counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::smart;

namespace {

// Every case must give the same answer however the host splits its reads.
void RunCases(FileId (*fn)(VwCharStream *), const std::vector<Case> &cases) { ExpectEachCase(fn, cases, 3); }

// ---- Smart -------------------------------------------------------------------------------

TEST(Smart, ChecksumCases)
{
    // start = 0xFFE0 wraps the range's start to offset 0, so the header words, the check word
    // among them, are summed too: 0453 + 0102 + 0 + FFE0 + 8000 + FACB = 8000 (mod 65536).
    Bytes selfSummed = SmartWord(smart(0, 0xFFE0, 0x8000), 10, 0xFACB);

    RunCases(FISmart, {
        {"SingleWordOne", SmartWord(smart(2, 0, 0xFFFF), 32, 0x0001), 1010},
        {"SingleWordOneWrongCheck", SmartWord(smart(2, 0, 0xFFFE), 32, 0x0001), 0},
        {"SumWrapsMod65536", SmartWord(SmartWord(smart(4, 0, 0xFFFF), 32, 0xFFFF), 34, 0x0002), 1010},
        {"RangeAwayFromStart", SmartWord(smart(102, 100, 0x1000), 132, 0xF000), 1010},
        {"EmptyRangeCheckZero", smart(6, 6, 0x0000), 0},
        {"EmptyRangeCheckFFFF", smart(6, 6, 0xFFFF), 0},
        {"SumZeroNeverMatches", SmartWord(SmartWord(smart(4, 0, 0x0000), 32, 0x8000), 34, 0x8000), 0},
        {"RangeEndsAt2048", SmartWord(smart(2016, 2014, 0xFFFF, 2048), 2046, 1), 1010},
        {"RangeEndsAt2050", SmartWord(smart(2018, 2016, 0xFFFF, 2050), 2048, 1), 0},
        {"RangePastEndOfFile", SmartWord(smart(40, 0, 0xFFFF, 40), 32, 1), 0},
        {"OddLength", SmartWord(smart(3, 0, 0xFFFF), 32, 1), 0},
        {"HeaderCutBeforeCheck", Head(smart(2, 0, 0xFFFF), 9), 0},
        {"EmptyFile", Bytes{}, 0},
        {"StartWrapsToFileStart", selfSummed, 1010},
        {"StartWrapsToFileStartWrongCheck", SmartWord(selfSummed, 10, 0xFACA), 0},
    });
}

// start > end: the walk runs on past offset 65535 and wraps round to 32 + end, reading
// the file straight on from 32 + start: words 34 .. 65567 here.
TEST(Smart, RangeThatWrapsPast65535)
{
    Bytes b = SmartWord(smart(0, 2, 0xFFFF, 65568), 40, 0x0001);
    EXPECT_EQ(Recognise(FISmart, b), 1010);
    Bytes lastWord = SmartWord(smart(0, 2, 0xFFFF, 65568), 65566, 0x0001);
    EXPECT_EQ(Recognise(FISmart, lastWord), 1010);
    b.pop_back();  // the last word is cut short
    EXPECT_EQ(Recognise(FISmart, b), 0);
}

// A range of odd byte length never meets its end; the answer is no match, found without
// reading the rest of a large file.
TEST(Smart, OddRangeDoesNotReadTheWholeFile)
{
    for (unsigned start : {1u, 3u, 0xFFFFu}) {
        MemFile f(SmartWord(smart(2, start, 0xFFFF, 1 << 20), 32, 1));
        Stream s(f);
        EXPECT_EQ(FISmart(s), 0) << start;
        EXPECT_LE(f.reads, 2) << start;
    }
}

// ---- IWP ---------------------------------------------------------------------------------

TEST(Iwp, HeaderAndBlockCases)
{
    IwpHeader bad258 = Hdr(1, {1});
    bad258.w258 = 1;
    IwpHeader bad264 = Hdr(1, {1});
    bad264.w264 = 0x100;

    RunCases(FIIwp, {
        {"OneBlock", iwp(Hdr(1, {1})), 1025},
        {"ThreeBlocks", iwp(Hdr(3, {3, 1, 2}), {1, 2, 3}), 1025},
        {"ThreeBlocksOneUnmarked", iwp(Hdr(3, {1, 2, 3}), {1, 3}, 4096), 0},
        {"BlockStartsWithOtherByte", with(iwp(Hdr(1, {1})), 1024, 0x87), 0},
        {"MarkOneByteLate", with(with(iwp(Hdr(1, {1})), 1024, 0), 1025, 0x86), 0},
        {"CountAboveThreeFollowsThree", iwp(Hdr(9, {1, 2, 3, 0}), {1, 2, 3}), 1025},
        {"CountAboveThreeFourthUnmarked", iwp(Hdr(0xFFFF, {1, 2, 3, 4}), {1, 2, 3}, 8192), 1025},
        {"CountReducedByOne", iwp(Hdr(2, {1, 0}, 7, 0)), 1025},
        {"CountReducedByTheOther", iwp(Hdr(2, {1, 0}, 0, 7)), 1025},
        {"CountOneLessTwoWrapsToThree", iwp(Hdr(1, {1, 2, 3}, 1, 1), {1, 2, 3}), 1025},
        {"CountOneLessTwoNeedsThree", iwp(Hdr(1, {1}, 1, 1)), 0},
        {"CountTwoLessTwoFollowsNone", iwp(Hdr(2, {0}, 1, 1), {}), 1025},
        {"CountZero", iwp(Hdr(0, {1})), 0},
        {"Word258NotZero", iwp(bad258), 0},
        {"Word264NotZero", iwp(bad264), 0},
        {"BlockNumberZero", iwp(Hdr(2, {1, 0})), 0},
        {"FirstBytesNotZero", with(iwp(Hdr(1, {1})), 2, 0x01), 0},
        {"BlockPastEndOfFile", iwp(Hdr(1, {100}), {1}), 0},
        {"BlockNumberFFFF", iwp(Hdr(1, {0xFFFF}), {1}), 0},
        {"EndsInTable", Head(iwp(Hdr(3, {1, 2, 3}), {1}), 270), 0},
        {"EndsAtThirdByte", fill(2, 0), 0},
    });
}

// Block numbers reach 64 MiB into the file: the offset must not be formed in 16 bits
// (block 64 would wrap to offset 0, whose first byte is not 0x86 here).
TEST(Iwp, FarBlockIsFollowedAtFullOffset)
{
    EXPECT_EQ(Recognise(FIIwp, iwp(Hdr(1, {64}), {64})), 1025);
    EXPECT_EQ(Recognise(FIIwp, iwp(Hdr(2, {64, 0x101}), {64, 0x101})), 1025);
}

// ---- WordMARC ----------------------------------------------------------------------------

TEST(WordMarc, ChainCases)
{
    // A length of 0xFFFA after 16 bytes puts its trailer at 16 + 0xFFFA - 2 = 8 and the next
    // block at 10: the chain may step backwards, all in 16 bits.
    Bytes backwards = bytes({0x00, 0x10, 1, 1, 1, 1, 1, 1, 0xFF, 0xFA, 0x00, 0x02, 0x00, 0x02,
                             0x00, 0x10, 0xFF, 0xFA});

    RunCases(FIWordMarc, {
        {"FourBlocks", chain({16, 16, 16, 16}), 1018},
        {"FourBlocksOfDifferentLengths", chain({100, 4, 600, 40}), 1018},
        {"ThreeBlocksOnly", chain({16, 16, 16}), 0},
        {"TrailerDiffers", BeWord(chain({16, 16, 16, 16}), 30, 17), 0},
        {"FirstLengthTwoIsItsOwnTrailer", chain({2, 4, 4, 4}), 1018},
        {"AllLengthTwo", chain({2, 2, 2, 2}), 1018},
        {"FirstLengthZero", BeWord(fill(64, 1), 0, 0), 0},
        {"FirstLengthOne", BeWord(fill(64, 1), 0, 1), 0},
        {"TrailerAt2048", chain({2, 2, 2, 2044}), 1018},
        {"TrailerAt2049", chain({2, 2, 2, 2045}), 0},
        {"FourthBlockEndsPast2049Untested", chain({16, 16, 16, 2002}), 1018},
        {"BlockStartAt2049", chain({2049, 16, 16, 16}), 0},
        {"FourthBlockAt2048", chain({2044, 2, 2, 2}), 1018},
        {"ThirdBlockPast2048", chain({2048, 2, 2, 2}), 0},
        {"LengthReachesPast65535", BeWord(fill(16, 1), 0, 0xFFF0), 0},
        {"ChainStepsBackwards", backwards, 1018},
        {"TrailerPastEndOfFile", Head(chain({16, 16, 16, 16}), 63), 0},
        {"EmptyFile", Bytes{}, 0},
    });
}

// ---- All three ---------------------------------------------------------------------------

// Through the whole table: the fixtures are not claimed by earlier rows.
TEST(SmartIwpWordMarc, Identify)
{
    EXPECT_EQ(identify(SmartWord(smart(2, 0, 0xFFFF), 32, 1)), 1010);
    EXPECT_EQ(identify(iwp(Hdr(3, {3, 1, 2}), {1, 2, 3})), 1025);
    EXPECT_EQ(identify(chain({16, 16, 16, 16})), 1018);
}

}  // namespace
