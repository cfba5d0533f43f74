// MultiMate documents (three header layouts) and note files: each header test, the block
// that the header points to, and files cut short.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::multimate;

namespace {

// Every case must give the same answer however the host splits its reads.
void RunCases(FileId (*fn)(VwCharStream *), const std::vector<Case> &cases) { ExpectEachCase(fn, cases, 5); }

TEST(MultiMateText, HeaderCases)
{
    RunCases(FIMultiMateText, {
        {"Unmarked", Doc(), 1006},
        {"MarkedAt420", set(Doc(), {{420, 0x01}}), 1007},
        {"MarkedAt420ByFF", set(Doc(), {{420, 0xFF}}), 1007},
        {"UpperCaseAt467", set(Doc(), {{467, 'M'}}), 1007},
        {"UpperCaseAAt467", set(Doc(), {{467, 'A'}}), 1007},
        {"UpperCaseZAt467", set(Doc(), {{467, 'Z'}}), 1007},
        {"LowerCaseAt467", set(Doc(), {{467, 'm'}}), 0},
        {"BracketAfterZAt467", set(Doc(), {{467, '['}}), 0},
        {"AtSignBeforeAAt467", set(Doc(), {{467, '@'}}), 0},
        {"NineAt440", set(Doc(), {{440, 9}}), 1006},
        {"TenAt440", set(Doc(), {{440, 10}}), 0},
        {"NonZeroAt441", set(Doc(), {{441, 1}}), 0},
        {"NonZeroAt468", set(Doc(), {{468, 1}}), 0},
        {"NonZeroAt471", set(Doc(), {{471, 1}}), 0},
        {"NonZeroAt499", set(Doc(), {{499, 1}}), 0},
        {"NonZeroAt500", set(Doc(), {{500, 1}}), 0},
        {"ZeroAt508", set(Doc(), {{508, 0}}), 0},
        {"FFAt508", set(Doc(), {{508, 0xFF}}), 0},
        {"ThreeAt511", set(Doc(), {{511, 3}}), 0},
        {"BlockZero", set(Doc(), {{512, 0}}), 0},
        {"BlockOne", TextBlock(set(Doc(), {{512, 1}}), 1), 0},
        {"BlockThree", TextBlock(set(Doc(), {{512, 3}}), 3), 1006},
        {"BlockThreeUnmarked", set(Doc(), {{512, 3}}), 0},
        {"MarkBytesOutOfOrder", set(Doc(), {{1026, 0x03}, {1027, 0xFF}}), 0},
        {"MarkCutShort", Head(Doc(), 1028), 0},
        {"MarkJustFits", Head(Doc(), 1029), 1006},
        {"EndsInHeader", fill(441, 0), 0},
        {"EmptyFile", Bytes{}, 0},
    });
}

// Only the byte at 512 numbers the first block in the older layouts: 02 01 is block 2, not
// block 258.
TEST(MultiMateText, OlderLayoutBlockIsOneByte)
{
    Bytes b = set(Doc(), {{513, 1}});
    EXPECT_EQ(Recognise(FIMultiMateText, b), 1006);
    Bytes farOnly = TextBlock(set(b, {{1026, 0}}), 258);
    EXPECT_EQ(Recognise(FIMultiMateText, farOnly), 0);
    // The highest block one byte can name.
    EXPECT_EQ(Recognise(FIMultiMateText, TextBlock(set(Doc(), {{512, 255}}), 255)), 1006);
}

TEST(MultiMateText, NewerLayoutCases)
{
    RunCases(FIMultiMateText, {
        {"Block2", TextBlock(NewerDoc(2, 0), 2), 1039},
        // 511 = 4 settles the layout, whatever the older layouts' bytes hold.
        {"IgnoresMarkAndOlderFields",
         set(TextBlock(NewerDoc(2, 0), 2), {{420, 1}, {467, 'Q'}, {468, 7}, {508, 0}}), 1039},
        {"WordBlockNumber", TextBlock(NewerDoc(1, 1), 257), 1039},
        {"WordBlockNumberLowByteOnlyIsWrong", TextBlock(NewerDoc(1, 1), 1), 0},
        {"Block1", TextBlock(NewerDoc(1, 0), 1), 0},
        {"NegativeBlock", TextBlock(NewerDoc(2, 0x80), 2), 0},
        {"MarkMissing", NewerDoc(2, 0), 0},
        {"EndsAtHighByte", Head(NewerDoc(2, 0), 513), 0},
        {"StillNeedsZeroAt441", set(TextBlock(NewerDoc(2, 0), 2), {{441, 1}}), 0},
        {"StillNeedsZeroAt499", set(TextBlock(NewerDoc(2, 0), 2), {{499, 1}}), 0},
    });
    // The far end of the word: block 0x7FFF lies at 16,776,704.
    EXPECT_EQ(Recognise(FIMultiMateText, TextBlock(NewerDoc(0xFF, 0x7F), 0x7FFF)), 1039);
    EXPECT_EQ(Recognise(FIMultiMateText, NewerDoc(0xFF, 0x7F)), 0);
    // 02 80 is the signed word -32766, not block 32770, even where block 32770 is a text block.
    EXPECT_EQ(Recognise(FIMultiMateText, TextBlock(NewerDoc(0x02, 0x80), 0x8002)), 0);
}

// ---- Note files --------------------------------------------------------------------------

TEST(MultiMateNote, DirectoryCases)
{
    const Entry other{1, 456, 0};
    RunCases(FIMultiMateNote, {
        {"FirstEntry130", note(130, {{99, 456, 0}}, {0}), 1041},
        {"FirstEntry256", note(256, {{99, 456, 5}}, {5}), 1041},
        {"Count256UsesItsOwnDataArea", set(note(256, {{99, 456, 0}}, {}), {{1824, 0xB3}}), 0},
        {"Count131", note(131, {{99, 456, 0}}, {0}), 0},
        {"CountHighByteMatters", set(note(130, {{99, 456, 0}}, {0}), {{1, 1}}), 0},
        {"LaterEntry", note(130, {other, other, other, {99, 456, 9}}, {9}), 1041},
        {"SecondWordNot456", note(130, {{99, 455, 0}}, {0}), 0},
        {"TagHighByteMatters", note(130, {{0x163, 456, 0}}, {0}), 0},
        {"FirstTag99Decides", note(130, {{99, 456, 1}, {99, 456, 0}}, {0}), 0},
        {"FirstTag99BadWordDecides", note(130, {{99, 0, 0}, {99, 456, 0}}, {0}), 0},
        {"NoTag99", note(130, {other}, {0}), 0},
        // An entry just past the directory is data, not an entry.
        {"Tag99PastDirectory", set(note(130, {}, {0}), {{1824, 99}, {1826, 0xC8}, {1827, 0x01}}), 0},
        {"Tag99LastEntry", set(note(130, {}, {0}), {{4 + 14 * 129, 99}, {6 + 14 * 129, 0xC8}, {7 + 14 * 129, 1}}), 1041},
        {"OffsetUsesThirdByte", note(130, {{99, 456, 0x010002}}, {0x010002}), 1041},
        {"OffsetPastEndOfFile", note(130, {{99, 456, 0xFFFFFF}}, {0}), 0},
        {"EndsInDirectory", Head(note(130, {other}, {}), 40), 0},
        {"EndsInOffset", Head(note(130, {{99, 456, 0}}, {}), 14), 0},
        {"EmptyFile", Bytes{}, 0},
    });
}

// Through the whole table.
TEST(MultiMate, Identify)
{
    EXPECT_EQ(identify(Doc()), 1006);
    EXPECT_EQ(identify(set(Doc(), {{420, 1}})), 1007);
    EXPECT_EQ(identify(TextBlock(NewerDoc(2, 0), 2)), 1039);
    EXPECT_EQ(identify(note(130, {{99, 456, 0}}, {0})), 1041);
    EXPECT_EQ(identify(note(256, {{1, 0, 0}, {99, 456, 3}}, {3})), 1041);
}

}  // namespace
