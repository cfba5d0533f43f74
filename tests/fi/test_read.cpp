// Reading helpers: byte order, end of data, and text lines with every kind of line end.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fi_int.h"
#include "memfile.h"

using namespace vytest;

// Runs the word, dword and skip helpers and ReadTextLine over in-memory files, checking both what
// they return and where they leave the stream. The first tests use fixed bytes; the LineCase table
// then calls ReadTextLine repeatedly on one stream, so each expected line depends on where the
// call before it stopped. The last test feeds random data to ReadTextLine and to
// ReadTextLineStepwise, each on its own MemFile and stream, so that buffer state and handle calls
// can be compared after each line.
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
    // Only 0x56 is left, so the word fails, yet the position still moves from 2 to 3.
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
    // Three bytes remain, one short of a dword; the marker value shows that a failed read leaves
    // the output alone.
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
    // As an unsigned 16-bit count -1 is 65535, which leaves 70000 - 65535 = 4465 bytes, too few
    // for the skip of 10000 below.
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

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
static void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class ReadTextLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadTextLineTest, SplitsAsExpected)
{
    const LineCase &c = GetParam();
    MemFile f(c.data);
    Stream s(f);
    for (size_t i = 0; i < c.lines.size(); ++i) {
        // The size counts text only: a full line puts its terminator at buf[size], hence the extra
        // byte.
        std::vector<char> buf(c.size + 1, 'X');
        uint16_t r = ReadTextLine(buf.data(), c.size, s);
        EXPECT_EQ(std::string(buf.data()), c.lines[i].first) << c.name << " line " << i;
        EXPECT_EQ(r, c.lines[i].second) << c.name << " line " << i;
    }
}

// In "Pieces" two calls fill the buffer with three characters each, so the third finds only the
// line end and returns an empty line. In "TabAndZeroStored" the comparison stops at the stored
// NUL, so the b after it goes unchecked.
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

namespace {

// ReadTextLine as it reads a character at a time, kept as the reference for the library's.
uint16_t ReadTextLineStepwise(char *buf, uint16_t size, VwCharStream *s)
{
    uint16_t n = 0, result = 1;
    if (size == 0) {
        buf[0] = '\0';
        return 1;
    }
    for (;;) {
        int c = vxgetc(s);
        if (c == -1) { result = 0; break; }
        if (c == 10 || c == 13) {
            int next = vxgetc(s);
            // Only the other half of a CR/LF pair is swallowed; after 10 10 the second 10 goes
            // back and ends an empty line of its own.
            if (next != (c == 10 ? 13 : 10)) vxungetc(s, next);
            break;
        }
        buf[n++] = (char)c;
        // Leaves before looking at the next character, so a line end right after a full buffer
        // waits for the next call.
        if (n >= size) break;
    }
    buf[n] = '\0';
    return result;
}

}  // namespace

// Lines of every length around the sizes and the buffer's end, with each kind of line end and
// NULs inside, through reads cut short: the same bytes stored, the same results, and the same
// stream and handle after every line.
TEST(ReadTextLine, SameAsReadingACharacterAtATime)
{
    std::mt19937 rng(76);
    const unsigned char ends[][2] = {{10, 0}, {13, 0}, {13, 10}, {10, 13}, {10, 10}, {13, 13}};
    for (int round = 0; round < 600; ++round) {
        Bytes data;
        const size_t want = rng() % 3 == 0 ? 2040 + rng() % 20 : rng() % 5000;
        while (data.size() < want) {
            const size_t len = rng() % 4 == 0 ? rng() % 300 : rng() % 20;
            for (size_t i = 0; i < len; ++i) data.push_back(uint8_t(rng() % 5 == 0 ? rng() % 8 : 'a' + rng() % 26));
            const auto &e = ends[rng() % std::size(ends)];
            data.push_back(e[0]);
            if (e[1]) data.push_back(e[1]);
        }
        // Cuts off the overshoot, so data may stop inside a line or between CR and LF.
        data.resize(want);
        const uint16_t sizes[] = {1, 2, 7, 8, 9, 16, 128, 129, 4096};
        const uint16_t size = sizes[rng() % std::size(sizes)];
        const uint32_t maxRead = rng() % 3 == 0 ? 1 + rng() % 900 : 0;
        MemFile a(data), b(data);
        a.maxRead = b.maxRead = maxRead;
        Stream sa(a), sb(b);
        // The cap bounds rounds with tiny sizes: at size 1, thousands of bytes would take
        // thousands of calls.
        for (int line = 0; line < 400; ++line) {
            std::vector<char> ba(size + 1u, 'X'), bb(size + 1u, 'X');
            const uint16_t ra = ReadTextLineStepwise(ba.data(), size, sa);
            const uint16_t rb = ReadTextLine(bb.data(), size, sb);
            const std::string at = "round " + std::to_string(round) + " line " + std::to_string(line);
            ASSERT_EQ(rb, ra) << at;
            ASSERT_EQ(bb, ba) << at;
            ASSERT_EQ(b.reads, a.reads) << at;
            ASSERT_EQ(b.seeks, a.seeks) << at;
            ASSERT_EQ(b.tells, a.tells) << at;
            ASSERT_EQ(sb.get()->count, sa.get()->count) << at;
            ASSERT_EQ(sb.get()->bufPos, sa.get()->bufPos) << at;
            ASSERT_EQ(sb.get()->bufLen, sa.get()->bufLen) << at;
            // The two buffers lie at different addresses, so offsets are compared, not pointers.
            ASSERT_EQ(sb.get()->ptr - sb.get()->buffer, sa.get()->ptr - sa.get()->buffer) << at;
            if (ra == 0) break;
        }
    }
}
