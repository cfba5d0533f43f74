// Reading helpers: byte order, end of data, and text lines with every kind of line end.
#include <gtest/gtest.h>

#include "fi_int.h"
#include "memfile.h"

using namespace vytest;

TEST(ReadHelpers, WordsInBothByteOrders)
{
    MemFile f(bytes({0x12, 0x34, 0x12, 0x34}));
    Stream s(f);
    EXPECT_EQ(readhbfword(s), 0x1234);
    EXPECT_EQ(readlbfword(s), 0x3412);
    EXPECT_EQ(readlbfword(s), -1);
}

TEST(ReadHelpers, WordWithOneByteLeftConsumesIt)
{
    MemFile f(bytes({0x12, 0x34, 0x56}));
    Stream s(f);
    ASSERT_EQ(VwCharSeek(s, 2, 0), 0);
    EXPECT_EQ(readhbfword(s), -1);
    EXPECT_EQ(VwCharTell(s), 3u);
}

TEST(ReadHelpers, DwordsAndShortDwordLeavesValue)
{
    MemFile f(bytes({1, 2, 3, 4, 1, 2, 3, 4, 9, 9, 9}));
    Stream s(f);
    uint32_t v = 0;
    EXPECT_EQ(readlbfdword(s, &v), 0);
    EXPECT_EQ(v, 0x04030201u);
    EXPECT_EQ(readhbfdword(s, &v), 0);
    EXPECT_EQ(v, 0x01020304u);
    v = 0xDEADBEEF;
    EXPECT_EQ(readlbfdword(s, &v), -1);
    EXPECT_EQ(v, 0xDEADBEEFu);
}

TEST(ReadHelpers, SkipBytesCountsUnsigned)
{
    MemFile f(fill(70000, 'a'));
    Stream s(f);
    f.resetCounts();
    EXPECT_EQ(SkipBytes(0, s), 0);
    EXPECT_EQ(f.reads, 0);
    EXPECT_EQ(SkipBytes(-1, s), 0);  // 65535 bytes
    EXPECT_EQ(VwCharTell(s), 65535u);
    EXPECT_EQ(SkipBytes(10000, s), -1);
}

struct LineCase {
    const char *name;
    Bytes data;
    uint16_t size;
    std::vector<std::pair<std::string, int>> lines;  // text and result of each call
};

static void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class ReadTextLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadTextLineTest, SplitsAsExpected)
{
    const LineCase &c = GetParam();
    MemFile f(c.data);
    Stream s(f);
    for (size_t i = 0; i < c.lines.size(); ++i) {
        std::vector<char> buf(c.size + 1, 'X');
        uint16_t r = ReadTextLine(buf.data(), c.size, s);
        EXPECT_EQ(std::string(buf.data()), c.lines[i].first) << c.name << " line " << i;
        EXPECT_EQ(r, c.lines[i].second) << c.name << " line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadTextLineTest,
    ::testing::Values(
        LineCase{"CrLf", bytes({'a', 'b', 13, 10, 'c', 'd'}), 128, {{"ab", 1}, {"cd", 0}}},
        LineCase{"LfCr", bytes({'a', 'b', 10, 13, 'c'}), 128, {{"ab", 1}, {"c", 0}}},
        LineCase{"LfLf", bytes({'a', 'b', 10, 10}), 128, {{"ab", 1}, {"", 1}, {"", 0}}},
        LineCase{"EndOfData", bytes({'a', 'b'}), 128, {{"ab", 0}}},
        LineCase{"Pieces", bytes({'a', 'b', 'c', 'd', 'e', 'f', 10}), 3, {{"abc", 1}, {"def", 1}, {"", 1}}},
        LineCase{"TabAndZeroStored", bytes({'a', 9, 0, 'b', 13}), 128, {{std::string("a\t"), 1}}},
        LineCase{"PutBackAcrossRefill", fill(2047, 'x') + bytes({13, 'y'}), 4096,
                 {{std::string(2047, 'x'), 1}, {"y", 0}}}),
    [](const auto &info) { return info.param.name; });
