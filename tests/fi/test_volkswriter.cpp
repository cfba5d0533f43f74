// Volkswriter: the record-sized file, the sampling for the end of the text in the last 5 KB,
// the layout signature (a match that does not restart on a mismatching byte), the 0x1A fill
// to a record boundary and the byte that tells the two variants apart.
#include <gtest/gtest.h>

#include <string>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::volkswriter;

namespace {

class Volkswriter : public ::testing::TestWithParam<Case> {};

TEST_P(Volkswriter, Verdict)
{
    EXPECT_EQ(Recognise(FIVolkswriter, GetParam().data), GetParam().expected);
}

const Case kCases[] = {
    {"Empty", Bytes{}, 0},
    {"ThirdByte0", document(0), 1020},
    {"ThirdByte2", document(2), 1020},
    {"ThirdByte3", document(3), 1024},
    {"ThirdByteFF", document(0xFF), 1024},
    {"OneExtraByte", document(0) + bytes({0x00}), 1020},
    {"TwoExtraBytesAreNoRecordFile", document(0) + bytes({0x00, 0x00}), 0},
    {"SizeNotRecordSized", fill(1000, 0x1A), 0},
    // Up to 5120 bytes the whole file is searched from its start.
    {"FortyRecordsAreSearchedFromTheStart", PadTo(document(1), 5120, 'a'), 1020},
    {"ExtraByteSamplesRecordStarts", PadTo(document(1), 5121, 'a'), 1020},
    {"NoSampledFill", PadRecord(bytes("Text"), 'a') + PadRecord(bytes("more text"), 'a'), 0},
    {"FillCutShortAtEndOfFile", PadRecord(bytes("Some text\r\n"), 0x1A) + PadRecord(fill(2, 0x1A) + kLayout, 0x1A),
     0},
    // A signature whose fill is broken does not count; the search goes on to the next one.
    {"SignatureWithoutFillIsPassedOver",
     PadRecord(bytes("Some text\r\n"), 0x1A) + PadRecord(fill(2, 0x1A) + kLayout + bytes("x"), 0x20) +
         PadRecord(fill(2, 0x1A) + kLayout, 0x1A) + DataRecord(1),
     1020},
    // A mismatching 0x1A is not tried again as the first byte of the signature.
    {"RunOf2", RunBeforeLayout(2), 1020},
    {"RunOf3", RunBeforeLayout(3), 0},
    {"RunOf4", RunBeforeLayout(4), 0},
    {"RunOf5", RunBeforeLayout(5), 1020},
    {"RunOf8", RunBeforeLayout(8), 1020},
    // The signature ends on a record boundary: the fill must still run a whole record.
    {"SignatureOnBoundaryWithFullFill",
     fill(114, 'a') + fill(2, 0x1A) + kLayout + fill(128, 0x1A) + DataRecord(7), 1024},
    {"SignatureOnBoundaryWithoutFill", fill(114, 'a') + fill(2, 0x1A) + kLayout + [] {
         Bytes r = DataRecord(7);
         r[127] = 0x1A;  // sampled, so that the search does run
         return r;
     }(),
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Volkswriter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(VolkswriterSize, WrongSizeIsRejectedWithoutReading)
{
    MemFile f(document(0) + bytes({0, 0, 0}));
    Stream s(f);
    f.resetCounts();
    EXPECT_EQ(FIVolkswriter(s), 0);
    EXPECT_EQ(f.reads, 0);
}

// A 64-record file of text with the layout block at record `layout` and, optionally, one
// 0x1A byte at `probe`; extra adds the odd byte at the end.
Bytes Large(size_t layout, long probe, bool extra)
{
    Bytes b = fill(64 * 128, 'a');
    Bytes block = PadRecord(fill(2, 0x1A) + kLayout, 0x1A) + DataRecord(1);
    std::copy(block.begin(), block.end(), b.begin() + long(layout * 128));
    if (probe >= 0) b[size_t(probe)] = 0x1A;
    if (extra) b.push_back('a');
    return b;
}

struct LargeCase {
    const char *name;
    size_t layout;
    long probe;
    bool extra;
    FileId expected;
};

void PrintTo(const LargeCase &c, std::ostream *os) { *os << c.name; }

class VolkswriterLarge : public ::testing::TestWithParam<LargeCase> {};

TEST_P(VolkswriterLarge, OnlyTheLastRecordsAreSampled)
{
    const LargeCase &c = GetParam();
    EXPECT_EQ(Recognise(FIVolkswriter, Large(c.layout, c.probe, c.extra)), c.expected);
}

// Size 8192: sampling starts at 8192 - 5121 = 3071 and looks at 3198, 3326, ... (byte 126 of
// records 24 to 63).  Size 8193: it starts at 3073 and looks at 3200, 3328, ... (record
// starts from record 25 on).  The search starts 255 bytes before the first 0x1A sampled.
const LargeCase kLargeCases[] = {
    {"LayoutBeforeTheSampledRecords", 23, -1, false, 0},
    {"FirstSampleFindsFillAndSearchStartsARecordBack", 23, 24 * 128 + 126, false, 1020},
    {"ByteAfterASamplePositionIsNotSampled", 23, 24 * 128 + 127, false, 0},
    {"LayoutInFirstSampledRecord", 24, -1, false, 1020},
    {"ExtraByteShiftsTheSamples", 24, -1, true, 0},
    {"ExtraByteSampleAtRecordStart", 24, 25 * 128, true, 1020},
    {"ExtraByteLayoutInFirstSampledRecord", 25, -1, true, 1020},
};

INSTANTIATE_TEST_SUITE_P(Cases, VolkswriterLarge, ::testing::ValuesIn(kLargeCases),
                         [](const ::testing::TestParamInfo<LargeCase> &i) { return std::string(i.param.name); });

TEST(VolkswriterEndToEnd, DocumentSurvivesTheRowsBeforeIt)
{
    // Two records of letter text ended by fill, the layout block, and its settings record.
    Bytes text = bytes("Dear reader,\r\n\r\nthis letter was typed on a record-sized editor and ends in "
                       "fill bytes, as every document of the kind does.\r\n\r\nYours truly\r\n");
    ASSERT_EQ((PadRecord(text, 0x1A).size() - text.size()) % 3, 0u);  // keeps the signature's run 3k + 2
    const Bytes doc = PadRecord(text, 0x1A) + PadRecord(fill(2, 0x1A) + kLayout, 0x1A) +
                      PadRecord(bytes({0x0A, 0x41, 0x01, 0x48, 0x06, 0x01}), 0x00);
    ASSERT_EQ(Recognise(FIVolkswriter, doc), 1020);
    EXPECT_EQ(identify(doc, "letter.doc"), 1020);
    Bytes wide = doc;
    wide[doc.size() - 128 + 2] = 0x05;
    EXPECT_EQ(identify(wide, "letter.doc"), 1024);
}

}  // namespace
