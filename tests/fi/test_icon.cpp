// Icons and cursors, MacPaint and IBM PIF: directory headers followed to the image, PackBits
// lines that must fill a scan line exactly, and PIF record groups within the first 2000 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::icon;

// Each case names its input, builds the bytes and gives the id expected back, with 0 for a file
// the recogniser must turn down. The MacPaint and PIF fixtures below work the same way, so a new
// case needs only a row in the value list.
class IconTest : public ::testing::TestWithParam<Case> {};

TEST_P(IconTest, Recognises)
{
    // Calls the one recogniser directly instead of going through identify, so another table row
    // cannot supply or hide the answer.
    EXPECT_EQ(Recognise(FIWindowsIconOrCursor, GetParam().data), GetParam().expected);
}

// The image offset is a file position: 22 is the 6-byte header plus one 16-byte directory entry.
// The damaged rows change one thing each. Setting byte 3 makes the little-endian type 0x0101, so
// both type bytes must be checked. The 19-byte directory holds only the first byte of its offset
// field. With offset 0 the image would start on the directory's own zero bytes, not on 28 hex.
INSTANTIATE_TEST_SUITE_P(
    Icons, IconTest,
    ::testing::Values(
        Case{"icon", IconFile(1, 22, kBitmapHeader), 1515},
        Case{"cursor", IconFile(2, 22, kBitmapHeader), 1516},
        Case{"image far beyond the first buffer", IconFile(1, 5000, fill(5000 - 22) + kBitmapHeader), 1515},
        Case{"png image", IconFile(1, 22, bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})), 0},
        Case{"type 3", IconFile(3, 22, kBitmapHeader), 0},
        Case{"type 0", IconFile(0, 22, kBitmapHeader), 0},
        Case{"reserved byte 0 set", with(IconFile(1, 22, kBitmapHeader), 0, 1), 0},
        Case{"reserved byte 1 set", with(IconFile(1, 22, kBitmapHeader), 1, 1), 0},
        Case{"type high byte set", with(IconFile(1, 22, kBitmapHeader), 3, 1), 0},
        Case{"header cut short: 28 00 at the end", IconFile(1, 22, bytes({40, 0})), 0},
        Case{"header cut short: 28 alone", IconFile(1, 22, bytes({40})), 0},
        Case{"image offset 0xFFFFFFFF", IconFile(1, 0xFFFFFFFFu, kBitmapHeader), 0},
        Case{"image offset 0x80000000", IconFile(1, 0x80000000u, kBitmapHeader), 0},
        Case{"image offset past the end", IconFile(1, 100000, kBitmapHeader), 0},
        Case{"image offset 0 (the directory itself)", IconFile(1, 0, kBitmapHeader), 0},
        Case{"directory cut short before the offset", bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 22}), 0},
        Case{"four bytes only", bytes({0, 0, 1, 0}), 0},
        Case{"empty", Bytes{}, 0}),
    [](const auto &info) {
        // gtest accepts only letters, digits and underscores in parameter names, so the readable
        // case names are converted here. Two names that differ only in punctuation would become
        // equal, and gtest rejects duplicates.
        std::string n = info.param.name;
        // The cast matters because isalnum is undefined for a negative char.
        for (char &c : n) if (!isalnum((unsigned char)c)) c = '_';
        return n;
    });

class MacPaintTest : public ::testing::TestWithParam<Case> {};

TEST_P(MacPaintTest, Recognises)
{
    EXPECT_EQ(Recognise(FIMacPaint, GetParam().data), GetParam().expected);
}

// A code byte n up to 127 copies n + 1 literal bytes, and one above 128 repeats the next byte 257
// - n times: 71 gives 72 literals, 0xB9 gives 72 repeats, 0xB8 gives 73. The filler codes in the
// run-count rows bring the line to exactly 72, as in 7 + 65 with 0xC0 or 8 + 64 with 0xC1, so only
// the count can reject it. A 00 00 run adds two and a one-byte run of another value adds one: 14 +
// 2 reaches sixteen and fails, 13 + 2 passes. The last row shows that non-zero runs alone do not
// end the scan.
INSTANTIATE_TEST_SUITE_P(
    MacPaint, MacPaintTest,
    ::testing::Values(
        Case{"eleven blank lines", macPaint(times(11, kBlankLine)), 1518},
        Case{"ten lines are not enough", macPaint(times(10, kBlankLine)), 0},
        Case{"one 72-byte literal run per line", macPaint(times(11, bytes({71}) + fill(72, 0x55))), 1518},
        Case{"mixed runs: 36 repeated and 36 literal",
             macPaint(times(11, bytes({0xDD, 0xAA, 35}) + fill(36, 0x0F))), 1518},
        Case{"first line expands to 73", macPaint(bytes({0xB8, 0x00, 0x00, 0x00}) + times(10, kBlankLine)), 0},
        Case{"literal code 72 is 73 bytes", macPaint(bytes({72}) + fill(73, 1) + times(10, kBlankLine)), 0},
        Case{"literal code 73 is longer than a line", macPaint(bytes({73}) + fill(74, 1) + times(10, kBlankLine)), 0},
        Case{"cut short before a repeated byte", macPaint(times(10, kBlankLine) + bytes({0xB9})), 0},
        Case{"cut short inside a literal run", macPaint(times(10, kBlankLine) + bytes({71}) + fill(40, 1)), 0},
        Case{"header only", fill(512), 0},
        Case{"shorter than the header", fill(300), 0},
        Case{"seven 00 00 runs pass", macPaint(times(7, bytes({0, 0})) + bytes({0xC0, 0}) + times(10, kBlankLine)), 1518},
        Case{"the eighth 00 00 run ends it",
             macPaint(times(8, bytes({0, 0})) + bytes({0xC1, 0}) + times(10, kBlankLine)), 0},
        // 4 pairs close line 0, 4 more open line 1: the count runs on across the line end.
        Case{"00 00 runs counted across lines",
             macPaint(bytes({0xBD, 0}) + times(4, bytes({0, 0})) + times(4, bytes({0, 0})) + bytes({0xBD, 0}) +
                      times(9, kBlankLine)), 0},
        Case{"a repeat run resets the count",
             macPaint(times(4, bytes({0, 0})) + bytes({0xFF, 0}) + times(4, bytes({0, 0})) + bytes({0xC3, 0}) +
                      times(10, kBlankLine)), 1518},
        Case{"a two-byte literal run resets the count",
             macPaint(times(4, bytes({0, 0})) + bytes({1, 0, 0}) + times(4, bytes({0, 0})) + bytes({0xC3, 0}) +
                      times(10, kBlankLine)), 1518},
        // Non-zero one-byte runs count once each; the fifteenth run, a zero, makes sixteen.
        Case{"one-byte runs of other bytes count once",
             macPaint(times(14, bytes({0, 7})) + bytes({0, 0}) + bytes({0xC8, 0}) + times(10, kBlankLine)), 0},
        Case{"thirteen one-byte runs then a zero stay below sixteen",
             macPaint(times(13, bytes({0, 7})) + bytes({0, 0}) + bytes({0xC7, 0}) + times(10, kBlankLine)), 1518},
        // One run of a non-zero byte makes the count odd: 1, 3, ... 15, then 17 has passed 16.
        Case{"an odd count passing sixteen ends it",
             macPaint(bytes({0, 7}) + times(8, bytes({0, 0})) + bytes({0xC2, 0}) + times(10, kBlankLine)), 0},
        Case{"an odd count of fifteen passes",
             macPaint(bytes({0, 7}) + times(7, bytes({0, 0})) + bytes({0xC1, 0}) + times(10, kBlankLine)), 1518},
        Case{"a line of one-byte runs of other bytes",
             macPaint(times(72, bytes({0, 7})) + times(10, kBlankLine)), 1518}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &c : n) if (!isalnum((unsigned char)c)) c = '_';
        return n;
    });

class PifTest : public ::testing::TestWithParam<Case> {};

TEST_P(PifTest, Recognises)
{
    EXPECT_EQ(Recognise(FIIBMPIF, GetParam().data), GetParam().expected);
}

// Records read as 02, a length byte, a group and a type, where the length counts what follows it,
// so 02 02 02 7E is four bytes in all. A group opens with type 7E and closes with 7F. Running out
// of data has two outcomes: a record whose length carries it past the end is accepted without a
// closing record or tail, while a record with fewer than four bytes left, or a group ending
// exactly at the end, gives 0.
INSTANTIATE_TEST_SUITE_P(
    Pif, PifTest,
    ::testing::Values(
        Case{"only the records 02 02 02 7E", bytes({2, 2, 2, 0x7E}), 1570},
        Case{"leading record, groups 1 and 4, tail", rec(0, 0x01, 6) + kGroup1 + kGroup4 + kTail, 1570},
        Case{"group 1 then tail", kGroup1 + kTail, 1570},
        Case{"group 4 then tail", kGroup4 + kTail, 1570},
        // The opening record is counted as four bytes: its length byte of 9 is not followed.
        Case{"group 1 opening length ignored", bytes({2, 9, 1, 0x7E}) + rec(1, 0x7F) + kTail, 1570},
        Case{"group 1 runs past 2000 bytes", rec(1, 0x7E) + times(9, rec(1, 0x10, 253)), 1570},
        Case{"group 4 record runs past the data", rec(4, 0x7E) + bytes({2, 200, 4, 0x30}) + fill(20), 1570},
        Case{"group 1 record of another group", rec(1, 0x7E) + rec(1, 0x10) + rec(2, 0x10) + rec(1, 0x7F) + kTail, 0},
        Case{"group 1 record not starting with 02", rec(1, 0x7E) + bytes({3, 2, 1, 0x10}) + rec(1, 0x7F) + kTail, 0},
        Case{"group 4 without its closing record", rec(4, 0x7E) + rec(4, 0x30) + rec(4, 0x31) + kTail, 0},
        Case{"group 4 second record of group 1", rec(4, 0x7E) + rec(1, 0x30) + rec(4, 0x7F) + kTail, 0},
        Case{"no tail", kGroup1 + kGroup4 + bytes({2, 2, 2, 0x7D, 0, 0}), 0},
        Case{"leading record longer than the data", bytes({2, 40, 0, 0}) + fill(10), 0},
        Case{"two bytes", bytes({2, 2}), 0},
        Case{"empty", Bytes{}, 0},
        // A record starting within three bytes of the end of the data matches nothing.
        Case{"tail cut to three bytes", kGroup1 + bytes({2, 2, 2}), 0},
        Case{"group 1 ends exactly at the end of the data", kGroup1, 0},
        Case{"group 1 record within three bytes of the end", rec(1, 0x7E) + rec(1, 0x10) + bytes({2, 2, 1}), 0},
        Case{"group 4 closing record cut short", rec(4, 0x7E) + rec(4, 0x30) + bytes({2, 2, 4}), 0}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &c : n) if (!isalnum((unsigned char)c)) c = '_';
        return n;
    });

TEST(Pif, ReadsOnlyTheFirst2000Bytes)
{
    // Group 1 closes exactly at byte 2000; the tail record after it is out of reach.
    Bytes data = rec(1, 0x7E) + times(7, rec(1, 0x10, 253)) + rec(1, 0x10, 189) + rec(1, 0x7F);
    // A record's third argument counts bytes beyond its first four, so the sum is 4 + 7 * 257 +
    // 193 + 4 = 2000. The exact size matters: a longer group would run past the limit, which is
    // accepted even without a tail.
    ASSERT_EQ(data.size(), 2000u);
    // The tail would make this a PIF if it were seen, as in the case of group 1 followed by its
    // tail, so 0 shows that reading stopped at byte 2000.
    EXPECT_EQ(Recognise(FIIBMPIF, data + kTail), 0);
}

namespace {
// A 2000-byte file of zeros with the given bytes at off.
Bytes at(size_t off, const Bytes &b) { return fill(off) + b + fill(2000 - off - b.size()); }
}  // namespace

// What an earlier, longer file left in gFaxBuf past the bytes read must not decide.
TEST(Pif, ShortFileAnswerDoesNotDependOnAnEarlierFile)
{
    struct Primed {
        const char *name;
        Bytes primer;  // fills gFaxBuf with bytes that would complete the short file
        Bytes file;
    };
    // In the first row the file covers bytes 0 to 2 and the primer holds 7E at byte 3. A
    // recogniser that looked past the bytes read would see 02 02 02 7E and answer 1570. In the
    // third row the file is 11 bytes long, and the primer's 7F at byte 11 would close group 4 with
    // a tail right behind it.
    const Primed cases[] = {
        {"tail completed by 7E", at(0, bytes({2, 2, 2, 0x7E})), bytes({2, 2, 2})},
        {"group 1 record completed", at(5, bytes({1, 1, 1})), bytes({2, 2, 1, 0x7E, 2})},
        {"group 4 closing completed", at(11, bytes({0x7F, 2, 2, 2, 0x7E})), rec(4, 0x7E) + rec(4, 0x30) + bytes({2, 2, 4})},
        {"group 1 ends at the data, tail after it", at(19, kTail), kGroup1},
    };
    for (const Primed &c : cases) {
        FileId alone = Recognise(FIIBMPIF, c.file);
        // Run only for what it leaves in the buffer, so its answer is dropped. It must come
        // directly before the second reading of the short file, since another recognition in
        // between could overwrite those bytes.
        Recognise(FIIBMPIF, c.primer);
        FileId after = Recognise(FIIBMPIF, c.file);
        // Comparing the two answers is not enough, because both could be wrong in the same way;
        // the short file must also be refused outright.
        EXPECT_EQ(alone, 0) << c.name;
        EXPECT_EQ(after, alone) << c.name;
    }
}

// Here the whole table walk has to reach the right row, so a change in another row that claims
// these files first shows up even while the direct tests above still pass.
TEST(IconEndToEnd, TableRowsClaimTheirFiles)
{
    EXPECT_EQ(identify(IconFile(1, 22, kBitmapHeader + fill(64 + 128))), 1515);
    EXPECT_EQ(identify(IconFile(2, 22, kBitmapHeader + fill(64 + 128))), 1516);
    // The padding is itself well-formed: each B9 B9 pair expands to another full line of 72 bytes.
    EXPECT_EQ(identify(macPaint(times(11, kBlankLine) + fill(100, 0xB9))), 1518);
    EXPECT_EQ(identify(rec(0, 0x01, 6) + kGroup1 + kGroup4 + kTail), 1570);
}
