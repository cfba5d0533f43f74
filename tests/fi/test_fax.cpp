// Group 3 fax: bit reversal, the bit-string search at every bit position and at the end of the
// data, whole pages stored in either bit order, and the per-thread scratch buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"
#include "scan_check.h"

using namespace vytest;
using namespace vytest::family::fax;

#ifdef FI_WIDE_SCANS
// The switch the narrow run of this suite relies on: with it the 256-bit versions never run.
TEST(FaxBits, NarrowScansSwitchTakesEffect)
{
    if (getenv("VYFI_NARROW_SCANS")) EXPECT_FALSE(FIWideScans());
    else EXPECT_EQ(FIWideScans(), __builtin_cpu_supports("avx2") != 0);
}
#endif

TEST(FaxBits, ReverseTableAndReverseBits)
{
    unsigned char table[256];
    BuildReverseTable(table);
    EXPECT_EQ(table[0x00], 0x00);
    EXPECT_EQ(table[0x01], 0x80);
    EXPECT_EQ(table[0x0F], 0xF0);
    EXPECT_EQ(table[0x28], 0x14);
    EXPECT_EQ(table[0x9B], 0xD9);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], Reversed((unsigned char)i)) << "entry " << i;

    unsigned char buf[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    ReverseBits(buf, 0, table);
    EXPECT_EQ(buf[0], 0x01);
    ReverseBits(buf, 4, table);
    const unsigned char want[6] = {0x80, 0x40, 0xC0, 0x20, 0x05, 0x06};
    EXPECT_EQ(0, std::memcmp(buf, want, 6));
}

// The 24-bit blank-line pattern placed at every bit position of a 16-byte string of 1 bits:
// found there and nowhere else, the position moved 24 bits on; found with the byte count ending
// at the byte of its last bit, not with one byte fewer even though the buffer goes on.
TEST(FaxBits, FindNextCodeAtEveryBitPosition)
{
    const std::string pattern = std::string(kEol) + kWhite1728 + "001";
    for (size_t start = 0; start + 24 <= 128; ++start) {
        std::string bits(128, '1');
        bits.replace(start, 24, pattern);
        Bytes buf = pack(bits);
        SCOPED_TRACE("pattern at bit " + std::to_string(start));

        unsigned char *p = buf.data();
        uint16_t bit = 0;
        EXPECT_EQ(FindNextCode(&p, &bit, 16, 0xFFFFFF00u, 0x0014D900u, 24), start == 0 ? 1 : 2);
        EXPECT_EQ(p - buf.data(), (ptrdiff_t)((start + 24) / 8));
        EXPECT_EQ(bit, (start + 24) % 8);

        p = buf.data() + start / 8;
        bit = (uint16_t)(start % 8);
        EXPECT_EQ(FindNextCode(&p, &bit, (uint16_t)(16 - start / 8), 0xFFFFFF00u, 0x0014D900u, 24), 1);

        const uint16_t lastByte = (uint16_t)((start + 23) / 8);
        p = buf.data();
        bit = 0;
        EXPECT_EQ(FindNextCode(&p, &bit, lastByte + 1, 0xFFFFFF00u, 0x0014D900u, 24), start == 0 ? 1 : 2);
        p = buf.data();
        bit = 0;
        EXPECT_EQ(FindNextCode(&p, &bit, lastByte, 0xFFFFFF00u, 0x0014D900u, 24), 0);
        EXPECT_EQ(p, buf.data());  // a failed search leaves the position alone
        EXPECT_EQ(bit, 0);
    }
}

TEST(FaxBits, FindNextCodeEdges)
{
    Bytes buf = pack(std::string(5, '1') + kBlankLine + std::string(30, '1'));
    unsigned char *p = buf.data();
    uint16_t bit = 0;
    EXPECT_EQ(FindNextCode(&p, &bit, 0, 0xFFFFFF00u, 0x0014D900u, 24), 0);  // nothing to search
    EXPECT_EQ(p, buf.data());

    // Skip 0 leaves the position at the match.
    EXPECT_EQ(FindNextCode(&p, &bit, (uint16_t)buf.size(), 0xFFFFFF00u, 0x0014D900u, 0), 2);
    EXPECT_EQ(p, buf.data());
    EXPECT_EQ(bit, 5);

    // A bit index that names no bit of a byte finds nothing and changes nothing.
    p = buf.data();
    bit = 8;
    EXPECT_EQ(FindNextCode(&p, &bit, (uint16_t)buf.size(), 0xFFFFFF00u, 0x0014D900u, 24), 0);
    EXPECT_EQ(p, buf.data());
    EXPECT_EQ(bit, 8);
}

TEST(FaxBits, IsFaxGroup3ReversesOnlyCountBytes)
{
    Bytes page = LsbFirst(pack(lines(kBlankLine, 2)));
    Bytes buf = page + bytes({0x01, 0x02});
    EXPECT_EQ(IsFaxGroup3(buf.data(), (uint16_t)page.size()), 1);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + (ptrdiff_t)page.size()), pack(lines(kBlankLine, 2)));
    EXPECT_EQ(buf[page.size()], 0x01);
    EXPECT_EQ(buf[page.size() + 1], 0x02);
}

TEST(Fax, Pages)
{
    const std::string twoBlank = lines(kBlankLine, 2);
    const std::string cut = kBlankLine + kBlankLine.substr(0, 24);  // second pattern ends at bit 52
    const Bytes cutBytes = LsbFirst(pack(cut));                   // 7 bytes: bit 52 is in byte 6
    struct Case {
        const char *name;
        Bytes data;
        FileId want;
    } cases[] = {
        {"two blank lines first", LsbFirst(pack(twoBlank + lines(kTextLine, 40))), 1505},
        {"blank lines apart, at odd bits", LsbFirst(pack("101" + kBlankLine + lines(kTextLine, 7) + kBlankLine)), 1505},
        {"blank lines closing a page", LsbFirst(pack(lines(kTextLine, 100) + lines(kBlankLine, 6))), 1505},
        {"most significant bit first", pack(twoBlank + lines(kTextLine, 40)), 0},
        {"one blank line", LsbFirst(pack(kBlankLine + lines(kTextLine, 40))), 0},
        {"blank lines after 2048 bytes", LsbFirst(pack(lines(kTextLine, 700) + lines(kBlankLine, 10))), 0},
        {"ends with the second pattern", cutBytes, 1505},
        {"ends inside the second pattern", Bytes(cutBytes.begin(), cutBytes.end() - 1), 0},
        {"three bytes of zero", fill(3), 0},
        {"empty", Bytes{}, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(Recognise(FIFax, c.data), c.want) << c.name;
}

TEST(Fax, ReadsTheHandleAndLeavesTheStreamAlone)
{
    Bytes page = LsbFirst(pack(lines(kBlankLine, 2) + lines(kTextLine, 1000)));
    ASSERT_GT(page.size(), 3000u);
    MemFile f(page);
    Stream s(f);
    for (int i = 0; i < 10; ++i) vxgetc(s);
    std::memset(gFaxBuf, 0xAA, FI_FAXBUF_SIZE);

    EXPECT_EQ(FIFax(s), 1505);
    for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(gFaxBuf[i], Reversed(page[i])) << "byte " << i;
    EXPECT_EQ(gFaxBuf[2048], 0xAA);  // no more than 2048 bytes are read
    EXPECT_EQ(VwCharTell(s), 10u);
    EXPECT_EQ(vxgetc(s), page[10]);

    f.failReads = true;
    EXPECT_EQ(FIFax(s), 0);
}

// Two threads identifying at once: each gets its own answer and its own reversed bytes.
TEST(Fax, ConcurrentIdentificationsKeepTheirOwnBuffers)
{
    const Bytes fax = LsbFirst(pack(lines(kBlankLine, 2) + lines(kTextLine, 300)));
    const Bytes notFax = pack(lines(kBlankLine, 2) + lines(kTextLine, 300));
    std::atomic<int> ready{0};
    auto run = [&](const Bytes &data, FileId want, int &wrong) {
        MemFile f(data);
        Stream s(f);
        ready++;
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
            bool ok = FIFax(s) == want;
            for (size_t j = 0; ok && j < data.size(); ++j) ok = gFaxBuf[j] == Reversed(data[j]);
            if (!ok) wrong++;
        }
    };
    int wrongFax = 0, wrongOther = 0;
    std::thread a(run, std::cref(fax), FileId(1505), std::ref(wrongFax));
    std::thread b(run, std::cref(notFax), FileId(0), std::ref(wrongOther));
    a.join();
    b.join();
    EXPECT_EQ(wrongFax, 0);
    EXPECT_EQ(wrongOther, 0);
}

// Through the whole table: no earlier row claims a bare fax page.
TEST(Fax, IdentifiedThroughTheTable)
{
    EXPECT_EQ(identify(LsbFirst(pack(lines(kBlankLine, 3) + lines(kTextLine, 200))), "page.g3"), 1505);
    EXPECT_NE(identify(pack(lines(kBlankLine, 3) + lines(kTextLine, 200)), "page.g3"), 1505);
}

// The search, stepped one bit at a time as the format is described: shift the window left,
// and at each byte boundary move the next counted byte into its low 8 bits.  The library's
// search must find the same position with the same result for any mask and code.
namespace {

int16_t FindStepwise(unsigned char **bytePos, uint16_t *bitIndex, uint16_t byteCount, uint32_t mask, uint32_t code,
                     uint16_t skip)
{
    if (byteCount == 0 || *bitIndex > 7) return 0;
    unsigned char *p = *bytePos;
    uint16_t bit = *bitIndex, remaining = byteCount;
    uint32_t w = 0;
    for (uint16_t i = 0; i < 4; ++i) w = w << 8 | (i < remaining ? p[i] : 0u);
    w <<= bit;
    bool stepped = false;
    while ((w & mask) != code) {
        w <<= 1;
        stepped = true;
        if (++bit == 8) {
            bit = 0;
            ++p;
            if (remaining >= 5) w |= p[3];
            if (--remaining == 0) return 0;
        }
    }
    uint32_t bits = uint32_t(bit) + skip;
    *bytePos = p + bits / 8;
    *bitIndex = uint16_t(bits % 8);
    return stepped ? 2 : 1;
}

}  // namespace

TEST(FaxBits, FindNextCodeAgreesWithTheStepwiseSearch)
{
    uint32_t x = 0x2545F491u;
    auto next = [&] { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; };
    const uint32_t masks[] = {0xFFFFFF00u, 0xFFF00000u, 0xFF000000u, 0xF0000000u, 0xFFFFFFFFu, 0x00FFFF00u};
    for (int round = 0; round < 20000; ++round) {
        std::vector<unsigned char> buf(1 + next() % 40);
        for (auto &c : buf) c = (unsigned char)(next() % 4 == 0 ? 0 : next());  // zeros make matches likely
        const uint32_t mask = masks[next() % std::size(masks)];
        uint32_t code = mask == 0xFFFFFF00u && next() % 2 ? 0x0014D900u : next() & mask;
        if (next() % 3 == 0) code &= 0x0FFFFFFFu & mask;
        if (next() % 3 == 0) code &= 0x0003FFFFu & mask;  // long leading runs of 0
        const uint16_t count = uint16_t(next() % (buf.size() + 1));
        const uint16_t startBit = uint16_t(next() % 8), skip = uint16_t(next() % 30);
        unsigned char *p1 = buf.data(), *p2 = buf.data();
        uint16_t b1 = startBit, b2 = startBit;
        int16_t r1 = FindNextCode(&p1, &b1, count, mask, code, skip);
        int16_t r2 = FindStepwise(&p2, &b2, count, mask, code, skip);
        ASSERT_EQ(r1, r2) << "round " << round;
        ASSERT_EQ(p1 - buf.data(), p2 - buf.data()) << "round " << round;
        ASSERT_EQ(b1, b2) << "round " << round;
    }
}

// The whole check as it was first written: the table reversal and two calls of the general
// bit-by-bit search; the reference for the library's, which reverses eight bytes at a time and
// tries many starts of the pattern at once.
namespace {

int16_t IsFaxGroup3Stepwise(unsigned char *buf, uint16_t count)
{
    unsigned char table[256];
    BuildReverseTable(table);
    ReverseBits(buf, count, table);
    unsigned char *p = buf;
    uint16_t bit = 0;
    if (FindStepwise(&p, &bit, count, 0xFFFFFF00u, 0x0014D900u, 24) == 0) return 0;
    size_t used = (size_t)(p - buf);
    uint16_t left = used < count ? (uint16_t)(count - used) : 0;
    return FindStepwise(&p, &bit, left, 0xFFFFFF00u, 0x0014D900u, 24) != 0 ? 1 : 0;
}

FileId FaxStepwise(VwCharStream *s)
{
    uint16_t count = 0;
    if (VwBlockSeek(s->handle, 0, 0) != 0) return 0;
    if (VwBlockRead(s->handle, gFaxBuf, 2048, &count) != 0) return 0;
    return IsFaxGroup3Stepwise(gFaxBuf, count) && count != 0 ? 1505 : 0;
}

// Bits of a string of '0' and '1' written into a buffer from bit position at on.
void PutBits(Bytes &b, size_t at, const std::string &bits)
{
    for (size_t i = 0; i < bits.size() && (at + i) / 8 < b.size(); ++i) {
        unsigned char m = (unsigned char)(0x80u >> ((at + i) % 8));
        b[(at + i) / 8] = bits[i] == '1' ? (unsigned char)(b[(at + i) / 8] | m) : (unsigned char)(b[(at + i) / 8] & ~m);
    }
}

}  // namespace

// Random buffers of every length up to a little over 2048 bytes, with zero patches, pieces of
// the pattern and whole patterns at random bit positions (near each other, overlapping, cut by
// the end of the data): the answer and the reversed bytes are the reference's.
TEST(FaxFast, IsFaxGroup3SameAsTheStepwiseCheck)
{
    Rng rng(1505);
    const std::string pattern = std::string(kEol) + kWhite1728 + "001";
    int found = 0;
    for (int round = 0; round < 6000; ++round) {
        Bytes buf(rng.below(round % 10 == 0 ? 2100 : 80));
        for (auto &c : buf) c = (unsigned char)(rng.below(3) == 0 ? 0 : rng.next());
        const size_t bits = buf.size() * 8;
        for (int k = (int)rng.below(5); k > 0 && bits; --k) {
            const size_t at = rng.below((uint32_t)bits);
            switch (rng.below(3)) {
            case 0: PutBits(buf, at, pattern); break;
            case 1: PutBits(buf, at, pattern.substr(0, 1 + rng.below(23))); break;
            default: PutBits(buf, at, std::string(8 + rng.below(20), '0')); break;
            }
        }
        if (rng.below(2)) buf = LsbFirst(buf);
        Bytes a = buf + bytes({0x5A, 0xA5}), b = a;  // bytes past the count stay as they are
        const uint16_t count = (uint16_t)buf.size();
        const int16_t fast = IsFaxGroup3(a.data(), count);
        ASSERT_EQ(fast, IsFaxGroup3Stepwise(b.data(), count)) << "round " << round << ", " << count << " bytes";
        ASSERT_EQ(a, b) << "round " << round;
        found += fast;
    }
    EXPECT_GT(found, 0);
}

// Two patterns at every pair of nearby bit positions of short buffers, on a background of 1
// bits or of zeros: each start and end of a 16-byte block the search passes over at once, and
// every end of the data, meet a pattern somewhere.
TEST(FaxFast, PatternsAtEveryBitPositionSameAsTheStepwiseCheck)
{
    const std::string pattern = std::string(kEol) + kWhite1728 + "001";
    int found = 0, cases = 0;
    for (size_t size = 3; size <= 48; ++size) {
        for (size_t first = 0; first + 24 <= size * 8 + 8; ++first) {
            for (size_t gap : {0u, 1u, 7u, 8u, 9u, 100u}) {
                for (char background : {'1', '0'}) {
                    Bytes buf(size, background == '1' ? 0xFF : 0x00);
                    PutBits(buf, first, pattern);
                    PutBits(buf, first + 24 + gap, pattern);
                    buf = LsbFirst(buf);
                    Bytes a = buf + bytes({0x00, 0x14, 0xD9}), b = a;  // what lies past the count is no pattern
                    const int16_t fast = IsFaxGroup3(a.data(), (uint16_t)size);
                    ASSERT_EQ(fast, IsFaxGroup3Stepwise(b.data(), (uint16_t)size))
                        << size << " bytes, patterns at bits " << first << " and " << first + 24 + gap;
                    ASSERT_EQ(a, b);
                    found += fast;
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(found, cases / 4);
}

// FIFax itself, on pages and damaged pages, through handles that misbehave.
TEST(FaxFast, SameAsTheStepwiseRecogniser)
{
    const std::vector<Bytes> fixtures = {
        LsbFirst(pack(lines(kBlankLine, 2) + lines(kTextLine, 40))),
        LsbFirst(pack("101" + kBlankLine + lines(kTextLine, 7) + kBlankLine)),
        LsbFirst(pack(lines(kTextLine, 100) + lines(kBlankLine, 6))),
        LsbFirst(pack(lines(kTextLine, 320) + lines(kBlankLine, 3))),
    };
    expectSameAsReference(FIFax, FaxStepwise, fixtures, {0x00, 0x80, 0x28, 0x9B, 0xB2, 0x01}, 200);
}
