// The buffered stream: seeks inside the buffer do no I/O, refills repair a handle moved by
// block access, and end of data stays end of data.
#include <gtest/gtest.h>

#include "memfile.h"

using namespace vytest;

static Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
    return b;
}

TEST(Stream, EmptyFileStaysAtEndUntilASeek)
{
    MemFile f({});
    Stream s(f);
    for (int i = 0; i < 40000; ++i) ASSERT_EQ(vxgetc(s), -1) << i;  // a 16-bit count must not wrap
    f.data_ = bytes({7});
    ASSERT_EQ(VwCharSeek(s, 0, 0), 0);
    EXPECT_EQ(vxgetc(s), 7);
}

TEST(Stream, SeekInsideBufferDoesNoIo)
{
    MemFile f(counting(100));
    Stream s(f);
    for (int i = 0; i <= 10; ++i) vxgetc(s);
    f.resetCounts();
    ASSERT_EQ(VwCharSeek(s, 0, 0), 0);
    EXPECT_EQ(vxgetc(s), 0);
    EXPECT_EQ(f.reads + f.seeks + f.tells, 0);
}

TEST(Stream, RelativeAndEndSeeks)
{
    MemFile f(counting(100));
    Stream s(f);
    for (int i = 0; i <= 5; ++i) vxgetc(s);
    ASSERT_EQ(VwCharSeek(s, -2, 1), 0);
    EXPECT_EQ(vxgetc(s), 4);
    ASSERT_EQ(VwCharSeek(s, -7, 2), 0);
    EXPECT_EQ(VwCharTell(s), 93u);
    EXPECT_EQ(vxgetc(s), 93);
    ASSERT_EQ(VwCharSeek(s, 3, 3), 0);  // an unknown origin counts from the start
    EXPECT_EQ(vxgetc(s), 3);
}

TEST(Stream, SeekPastEndThenEndOfData)
{
    MemFile f(counting(10));
    Stream s(f);
    ASSERT_EQ(VwCharSeek(s, 500, 0), 0);
    EXPECT_EQ(vxgetc(s), -1);
    EXPECT_EQ(VwCharSeek(s, -1, 0), -1);  // before the start: the handle refuses
    ASSERT_EQ(VwCharSeek(s, 9, 0), 0);      // the stream is usable again
    EXPECT_EQ(vxgetc(s), 9);
}

TEST(Stream, ExactBufferSizeNeedsOneMoreReadForEnd)
{
    MemFile f(counting(2048));
    Stream s(f);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(vxgetc(s), i & 0xFF);
    f.resetCounts();
    EXPECT_EQ(vxgetc(s), -1);
    EXPECT_EQ(f.reads, 1);
}

TEST(Stream, RefillAfterForeignBlockReadReseeks)
{
    MemFile f(counting(5000));
    Stream s(f);
    for (int i = 0; i < 2048; ++i) vxgetc(s);  // buffer 0..2047 consumed
    unsigned char block[16];
    uint16_t got = 0;
    ASSERT_EQ(VwBlockSeek(s.get()->handle, 4000, 0), 0);
    ASSERT_EQ(VwBlockRead(s.get()->handle, block, 16, &got), 0);
    EXPECT_EQ(got, 16);
    f.resetCounts();
    EXPECT_EQ(vxgetc(s), 2048 & 0xFF);  // the stream's own position, not the handle's
    EXPECT_EQ(f.seeks, 1);
    // A refill when nothing moved the handle spends one tell and no seek.
    for (int i = 0; i < 2047; ++i) vxgetc(s);
    f.resetCounts();
    EXPECT_EQ(vxgetc(s), 4096 & 0xFF);
    EXPECT_EQ(f.tells, 1);
    EXPECT_EQ(f.seeks, 0);
}

TEST(Stream, BufferedBytesIgnoreForeignSeeks)
{
    MemFile f(counting(100));
    Stream s(f);
    vxgetc(s);
    ASSERT_EQ(VwBlockSeek(s.get()->handle, 50, 0), 0);
    EXPECT_EQ(vxgetc(s), 1);
}

TEST(Stream, FailedBlockReadStillReportsItsCount)
{
    MemFile f(counting(100));
    f.failReads = true;
    unsigned char block[10];
    uint16_t got = 0;
    EXPECT_EQ(VwBlockRead(f.handle(), block, 10, &got), -1);
    EXPECT_EQ(got, 10);
    Stream s(f);
    EXPECT_EQ(vxgetc(s), -1);  // a failed read looks like end of data
}

TEST(Stream, ShortReadsAreData)
{
    MemFile f(counting(300));
    f.maxRead = 7;
    Stream s(f);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(vxgetc(s), i & 0xFF) << i;
    EXPECT_EQ(vxgetc(s), -1);
}
