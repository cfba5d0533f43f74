// Paradox tables, Dif files and WKS worksheets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fi_int.h"
#include "family_files.h"
#include "endless.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::paradox;

namespace {

// One damaged or altered header and the id FIParadox3 must give for it; 0 means the header is
// refused.
struct PxCase {
    const char *name;
    PxHeader header;
    FileId expected;
};

// Apart from the first row, which is the default header, each row alters only what it tests, so a
// failing name points at the check that went wrong. The kind word decides only for version 8:
// 0x0800 gives 1207, while 0x0400 and 0x0008 give 1206. With version 9 the id is 1217 for 0x0400
// as well.
const PxCase kPxCases[] = {
    {"Version8Word0800", PxHeader{}, 1207},
    {"Version8Word0400", Px([](PxHeader &h) { h.kindWord = 0x0400; }), 1206},
    {"Version8Word0008", Px([](PxHeader &h) { h.kindWord = 0x0008; }), 1206},
    {"Version9", Px([](PxHeader &h) { h.version = 9; }), 1217},
    {"Version9Word0400", Px([](PxHeader &h) { h.version = 9; h.kindWord = 0x0400; }), 1217},
    {"Version255", Px([](PxHeader &h) { h.version = 255; }), 1217},
    {"FieldCount0", Px([](PxHeader &h) { h.fieldCount = 0; }), 0},
    {"Byte32NotZero", Px([](PxHeader &h) { h.byte32 = 1; }), 0},
    {"Byte62Wrong", Px([](PxHeader &h) { h.b62 = 0x1E; }), 0},
    {"Byte63Wrong", Px([](PxHeader &h) { h.b63 = 0x0E; }), 0},
    {"AllAcceptedTypes", Px([](PxHeader &h) {
         // The gaps in this list, 7, 8, 10 and 11, and the values just outside it, 0 and 17, each
         // have a row below. The field count has to rise to 12 with the list, since types past the
         // count are not checked.
         h.types = {1, 2, 3, 4, 5, 6, 9, 12, 13, 14, 15, 16};
         h.fieldCount = 12;
     }), 1207},
    {"Type0", Px([](PxHeader &h) { h.types = {1, 0, 2}; }), 0},
    {"Type7", Px([](PxHeader &h) { h.types = {7, 1, 2}; }), 0},
    {"Type8", Px([](PxHeader &h) { h.types = {1, 8, 2}; }), 0},
    {"Type10", Px([](PxHeader &h) { h.types = {1, 2, 10}; }), 0},
    {"Type11", Px([](PxHeader &h) { h.types = {11, 2, 3}; }), 0},
    {"Type17", Px([](PxHeader &h) { h.types = {1, 2, 17}; }), 0},
    // Only the first n descriptors count.
    {"BadTypeAfterTheLastField", Px([](PxHeader &h) { h.types = {1, 2, 3, 7}; }), 1207},
    {"FieldCount255", Px([](PxHeader &h) { h.fieldCount = 255; h.types = std::vector<int>(255, 1); }), 1207},
    {"DescriptorsCutShort", Px([](PxHeader &h) { h.fieldCount = 20; h.types = std::vector<int>(20, 1); h.size = 100; }), 0},
};

class ParadoxHeader : public ::testing::TestWithParam<PxCase> {};

TEST_P(ParadoxHeader, Decides)
{
    EXPECT_EQ(Recognise(FIParadox3, paradox(GetParam().header)), GetParam().expected);
}

// The row's name becomes part of the test's name, so gtest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParadoxHeader, ::testing::ValuesIn(kPxCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The newer kind reads its descriptors at 120, not 88.
TEST(Paradox, NewerKindDescriptorsAt120)
{
    PxHeader h;
    h.version = 9;
    Bytes b = paradox(h);
    b[88] = 7;  // a bad type where the older kind would look
    EXPECT_EQ(Recognise(FIParadox3, b), 1217);
    // The same bad type now sits where the newer kind does look, which shows that 1217 above did
    // not come from skipping the type check.
    b[120] = 7;
    EXPECT_EQ(Recognise(FIParadox3, b), 0);

    // The reverse check. The table is built afresh because b still carries both bad bytes; the
    // older kind's three descriptors fill 88 to 93, so a 7 at 120 must not matter.
    h.version = 8;
    b = paradox(h);
    b[120] = 7;
    EXPECT_EQ(Recognise(FIParadox3, b), 1207);
}

TEST(Paradox, TruncatedHeadersFail)
{
    Bytes full = paradox(PxHeader{});
    full.resize(88 + 6);  // ends right after the third descriptor
    // An assertion that ends the test, because if the whole header were refused, the refused
    // prefixes below would prove nothing.
    ASSERT_EQ(Recognise(FIParadox3, full), 1207);
    // The size is 94, so n runs from 0 to 92. The longest prefix here just lacks the third type,
    // at offset 92; the 93-byte prefix has it and is expected to pass below.
    for (size_t n = 0; n < full.size() - 1; ++n)
        EXPECT_EQ(Recognise(FIParadox3, Bytes(full.begin(), full.begin() + n)), 0) << "prefix " << n;
    // The byte after the last type is read but not examined, so it may be missing.
    EXPECT_EQ(Recognise(FIParadox3, Bytes(full.begin(), full.end() - 1)), 1207);
}

// --- Dif ---

struct DifCase {
    const char *name;
    std::string text;
    FileId expected;
};

// Any run of zeros may stand between the bracket and the 1, but the rest must match byte for byte.
// In a new row, keep a hex digit from following \x1b directly, or the compiler takes it into the
// escape.
const DifCase kDifCases[] = {
    {"OneDigit", "\x1b[1$K", 1019},
    {"LeadingZeros", "\x1b[0001$K", 1019},
    {"ManyZeros", "\x1b[" + std::string(5000, '0') + "1$Kdata", 1019},
    {"Two", "\x1b[2$K", 0},
    {"LowerK", "\x1b[1$k", 0},
    {"BlankAfterEsc", "\x1b [1$K", 0},
    {"BlankAfterZeros", "\x1b[00 1$K", 0},
    {"BlankBeforeK", "\x1b[1$ K", 0},
    {"NoEsc", "[1$K", 0},
    {"ZerosOnly", "\x1b[000", 0},
    {"Truncated", "\x1b[1$", 0},
    {"Empty", "", 0},
};

class Dif : public ::testing::TestWithParam<DifCase> {};

TEST_P(Dif, Decides)
{
    EXPECT_EQ(Recognise(FIDif, bytes(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dif, ::testing::ValuesIn(kDifCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The zeros of the escape sequence are followed for 64 KiB; one more and the file is no Dif.
TEST(DifZeros, BoundedAt64KiB)
{
    constexpr size_t kCap = 64 * 1024;
    EXPECT_EQ(Recognise(FIDif, bytes("\x1b[" + std::string(kCap, '0') + "1$K")), 1019);
    EXPECT_EQ(Recognise(FIDif, bytes("\x1b[" + std::string(kCap + 1, '0') + "1$K")), 0);

    EndlessFile f(bytes("\x1b["), bytes("0"));
    EXPECT_EQ(RecogniseEndless(FIDif, f), 0);
    EXPECT_FALSE(f.timedOut);
    // The limit is 65,536 + 4,096 = 69,632 bytes, which leaves room for the two bytes before the
    // zeros and for some reading ahead.
    EXPECT_LE(f.furthest, kCap + 4096);
}

// --- WKS ---

// Runs FIGenericWKS as its test program does: after the first four bytes have been read.
FileId RunWks(const Bytes &data, uint32_t *endPos = nullptr)
{
    // The data needs at least four bytes, or the reads below meet the end of data before the
    // recogniser starts.
    MemFile f(data);
    Stream s(f);
    for (int i = 0; i < 4; ++i) (void)vxgetc(s);
    FileId id = FIGenericWKS(s);
    if (endPos) *endPos = VwCharTell(s);
    return id;
}

struct WksCase {
    const char *name;
    std::vector<Rec> recs;
    FileId expected;
};

// Accepted rows hold, within the first five records and in any order, type 6 with length 8 and two
// different types out of 2, 3 and 47 with length 1, or 75 and 150 with any length up to 128. The
// high byte rows use 0x0106 and 0x0100 because their low bytes alone, 6 and 0, would pass.
const WksCase kWksCases[] = {
    {"Type6With2And3", {{6, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}}, 1416},
    {"Without6", {{0x0C, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}}, 0},
    {"Type6Length9", {{6, 9}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}}, 0},
    {"Type2Length2", {{6, 8}, {2, 2}, {3, 1}, {0x0C, 3}, {0x0D, 5}}, 0},
    {"Type47Length0", {{6, 8}, {47, 0}, {3, 1}, {0x0C, 3}, {0x0D, 5}}, 0},
    {"Type2Twice", {{6, 8}, {2, 1}, {2, 1}, {0x0C, 3}, {0x0D, 5}}, 0},
    {"Only6AndOneCounted", {{6, 8}, {47, 1}, {0x0C, 3}, {0x0C, 3}, {0x0D, 5}}, 0},
    {"75And150AnyLength", {{75, 128}, {0x0C, 0}, {150, 0}, {6, 8}, {0x0D, 5}}, 1416},
    {"47And75", {{47, 1}, {75, 17}, {6, 8}, {0x0C, 0}, {0x0D, 5}}, 1416},
    {"Length128Skipped", {{6, 8}, {0x20, 128}, {2, 1}, {3, 1}, {0x0D, 5}}, 1416},
    {"Length129", {{6, 8}, {0x20, 129}, {2, 1}, {3, 1}, {0x0D, 5}}, 0},
    {"HighByteOfLength", {{6, 8}, {0x20, 0x100}, {2, 1}, {3, 1}, {0x0D, 5}}, 0},
    {"HighByteOfType", {{0x106, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}}, 0},
    // Records past the fifth are never read.
    {"Type6Sixth", {{0x0C, 3}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}, {6, 8}}, 0},
    {"BadSixth", {{6, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}, {2, 500}}, 1416},
    // A last body that runs past the end of data is not looked at.
    {"LastBodyCutShort", {{6, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 100, 4}}, 1416},
    // End of data inside a record header.
    {"FourRecords", {{6, 8}, {2, 1}, {3, 1}, {0x0C, 3}}, 0},
};

class Wks : public ::testing::TestWithParam<WksCase> {};

TEST_P(Wks, Decides)
{
    // Goes through RunWks and not Recognise, since the stream must already stand at offset 4.
    EXPECT_EQ(RunWks(wks(GetParam().recs)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Wks, ::testing::ValuesIn(kWksCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Reading stops after the fifth record's body; the sixth is not touched.
TEST(WksRecords, StopsAfterTheFifthBody)
{
    Bytes b = wks({{6, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}});
    // Taken before the sixth header is added, so it marks the end of the fifth body.
    uint32_t fifthEnd = uint32_t(b.size());
    b = b + bytes({0x02, 0x00, 0xFF, 0xFF});
    uint32_t pos = 0;
    EXPECT_EQ(RunWks(b, &pos), 1416);
    // The id alone would not show whether the sixth header had been read and ignored; the position
    // does.
    EXPECT_EQ(pos, fifthEnd);
}

// Every cut through the record headers fails.
TEST(WksRecords, TruncatedFails)
{
    // The last record has no body, so the file ends with its header. With a body there, cuts
    // inside it would still give 1416, as LastBodyCutShort shows.
    Bytes full = wks({{6, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 0}});
    ASSERT_EQ(RunWks(full), 1416);
    // Starts at 4 because RunWks reads four bytes before it calls the recogniser.
    for (size_t n = 4; n < full.size(); ++n)
        EXPECT_EQ(RunWks(Bytes(full.begin(), full.begin() + n)), 0) << "prefix " << n;
}

// --- Through the table ---

TEST(ParadoxTable, Identify)
{
    EXPECT_EQ(identify(paradox(PxHeader{})), 1207);
    EXPECT_EQ(identify(paradox(Px([](PxHeader &h) { h.kindWord = 0x0400; }))), 1206);
    // Version 10 lies between the 9 and 255 of the header cases.
    EXPECT_EQ(identify(paradox(Px([](PxHeader &h) { h.version = 10; }))), 1217);
    EXPECT_EQ(identify(bytes("\x1b[01$K\r\n")), 1019);
    EXPECT_EQ(identify(wks({{6, 8}, {2, 1}, {3, 1}, {0x0C, 3}, {0x0D, 5}})), 1416);
}

}  // namespace
