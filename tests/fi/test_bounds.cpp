// How much of a huge file one identification reads: files of just under 4 GiB, made as they
// are read, each shaped to carry one scan as far as it can go, pass through the whole table.
// Every one is answered before the handle's deadline, and the handle hands over no more than
// the most any identification can ask of it.
#include <gtest/gtest.h>


#include "endless.h"
#include "fi_int.h"
#include "memfile.h"

using namespace vytest;

namespace {

// The most bytes the handle hands over in one identification of a file that is not a compound
// file, re-reads of the same bytes included: the longest scans (WordPerfect 4.2 and DXF to
// 256 KiB, vCard blanks to 128 KiB), a 2 KiB refill for each place the file's own fields
// name, and WordPerfect's failed length-framed blocks, each of which can cost two refills for
// three bytes of its budget (about 4 MiB of re-reads of the same few kilobytes).
constexpr uint64_t kMostDelivered = 6u << 20;

struct HugeFile {
    const char *name;
    Bytes prefix, pattern;
    FileId expected = FI_UNKNOWN;
};

// Little-endian word.
Bytes Le16(unsigned v) { return bytes({int(v & 0xFF), int(v >> 8)}); }

const HugeFile kHugeFiles[] = {
    {"Sparse", {}, bytes({0})},
    {"AllFF", {}, bytes({0xFF}), 1518},  // packed rows of two-pixel repeat runs: a MacPaint image
    {"Text", {}, bytes("The quick brown fox jumps over the lazy dog.\r\n")},
    {"Wp42UnclosedE9", bytes({0xE9, 1, 2, 3, 4, 5, 6}), bytes("text ")},
    {"Wp42UnchargedCodes", {}, bytes({0xBE})},
    // Each 0xDF group names a length-framed block just past the buffer, then turns out to be the
    // 4.2 shape: two refills for three bytes charged.
    {"Wp42FailedBlocks", {}, bytes({0xDF, 0x00, 0x00, 0x0B, 0xDF})},
    {"DifZeros", bytes("\x1b["), bytes("0")},
    {"DxfBlankLines", {}, bytes("\r\n")},
    {"DxfComments", {}, bytes("999\ncomment\n")},
    {"VCardBlanks", bytes("BEGIN"), bytes(" ")},
    // A check-summed area whose start lies past its end: the walk goes round 64 KiB.
    {"SmartWalk", bytes("S\x04\x02\x01") + Le16(2016) + Le16(2018) + Le16(0), bytes({0})},
    {"MailLongLines", bytes("To: a\r\n"), bytes("x")},
};

TEST(HugeFiles, EveryIdentificationReadsABoundedAmount)
{
    for (const HugeFile &c : kHugeFiles) {
        EndlessFile f(c.prefix, c.pattern);
        FileId id = 0;
        FIIdHandle(f.handle(), &id);
        EXPECT_EQ(id, c.expected) << c.name;
        EXPECT_FALSE(f.timedOut) << c.name;
        EXPECT_LE(f.delivered, kMostDelivered) << c.name;
    }
}

TEST(HugeFiles, CountingIgesStartLines)
{
    EndlessFile f(IgesStartLineByte);
    FileId id = 0;
    FIIdHandle(f.handle(), &id);
    EXPECT_EQ(id, FI_UNKNOWN);  // a Start section past its bound is no IGES file
    EXPECT_FALSE(f.timedOut);
    EXPECT_LE(f.delivered, kMostDelivered);
}

}  // namespace
