// The buffered stream: seeks inside the buffer do no I/O, refills repair a handle moved by
// block access, and end of data stays end of data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "memfile.h"
#include "scan_check.h"

using namespace vytest;

static Bytes Counting(size_t n)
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
    MemFile f(Counting(100));
    Stream s(f);
    for (int i = 0; i <= 10; ++i) vxgetc(s);
    f.resetCounts();
    ASSERT_EQ(VwCharSeek(s, 0, 0), 0);
    EXPECT_EQ(vxgetc(s), 0);
    EXPECT_EQ(f.reads + f.seeks + f.tells, 0);
}

TEST(Stream, RelativeAndEndSeeks)
{
    MemFile f(Counting(100));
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
    MemFile f(Counting(10));
    Stream s(f);
    ASSERT_EQ(VwCharSeek(s, 500, 0), 0);
    EXPECT_EQ(vxgetc(s), -1);
    EXPECT_EQ(VwCharSeek(s, -1, 0), -1);  // before the start: the handle refuses
    ASSERT_EQ(VwCharSeek(s, 9, 0), 0);      // the stream is usable again
    EXPECT_EQ(vxgetc(s), 9);
}

TEST(Stream, ExactBufferSizeNeedsOneMoreReadForEnd)
{
    MemFile f(Counting(2048));
    Stream s(f);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(vxgetc(s), i & 0xFF);
    f.resetCounts();
    EXPECT_EQ(vxgetc(s), -1);
    EXPECT_EQ(f.reads, 1);
}

TEST(Stream, RefillAfterForeignBlockReadReseeks)
{
    MemFile f(Counting(5000));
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
    MemFile f(Counting(100));
    Stream s(f);
    vxgetc(s);
    ASSERT_EQ(VwBlockSeek(s.get()->handle, 50, 0), 0);
    EXPECT_EQ(vxgetc(s), 1);
}

TEST(Stream, FailedBlockReadStillReportsItsCount)
{
    MemFile f(Counting(100));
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
    MemFile f(Counting(300));
    f.maxRead = 7;
    Stream s(f);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(vxgetc(s), i & 0xFF) << i;
    EXPECT_EQ(vxgetc(s), -1);
}

namespace {

// A handle over a file of any size up to 4 GiB that exists only as a rule: its bytes are
// zero except the tail given, which ends the file.  Its seek refuses a target before the
// start, as the host's does; positions are 64-bit inside, reported as unsigned 32-bit.
class HugeFile {
public:
    HugeFile(uint64_t size, Bytes tail) : size_(size), tail_(std::move(tail))
    {
        rec_.procs = &kProcs;
        rec_.self = this;
    }
    IOHandle handle() { return reinterpret_cast<IOHandle>(&rec_); }
    uint64_t pos = 0;
    uint64_t bytesRead = 0;

private:
    struct Rec {
        const IOHandleProcs *procs;
        HugeFile *self;
    };
    Rec rec_;
    uint64_t size_;
    Bytes tail_;
    static HugeFile *of(IOHandle h) { return reinterpret_cast<Rec *>(h)->self; }
    unsigned char at(uint64_t p) const
    {
        uint64_t tailStart = size_ - tail_.size();
        return p >= tailStart ? tail_[p - tailStart] : 0;
    }
    static IOERR close(IOHandle) { return 0; }
    static IOERR read(IOHandle h, void *dst, uint32_t size, uint32_t *count)
    {
        HugeFile *m = of(h);
        uint64_t n = m->pos < m->size_ ? std::min<uint64_t>(size, m->size_ - m->pos) : 0;
        for (uint64_t i = 0; i < n; ++i) static_cast<unsigned char *>(dst)[i] = m->at(m->pos + i);
        m->pos += n;
        m->bytesRead += n;
        *count = uint32_t(n);
        return 0;
    }
    static IOERR write(IOHandle, const void *, uint32_t, uint32_t *) { return IOERR_NOTSUPPORTED; }
    static IOERR seek(IOHandle h, uint16_t origin, int32_t offset)
    {
        HugeFile *m = of(h);
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->pos) : int64_t(m->size_);
        if (origin > 2 || base + offset < 0) return IOERR_SEEK;
        m->pos = uint64_t(base + offset);
        return 0;
    }
    static IOERR tell(IOHandle h, uint32_t *pos)
    {
        if (of(h)->pos > UINT32_MAX) return IOERR_TOOBIG;
        *pos = uint32_t(of(h)->pos);
        return 0;
    }
    static IOERR getinfo(IOHandle, uint32_t, void *) { return IOERR_BADSELECTOR; }
    static IOERR open(IOHandle *out, uint32_t, const void *, uint32_t)
    {
        *out = nullptr;
        return IOERR_NOTSUPPORTED;
    }
    static constexpr IOHandleProcs kProcs = {close, read, write, seek, tell, getinfo, open};
};

}  // namespace

// Seeks from the end reach the last bytes of every file whose positions fit in 32 bits
// unsigned, on both sides of 2^31, and a refill after block access finds its way back there.
TEST(Stream, EndSeeksReachTheTailOfFilesUpTo4GiB)
{
    const Bytes tail = bytes({'t', 'a', 'i', 'l', '!', '!', '.'});
    for (uint64_t size : {uint64_t(2147483000u), uint64_t(0x7FFFFFFFu), uint64_t(0x80000000u),
                          uint64_t(0x80000007u), uint64_t(0xC0000000u), uint64_t(0xFFFFFFFFu)}) {
        SCOPED_TRACE("size " + std::to_string(size));
        HugeFile f(size, tail);
        std::unique_ptr<VwCharStream, IOHandle (*)(VwCharStream *)> stream(VwBlockToChar(f.handle()), VwCharToBlock);
        VwCharStream *s = stream.get();
        ASSERT_EQ(VwCharSeek(s, -7, 2), 0);
        EXPECT_EQ(VwCharTell(s), uint32_t(size - 7));
        for (unsigned char c : tail) EXPECT_EQ(vxgetc(s), c);
        EXPECT_EQ(vxgetc(s), -1);

        // Back from the end relative to the stream, then a foreign block seek and a refill.
        ASSERT_EQ(VwCharSeek(s, -3, 2), 0);
        EXPECT_EQ(vxgetc(s), '!');
        ASSERT_EQ(VwBlockSeek(f.handle(), 0, 0), 0);
        ASSERT_EQ(VwCharSeek(s, -1, 1), 0);  // inside the buffer: the foreign seek does not matter
        EXPECT_EQ(vxgetc(s), '!');
        EXPECT_EQ(VwCharTell(s), uint32_t(size - 2));

        ASSERT_EQ(VwCharSeek(s, -200, 2), 0);
        ASSERT_EQ(VwBlockSeek(f.handle(), 0, 0), 0);
        EXPECT_EQ(vxgetc(s), 0);  // the refill puts the handle back 200 bytes before the end
        ASSERT_EQ(VwCharSeek(s, 198, 1), 0);
        EXPECT_EQ(vxgetc(s), '.');
        EXPECT_LT(f.bytesRead, 10000u);
    }
}

// The row anchored at the last seven bytes identifies a file past 2 GiB, and no identification
// of such a file reads more than a few KiB of it.
TEST(Stream, EndAnchoredRowOnAFilePast2GiB)
{
    const Bytes tail = bytes({'0', 0x02, 0xFE, 0xFC, 0xFE, 0x01, 0x00});
    for (uint64_t size : {uint64_t(2147483000u), uint64_t(0x80000007u), uint64_t(0xFFFFFFFFu)}) {
        HugeFile f(size, tail);
        FileId id = 0;
        FIIdHandle(f.handle(), &id);
        EXPECT_EQ(id, 1063) << "size " << size;
        EXPECT_LT(f.bytesRead, 1u << 20) << "size " << size;
    }
}

namespace {

// The stream's reader as it reads in the plain words of its contract, everything inline and
// one seek of the handle for every position (the end's positions in steps, and nothing read
// past 4 GiB, as the library mends them): the reference for vxgetc, the buffered-byte access
// and VwCharSeek.
int RefFilbuf(VwCharStream *s)
{
    uint32_t here = 0, got = 0;
    const uint64_t end = uint64_t(s->bufPos) + s->bufLen;  // positions end at 4 GiB
    if (end > UINT32_MAX) {
        s->count = -1;
        return -1;
    }
    s->bufPos = uint32_t(end);
    if (s->handle->procs->tell(s->handle, &here) != 0 || here != s->bufPos) (void)VwHandleSeekTo(s->handle, s->bufPos);
    if (s->handle->procs->read(s->handle, s->buffer, VW_BUFSIZE, &got) != 0 || got > VW_BUFSIZE) got = 0;
    if (uint64_t(s->bufPos) + got > (uint64_t(1) << 32)) got = uint32_t((uint64_t(1) << 32) - s->bufPos);
    s->bufLen = got;
    if (got == 0) {
        s->count = -1;
        return -1;
    }
    s->count = (int16_t)(got - 1);
    s->ptr = s->buffer + 1;
    return s->buffer[0];
}

int RefGetc(VwCharStream *s)
{
    if (--s->count < 0) return RefFilbuf(s);
    return *s->ptr++;
}

int RefSeek(VwCharStream *s, int32_t offset, int16_t origin)
{
    uint32_t target;
    if (origin == 1) {
        target = (uint32_t)offset + VwCharTell(s);
    } else if (origin == 2) {
        uint32_t pos = 0;
        if (s->handle->procs->seek(s->handle, 2, offset) != 0) return -1;
        if (s->handle->procs->tell(s->handle, &pos) != 0) return -1;
        target = pos;
    } else {
        target = (uint32_t)offset;
    }
    if (target >= s->bufPos && target - s->bufPos < s->bufLen) {
        s->count = (int16_t)(s->bufLen - (target - s->bufPos));
        s->ptr = s->buffer + (target - s->bufPos);
        return 0;
    }
    s->bufLen = 0;
    s->count = 0;
    s->bufPos = target;
    if (origin == 2) return VwHandleSeekTo(s->handle, target);
    return s->handle->procs->seek(s->handle, 0, (int32_t)target) != 0 ? -1 : 0;
}

struct StreamPair {
    ScriptedFile fa, fb;
    VwCharStream *a, *b;
    StreamPair(const Bytes &data, uint32_t seed, uint32_t faults)
        : fa(data, seed, faults), fb(data, seed, faults), a(VwBlockToChar(fa.handle())), b(VwBlockToChar(fb.handle()))
    {
    }
    ~StreamPair()
    {
        VwCharToBlock(a);
        VwCharToBlock(b);
    }
    bool same() const
    {
        return a->count == b->count && a->bufLen == b->bufLen && a->bufPos == b->bufPos &&
               (a->count < 0 || a->ptr - a->buffer == b->ptr - b->buffer) &&
               std::memcmp(a->buffer, b->buffer, a->bufLen) == 0 && fa.log == fb.log;
    }
};

}  // namespace

// Random runs of reads, seeks of every origin (inside, at the edge of and outside the buffer,
// before the start and past the end), bytes taken in place from the buffer, put-backs and
// foreign block reads, through handles with short, failed and partial reads and failed
// seeks: the library's reader and the reference give the same results and leave the same
// stream and the same trail of handle operations after every step.
TEST(StreamFast, SameAsTheStraightforwardReader)
{
    Rng rng(2048);
    for (int round = 0; round < 400; ++round) {
        const size_t size = rng.below(4) == 0 ? rng.below(40) : rng.below(9000);
        Bytes data(size);
        for (auto &c : data) c = (unsigned char)rng.next();
        StreamPair p(data, rng.next(), round % 4 == 0 ? 0 : rng.below(40));
        for (int step = 0; step < 300; ++step) {
            int ra = 0, rb = 0;
            const uint32_t op = rng.below(10);
            if (op < 4) {
                ra = vxgetc(p.a);
                rb = RefGetc(p.b);
            } else if (op < 7) {
                const int16_t origin = (int16_t)rng.below(4);
                const uint32_t tell = VwCharTell(p.b);
                int32_t offset;
                switch (rng.below(4)) {
                case 0: offset = (int32_t)rng.below((uint32_t)size + 100); break;
                case 1: offset = (int32_t)(p.b->bufPos + p.b->bufLen) - (int32_t)rng.below(3) - (origin == 1 ? (int32_t)tell : 0); break;
                case 2: offset = -(int32_t)rng.below(3000); break;
                default: offset = (int32_t)rng.next(); break;
                }
                if (origin == 2) offset = -(int32_t)rng.below((uint32_t)size + 50);
                ra = VwCharSeek(p.a, offset, origin);
                rb = RefSeek(p.b, offset, origin);
            } else if (op == 7) {
                // Bytes in place: as many as are buffered, or fewer, against as many reads.
                uint32_t n = VwCharBuffered(p.a);
                if (n) n = 1 + rng.below(n);
                VwCharConsume(p.a, n);
                for (uint32_t i = 0; i < n; ++i) rb = RefGetc(p.b);
                ra = rb;
            } else if (op == 8) {
                const int c = RefGetc(p.b);
                ra = vxgetc(p.a);
                vxungetc(p.a, ra);
                vxungetc(p.b, c);
                rb = c;
            } else {
                unsigned char block[64];
                uint16_t ga = 0, gb = 0;
                const int32_t at = (int32_t)rng.below((uint32_t)size + 10);
                ra = VwBlockSeek(p.a->handle, at, 0) * 2 + VwBlockRead(p.a->handle, block, 64, &ga);
                rb = VwBlockSeek(p.b->handle, at, 0) * 2 + VwBlockRead(p.b->handle, block, 64, &gb);
                ASSERT_EQ(ga, gb);
            }
            ASSERT_EQ(ra, rb) << "round " << round << ", step " << step << ", operation " << op;
            ASSERT_TRUE(p.same()) << "round " << round << ", step " << step << ", operation " << op;
        }
    }
}

// A stream that has read up to 4 GiB, the last position a 32-bit offset names, is at its end:
// it never wraps round to the start of a larger file, so no scan can run on for ever.
TEST(Stream, ReadingEndsAt4GiB)
{
    const Bytes tail = fill(100, 0xBE);
    HugeFile f(uint64_t(1) << 32 | 100, tail);
    std::unique_ptr<VwCharStream, IOHandle (*)(VwCharStream *)> stream(VwBlockToChar(f.handle()), VwCharToBlock);
    VwCharStream *s = stream.get();
    ASSERT_EQ(VwCharSeek(s, -110, 2), 0);
    EXPECT_EQ(VwCharTell(s), 0xFFFFFFF6u);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(vxgetc(s), 0) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vxgetc(s), -1);  // not the 0xBE bytes past 4 GiB
    ASSERT_EQ(VwCharSeek(s, 0, 0), 0);  // a seek leaves the end as always
    EXPECT_EQ(vxgetc(s), 0);
}
