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
void RunCases(FileId (*fn)(VwCharStream *), const std::vector<Case> &cases) { expectEachCase(fn, cases, 5); }

TEST(MultiMateText, HeaderCases)
{
    RunCases(FIMultiMateText, {
        {"Unmarked", doc(), 1006},
        {"MarkedAt420", set(doc(), {{420, 0x01}}), 1007},
        {"MarkedAt420ByFF", set(doc(), {{420, 0xFF}}), 1007},
        {"UpperCaseAt467", set(doc(), {{467, 'M'}}), 1007},
        {"UpperCaseAAt467", set(doc(), {{467, 'A'}}), 1007},
        {"UpperCaseZAt467", set(doc(), {{467, 'Z'}}), 1007},
        {"LowerCaseAt467", set(doc(), {{467, 'm'}}), 0},
        {"BracketAfterZAt467", set(doc(), {{467, '['}}), 0},
        {"AtSignBeforeAAt467", set(doc(), {{467, '@'}}), 0},
        {"NineAt440", set(doc(), {{440, 9}}), 1006},
        {"TenAt440", set(doc(), {{440, 10}}), 0},
        {"NonZeroAt441", set(doc(), {{441, 1}}), 0},
        {"NonZeroAt468", set(doc(), {{468, 1}}), 0},
        {"NonZeroAt471", set(doc(), {{471, 1}}), 0},
        {"NonZeroAt499", set(doc(), {{499, 1}}), 0},
        {"NonZeroAt500", set(doc(), {{500, 1}}), 0},
        {"ZeroAt508", set(doc(), {{508, 0}}), 0},
        {"FFAt508", set(doc(), {{508, 0xFF}}), 0},
        {"ThreeAt511", set(doc(), {{511, 3}}), 0},
        {"BlockZero", set(doc(), {{512, 0}}), 0},
        {"BlockOne", textBlock(set(doc(), {{512, 1}}), 1), 0},
        {"BlockThree", textBlock(set(doc(), {{512, 3}}), 3), 1006},
        {"BlockThreeUnmarked", set(doc(), {{512, 3}}), 0},
        {"MarkBytesOutOfOrder", set(doc(), {{1026, 0x03}, {1027, 0xFF}}), 0},
        {"MarkCutShort", head(doc(), 1028), 0},
        {"MarkJustFits", head(doc(), 1029), 1006},
        {"EndsInHeader", fill(441, 0), 0},
        {"EmptyFile", Bytes{}, 0},
    });
}

// Only the byte at 512 numbers the first block in the older layouts: 02 01 is block 2, not
// block 258.
TEST(MultiMateText, OlderLayoutBlockIsOneByte)
{
    Bytes b = set(doc(), {{513, 1}});
    EXPECT_EQ(recognise(FIMultiMateText, b), 1006);
    Bytes farOnly = textBlock(set(b, {{1026, 0}}), 258);
    EXPECT_EQ(recognise(FIMultiMateText, farOnly), 0);
    // The highest block one byte can name.
    EXPECT_EQ(recognise(FIMultiMateText, textBlock(set(doc(), {{512, 255}}), 255)), 1006);
}

TEST(MultiMateText, NewerLayoutCases)
{
    RunCases(FIMultiMateText, {
        {"Block2", textBlock(newerDoc(2, 0), 2), 1039},
        // 511 = 4 settles the layout, whatever the older layouts' bytes hold.
        {"IgnoresMarkAndOlderFields",
         set(textBlock(newerDoc(2, 0), 2), {{420, 1}, {467, 'Q'}, {468, 7}, {508, 0}}), 1039},
        {"WordBlockNumber", textBlock(newerDoc(1, 1), 257), 1039},
        {"WordBlockNumberLowByteOnlyIsWrong", textBlock(newerDoc(1, 1), 1), 0},
        {"Block1", textBlock(newerDoc(1, 0), 1), 0},
        {"NegativeBlock", textBlock(newerDoc(2, 0x80), 2), 0},
        {"MarkMissing", newerDoc(2, 0), 0},
        {"EndsAtHighByte", head(newerDoc(2, 0), 513), 0},
        {"StillNeedsZeroAt441", set(textBlock(newerDoc(2, 0), 2), {{441, 1}}), 0},
        {"StillNeedsZeroAt499", set(textBlock(newerDoc(2, 0), 2), {{499, 1}}), 0},
    });
    // The far end of the word: block 0x7FFF lies at 16,776,704.
    EXPECT_EQ(recognise(FIMultiMateText, textBlock(newerDoc(0xFF, 0x7F), 0x7FFF)), 1039);
    EXPECT_EQ(recognise(FIMultiMateText, newerDoc(0xFF, 0x7F)), 0);
    // 02 80 is the signed word -32766, not block 32770, even where block 32770 is a text block.
    EXPECT_EQ(recognise(FIMultiMateText, textBlock(newerDoc(0x02, 0x80), 0x8002)), 0);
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
        {"EndsInDirectory", head(note(130, {other}, {}), 40), 0},
        {"EndsInOffset", head(note(130, {{99, 456, 0}}, {}), 14), 0},
        {"EmptyFile", Bytes{}, 0},
    });
}

// Through the whole table.
TEST(MultiMate, Identify)
{
    EXPECT_EQ(identify(doc()), 1006);
    EXPECT_EQ(identify(set(doc(), {{420, 1}})), 1007);
    EXPECT_EQ(identify(textBlock(newerDoc(2, 0), 2)), 1039);
    EXPECT_EQ(identify(note(130, {{99, 456, 0}}, {0})), 1041);
    EXPECT_EQ(identify(note(256, {{1, 0, 0}, {99, 456, 3}}, {3})), 1041);
}

}  // namespace
