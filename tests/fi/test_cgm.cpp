// Binary CGM: the walk over the opening elements, its byte budget, and hostile lengths.
#include <gtest/gtest.h>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::cgm;

namespace {

struct CgmCase {
    const char *name;
    Bytes data;
    FileId expected;
};

class CgmTest : public ::testing::TestWithParam<CgmCase> {};

TEST_P(CgmTest, Identifies)
{
    EXPECT_EQ(Recognise(FICGM, GetParam().data), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CgmTest,
    ::testing::Values(
        CgmCase{"Version1", BeginMetafile() + version(0, 1), kCgm},
        CgmCase{"Version2", BeginMetafile() + version(0, 2), kCgm},
        CgmCase{"Version3", BeginMetafile() + version(0, 3), 0},
        CgmCase{"VersionHighByteSet", BeginMetafile() + version(1, 1), 0},
        CgmCase{"VersionCutOff", BeginMetafile() + bytes({0x10, 0x22, 0x00}), 0},
        // The version integer is the two bytes after the header, whatever its length field says.
        CgmCase{"VersionLengthIgnored", BeginMetafile() + bytes({0x10, 0x3F, 0x00, 0x02}), kCgm},
        CgmCase{"BeginPictureAfterDescriptors",
                BeginMetafile() + element(1, 2, 4) + element(1, 6, 7) + kBeginPicture, kCgm},
        CgmCase{"BeginPictureFirst", kBeginPicture + version(0, 1), 0},
        CgmCase{"NotBeginMetafile", bytes({0x01, 0x20}) + version(0, 1), 0},
        CgmCase{"OnlyBeginMetafileHeader", bytes({0x00, 0x20}), 0},
        CgmCase{"Empty", Bytes{}, 0},
        CgmCase{"EmptyNameThenVersion", bytes({0x00, 0x20}) + version(0, 1), kCgm},
        CgmCase{"PrimitiveBeforeVersion", BeginMetafile() + element(4, 1, 8) + version(0, 1), 0},
        CgmCase{"AttributeBeforeVersion", BeginMetafile() + element(5, 2, 2) + version(0, 1), 0},
        CgmCase{"ControlBeforeVersion", BeginMetafile() + element(3, 1, 2) + version(0, 1), 0},
        // The last id of each opening class is allowed, the next one ends the walk.
        CgmCase{"Delimiter20", BeginMetafile() + element(0, 20, 0) + version(0, 1), kCgm},
        CgmCase{"Delimiter21", BeginMetafile() + element(0, 21, 0) + version(0, 1), 0},
        CgmCase{"Descriptor23", BeginMetafile() + element(1, 23, 2) + version(0, 1), kCgm},
        CgmCase{"Descriptor24", BeginMetafile() + element(1, 24, 2) + version(0, 1), 0},
        CgmCase{"Escape1", BeginMetafile() + element(6, 1, 6) + version(0, 1), kCgm},
        CgmCase{"Escape2", BeginMetafile() + element(6, 2, 6) + version(0, 1), 0},
        CgmCase{"External2", BeginMetafile() + element(7, 2, 4) + version(0, 1), kCgm},
        CgmCase{"External3", BeginMetafile() + element(7, 3, 4) + version(0, 1), 0},
        CgmCase{"Class8", BeginMetafile() + element(8, 0, 0) + version(0, 1), 0},
        // An odd parameter length is followed by a pad byte.
        CgmCase{"OddLengthPadded", BeginMetafile() + element(1, 2, 5) + version(0, 1), kCgm},
        // The name parameter is skipped by the larger of the element's length and the name's
        // own length byte, counted from the length byte on.
        CgmCase{"NameLongerThanElement",
                bytes({0x00, 0x22, 0x05}) + bytes("abcd") + version(0, 1), kCgm},
        CgmCase{"NameShorterThanElement",
                bytes({0x00, 0x26, 0x02}) + bytes("ab") + fill(3, 0) + version(0, 1), kCgm},
        CgmCase{"OddNameLengthPadded", bytes({0x00, 0x25, 0x05}) + bytes("abcde") + version(0, 1), kCgm},
        CgmCase{"LongFormBeginMetafile",
                LongElement(0, 1, {{7, 8}}) + version(0, 1), kCgm},
        CgmCase{"LongFormDescriptor",
                BeginMetafile() + LongElement(1, 2, {{300, 300}}) + version(0, 2), kCgm},
        CgmCase{"LongFormCutOff", BeginMetafile() + bytes({0x10, 0x5F, 0x00}), 0},
        // A partitioned parameter: each length word with bit 15 set is followed, after its
        // bytes, by the next partition's word.
        CgmCase{"PartitionedDescriptor",
                BeginMetafile() + LongElement(1, 2, {{0x8004, 4}, {0x8002, 2}, {6, 6}}) + version(0, 1),
                kCgm},
        CgmCase{"PartitionedBeginMetafile",
                LongElement(0, 1, {{0x8002, 2}, {5, 6}}) + version(0, 1), kCgm},
        // The budget: 2 + 80 * 32 + 12 = 2574 bytes counted still go on, 2576 stop the walk.
        CgmCase{"BudgetJustUnder",
                bytes({0x00, 0x20}) + Descriptors(80) + element(1, 2, 10) + version(0, 1), kCgm},
        CgmCase{"BudgetReached",
                bytes({0x00, 0x20}) + Descriptors(80) + element(1, 2, 12) + version(0, 1), 0},
        CgmCase{"BudgetReachedBeforePicture",
                bytes({0x00, 0x20}) + Descriptors(81) + kBeginPicture, 0},
        // A long parameter is skipped in one piece before the budget is checked.
        CgmCase{"LongParameterSpendsBudget",
                BeginMetafile() + LongElement(1, 2, {{2600, 2600}}) + version(0, 1), 0}),
    [](const ::testing::TestParamInfo<CgmCase> &info) { return std::string(info.param.name); });

// A parameter of 0x7FFF bytes (0x8000 with its pad) must end the walk: a 16-bit count
// that wrapped round to a negative value would walk on and accept the version after it.
TEST(CgmHostile, LongParameterDoesNotWrapTheCount)
{
    Bytes data = bytes({0x00, 0x20}) + LongElement(1, 2, {{0x7FFF, 0x8000}}) + version(0, 1);
    EXPECT_EQ(Recognise(FICGM, data), 0);
}

// Length words with the top bit set: a chain of empty partitions, and a partition that
// claims the largest length, both end the walk within the budget, well before the data ends.
TEST(CgmHostile, PartitionChainsAreBounded)
{
    {
        Bytes data = BeginMetafile() + bytes({0x10, 0x5F});
        for (int i = 0; i < 500000; ++i) data.insert(data.end(), {0x80, 0x00});
        data = data + version(0, 1);
        MemFile f(data);
        Stream s(f);
        EXPECT_EQ(FICGM(s), 0);
        EXPECT_LE(VwCharTell(s), 2600u);
    }
    {
        Bytes data = BeginMetafile() + bytes({0x10, 0x5F, 0xFF, 0xFF}) + fill(0x8000, 0x80) + version(0, 1);
        MemFile f(data);
        Stream s(f);
        EXPECT_EQ(FICGM(s), 0);
        EXPECT_LE(VwCharTell(s), 0x8000u + 16);
    }
}

// Elements that claim more than the file holds run into end of data, which reads as class 15.
TEST(CgmHostile, LengthsPastTheEndOfData)
{
    for (const Bytes &data : {BeginMetafile() + bytes({0x10, 0x5F, 0x05, 0x00}) + fill(10, 0),
                              LongElement(0, 1, {{0x7FFE, 3}}),
                              BeginMetafile() + bytes({0x10, 0x5F, 0x80, 0x10}) + fill(16, 0),
                              bytes({0x00, 0x3F})}) {
        EXPECT_EQ(Recognise(FICGM, data), 0);
    }
}

TEST(CgmEndToEnd, TableWalkReachesTheRecogniser)
{
    EXPECT_EQ(identify(BeginMetafile() + version(0, 1) + element(1, 2, 4) + kBeginPicture), kCgm);
    EXPECT_EQ(identify(BeginMetafile() + element(1, 4, 4) + kBeginPicture + fill(64, 0x20)), kCgm);
}

}  // namespace
