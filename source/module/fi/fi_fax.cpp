// Headerless CCITT Group 3 fax.
//
// One-dimensional (T.4 modified Huffman) scan lines back to back, with no file header, each
// byte stored least significant bit first.  Nothing marks such a file but its codes, so we
// look for what a blank 1728-pixel line produces:
//
//   000000000001   end of line
//   010011011      white make-up code, run of 1728
//   001            first bits of the white terminating code for a run of 0 (00110101)
//
// 24 bits, 0x0014D9 read most significant bit first.  Two of them, at any bit position and
// not overlapping, within the first 2048 bytes identify the file.
//
// gFaxBuf is the scratch buffer that the block-reading recognisers share; it is per thread,
// so identifications on different threads never see each other's bytes.
#include <algorithm>
#include <cstring>

#include "fi_int.h"

#if defined(FI_WIDE_SCANS)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kBlankLineMask = 0xFFFFFF00u;
constexpr uint32_t kBlankLineCode = 0x0014D900u;
constexpr uint16_t kBlankLineBits = 24;
constexpr uint16_t kFaxReadSize = 2048;
constexpr FileId kFaxId = 1505;

#if defined(FI_WIDE_SCANS)
// A table of 16 bytes in both halves of a 256-bit vector, for byte lookups by nibble.
FI_WIDE inline __m256i Table32(const unsigned char (&t)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
}

// ReverseInPlace for whole blocks of 32 bytes from the start; the number of bytes reversed.
FI_WIDE uint32_t ReverseBlocksWide(unsigned char *buf, uint32_t count)
{
    // The reversal of a byte is that of its low nibble, moved up, joined to that of its high one.
    static constexpr unsigned char kLowUp[16] = {0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0,
                                                 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0};
    static constexpr unsigned char kHighDown[16] = {0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE,
                                                    0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};
    const __m256i up = Table32(kLowUp), down = Table32(kHighDown), nibble = _mm256_set1_epi8(15);
    uint32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i *at = reinterpret_cast<__m256i *>(buf + i);
        const __m256i x = _mm256_loadu_si256(at);
        const __m256i r = _mm256_or_si256(_mm256_shuffle_epi8(up, _mm256_and_si256(x, nibble)),
                                          _mm256_shuffle_epi8(down, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
        _mm256_storeu_si256(at, r);
    }
    return i;
}
#endif

// Reverses the bits of every byte, eight bytes at a time where it can: the same bytes as
// ReverseBits with the reversal table.
void ReverseInPlace(unsigned char *buf, uint16_t count, const unsigned char *table)
{
    uint16_t i = 0;
#if defined(FI_WIDE_SCANS)
    if (FIWideScans()) i = (uint16_t)ReverseBlocksWide(buf, count);
#endif
#if defined(__GNUC__)
    // The same steps on two 64-bit lanes at once, where the compiler has vectors.
    typedef uint64_t Lanes __attribute__((vector_size(16)));
    for (; i + 16 <= count; i += 16) {
        Lanes x;
        std::memcpy(&x, buf + i, 16);
        x = (x >> 1 & 0x5555555555555555u) | (x & 0x5555555555555555u) << 1;
        x = (x >> 2 & 0x3333333333333333u) | (x & 0x3333333333333333u) << 2;
        x = (x >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (x & 0x0F0F0F0F0F0F0F0Fu) << 4;
        std::memcpy(buf + i, &x, 16);
    }
#endif
    for (; i + 8 <= count; i += 8) {
        // Each step swaps bits within a byte only, so the order of the bytes in x is immaterial.
        uint64_t x;
        std::memcpy(&x, buf + i, 8);
        x = (x >> 1 & 0x5555555555555555u) | (x & 0x5555555555555555u) << 1;
        x = (x >> 2 & 0x3333333333333333u) | (x & 0x3333333333333333u) << 2;
        x = (x >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (x & 0x0F0F0F0F0F0F0F0Fu) << 4;
        std::memcpy(buf + i, &x, 8);
    }
    ReverseBits(buf + i, (uint16_t)(count - i), table);
}

// Where the pattern starts at bit b (0..7) of byte j, bytes j + 1 and j + 2 lie wholly inside
// it: as a 16-bit word (j + 1 high) they are the pattern's bits 8 - b to 23 - b, one of eight
// words, each naming its b.  Byte j + 2 always holds a 1 bit of the pattern, so it must be a
// byte of the data.  No other pair of bytes can be followed by a match.
constexpr uint16_t PairAt(unsigned b) { return (uint16_t)(kBlankLineCode >> (8 + b)); }

// The start bit whose pair is (hi, lo), or -1 when none is.
inline int StartOfPair(unsigned hi, unsigned lo)
{
    if (hi > (PairAt(0) >> 8)) return -1;  // the highest first byte of a pair
    const unsigned w = hi << 8 | lo;
    for (unsigned b = 0; b < 8; ++b)
        if (w == PairAt(b)) return (int)b;
    return -1;
}

#if defined(__GNUC__)
typedef unsigned char Block __attribute__((vector_size(16)));

// Lanes of the sixteen bytes from p on that are followed by a pair (bytes p + 1 ... p + 17).
inline Block BeginsPair(const unsigned char *p)
{
    Block hi, lo;
    std::memcpy(&hi, p + 1, 16);
    std::memcpy(&lo, p + 2, 16);
    const Block zero = hi == 0;
    return ((hi == (PairAt(0) >> 8)) & (lo == (PairAt(0) & 0xFF))) |
           ((hi == (PairAt(1) >> 8)) & (lo == (PairAt(1) & 0xFF))) |
           ((hi == (PairAt(2) >> 8)) & (lo == (PairAt(2) & 0xFF))) |
           ((hi == (PairAt(3) >> 8)) & (lo == (PairAt(3) & 0xFF))) |
           ((hi == (PairAt(4) >> 8)) & (lo == (PairAt(4) & 0xFF))) |
           (zero & ((lo == (PairAt(5) & 0xFF)) | (lo == (PairAt(6) & 0xFF)) | (lo == (PairAt(7) & 0xFF))));
}

inline bool AnyLane(Block b)
{
    uint64_t h[2];
    std::memcpy(h, &b, 16);
    return (h[0] | h[1]) != 0;
}
#endif

#if defined(FI_WIDE_SCANS)
// Nibble tables for byte lookups, 32 lanes at a time: a byte's class is the AND of the
// entry of its low nibble and that of its high nibble, bit b set when both nibbles are
// those of the value b stands for, so only for that byte.
struct NibbleClass {
    unsigned char low[16], high[16];
};

constexpr NibbleClass ClassOf(const unsigned char (&values)[8])
{
    NibbleClass c{};
    for (unsigned b = 0; b < 8; ++b) {
        c.low[values[b] & 15] |= (unsigned char)(1u << b);
        c.high[values[b] >> 4] |= (unsigned char)(1u << b);
    }
    return c;
}

// The bytes of the pair for each start bit b: first (hi) and second (lo).
constexpr unsigned char kPairHi[8] = {PairAt(0) >> 8, PairAt(1) >> 8, PairAt(2) >> 8, PairAt(3) >> 8,
                                      PairAt(4) >> 8, PairAt(5) >> 8, PairAt(6) >> 8, PairAt(7) >> 8};
constexpr unsigned char kPairLo[8] = {PairAt(0) & 0xFF, PairAt(1) & 0xFF, PairAt(2) & 0xFF, PairAt(3) & 0xFF,
                                      PairAt(4) & 0xFF, PairAt(5) & 0xFF, PairAt(6) & 0xFF, PairAt(7) & 0xFF};
constexpr NibbleClass kHiClass = ClassOf(kPairHi);
constexpr NibbleClass kLoClass = ClassOf(kPairLo);

// The classes of 32 bytes: bit b of a lane set when the byte is the one b stands for.
FI_WIDE inline __m256i Classes32(__m256i x, __m256i low, __m256i high)
{
    const __m256i nibble = _mm256_set1_epi8(15);
    return _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(x, nibble)),
                            _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
}

// The pair for start bit b is the only one whose first byte has class bit b and whose second
// byte has it too.
struct PairClasses {
    __m256i hiLow, hiHigh, loLow, loHigh;
};

// Starts 0 to 31 of q, which are starts at + 0 to at + 31 of the data, q[34] being the last
// byte read: the first whose pair is followed by the whole pattern, with the bit that follows
// it in *end.  At start 0 of the data a bit before first is no start.
FI_WIDE inline bool BlankLineIn32(const unsigned char *q, uint32_t at, unsigned first, const PairClasses &c,
                                  uint32_t *end)
{
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 1));
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 2));
    const __m256i both = _mm256_and_si256(Classes32(hi, c.hiLow, c.hiHigh), Classes32(lo, c.loLow, c.loHigh));
    if (_mm256_testz_si256(both, both)) return false;
    uint32_t lanes = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(both, _mm256_setzero_si256())));
    unsigned char starts[32];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(starts), both);
    for (; lanes; lanes &= lanes - 1) {
        const uint32_t l = uint32_t(__builtin_ctz(lanes));
        const unsigned b = unsigned(__builtin_ctz(starts[l]));
        if (at + l == 0 && b < first) continue;
        const uint32_t w = (uint32_t)q[l] << 24 | (uint32_t)q[l + 1] << 16 | (uint32_t)q[l + 2] << 8 | q[l + 3];
        if (((w << b) & kBlankLineMask) == kBlankLineCode) {
            *end = (at + l) * 8 + b + kBlankLineBits;
            return true;
        }
    }
    return false;
}

constexpr bool NoPairEndsInZero()
{
    for (unsigned b = 0; b < 8; ++b)
        if ((PairAt(b) & 0xFF) == 0) return false;
    return true;
}
static_assert(NoPairEndsInZero(), "the last starts are searched with zeros after the count");

// FindBlankLine's search 32 starts to a step, the starts a step's byte classes find compared
// in full, in order.  The last starts, fewer than a step, are searched in a copy of the last
// bytes followed by zeros: bytes past the count read as 0 in the pattern's window, and no pair
// ends in a 0 byte, so a start whose pair would reach past the count is none.
FI_WIDE bool FindBlankLineWide(const unsigned char *p, uint32_t byteCount, unsigned first, uint32_t *end)
{
    const PairClasses c = {Table32(kHiClass.low), Table32(kHiClass.high), Table32(kLoClass.low),
                           Table32(kLoClass.high)};
    uint32_t j = 0;
    for (; j + 34 < byteCount; j += 32)
        if (BlankLineIn32(p + j, j, first, c, end)) return true;
    if (j + 2 >= byteCount) return false;
    unsigned char tail[64] = {};
    std::memcpy(tail, p + j, byteCount - j);
    return BlankLineIn32(tail, j, first, c, end);
}
#endif

// FindNextCode for the blank-line pattern, with the same answer and the same new position
// (its result tells only found or not): the first match at or after the position.  Only a
// byte whose next two bytes form one of the eight pairs is compared in full; where the
// compiler has vectors, 32 or 16 bytes are passed over at once when none of them begins a
// pair; where the processor has 256-bit vectors, 32 starts to a step are tested by byte
// classes, and only the starts they find are compared, without leaving the wide steps.
bool FindBlankLine(unsigned char **bytePos, uint16_t *bitIndex, uint16_t byteCount)
{
    const unsigned char *p = *bytePos;
    const unsigned first = *bitIndex;
    if (first > 7) return false;
#if defined(FI_WIDE_SCANS)
    if (FIWideScans()) {
        uint32_t end = 0;
        if (!FindBlankLineWide(p, byteCount, first, &end)) return false;
        *bytePos += end / 8;
        *bitIndex = (uint16_t)(end % 8);
        return true;
    }
#endif
    uint32_t j = 0;
    while (j + 2 < byteCount) {
#if defined(__GNUC__)
        // Starts j ... j + 31 read up to byte j + 33, starts j ... j + 15 up to j + 17.
        if (j + 33 < byteCount) {
            if (!AnyLane(BeginsPair(p + j) | BeginsPair(p + j + 16))) {
                j += 32;
                continue;
            }
        } else if (j + 17 < byteCount) {
            if (!AnyLane(BeginsPair(p + j))) {
                j += 16;
                continue;
            }
        }
#endif
        // One at a time through the block that may hold a start (or through the last bytes).
        for (const uint32_t stop = std::min<uint32_t>(j + 16, byteCount - 2u); j < stop; ++j) {
            const int b = StartOfPair(p[j + 1], p[j + 2]);
            if (b < 0 || (j == 0 && (unsigned)b < first)) continue;
            // Bytes past the count read as 0, as in FindNextCode.
            const uint32_t w = (uint32_t)p[j] << 24 | (uint32_t)p[j + 1] << 16 | (uint32_t)p[j + 2] << 8 |
                               (j + 3 < byteCount ? p[j + 3] : 0u);
            if (((w << b) & kBlankLineMask) == kBlankLineCode) {
                const uint32_t end = j * 8 + (uint32_t)b + kBlankLineBits;
                *bytePos += end / 8;
                *bitIndex = (uint16_t)(end % 8);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" {

VY_THREAD_LOCAL unsigned char gFaxBuf[FI_FAXBUF_SIZE];

void BuildReverseTable(unsigned char *table)
{
    for (unsigned i = 0; i < 256; ++i) {
        unsigned char r = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (i & (1u << bit)) r |= (unsigned char)(0x80u >> bit);
        table[i] = r;
    }
}

void ReverseBits(unsigned char *buf, uint16_t count, const unsigned char *table)
{
    for (uint16_t i = 0; i < count; ++i) buf[i] = table[buf[i]];
}

int16_t FindNextCode(unsigned char **bytePos, uint16_t *bitIndex, uint16_t byteCount, uint32_t mask,
                     uint32_t code, uint16_t skip)
{
    if (byteCount == 0) return 0;
    if (*bitIndex > 7) return 0;  // not a bit of a byte: a shift this wide has no meaning

    // Every bit position from the current one to the last bit of the last counted byte is
    // tried in turn.  The window at a position is the 32 bits of the four bytes from its byte
    // on, shifted left by the bit index (so its low bits are 0); bytes past the count read
    // as 0, never as whatever the buffer holds there.
    const unsigned char *p = *bytePos;

    // A code that begins with a run of 0 bits (the end-of-line code begins with eleven)
    // cannot start anywhere in a byte unless the window bits from 7 to the end of that run are
    // all 0: every start 0..7 covers them.  Such bytes are passed over whole.
    uint32_t lead = 0;
    while (lead < 32 && (mask & (0x80000000u >> lead)) && !(code & (0x80000000u >> lead))) ++lead;
    uint32_t guard = 0;
    for (uint32_t k = 7; k < lead; ++k) guard |= 0x80000000u >> k;

    uint32_t w = 0;
    for (uint16_t i = 0; i < 4; ++i) w = w << 8 | (i < byteCount ? p[i] : 0u);
    for (uint16_t j = 0; j < byteCount; ++j) {
        if (j > 0) w = w << 8 | (uint32_t)(j + 3 < byteCount ? p[j + 3] : 0u);
        if (w & guard) continue;
        for (uint16_t bit = j == 0 ? *bitIndex : 0; bit < 8; ++bit) {
            if (((w << bit) & mask) != code) continue;
            int16_t result = j == 0 && bit == *bitIndex ? 1 : 2;
            uint32_t bits = (uint32_t)bit + skip;
            *bytePos += j + bits / 8;
            *bitIndex = (uint16_t)(bits % 8);
            return result;
        }
    }
    return 0;
}

int16_t IsFaxGroup3(unsigned char *buf, uint16_t count)
{
    // The table is the same for every call: build it once (thread-safe static initialisation).
    static const struct Table {
        unsigned char t[256];
        Table() { BuildReverseTable(t); }
    } table;
    ReverseInPlace(buf, count, table.t);  // stored least significant bit first; read from the top

    unsigned char *p = buf;
    uint16_t bit = 0;
    if (!FindBlankLine(&p, &bit, count)) return 0;

    // The first match ends with a 1 bit inside the data, so its end lies at most at count.
    size_t used = (size_t)(p - buf);
    uint16_t left = used < count ? (uint16_t)(count - used) : 0;
    return FindBlankLine(&p, &bit, left) ? 1 : 0;
}

FileId FIFax(VwCharStream *s)
{
    unsigned char *const buf = VwKeepAddress(gFaxBuf);
    uint16_t count = 0;
    if (VwBlockSeek(s->handle, 0, 0) != 0) return 0;
    if (VwBlockRead(s->handle, buf, kFaxReadSize, &count) != 0) return 0;
    return IsFaxGroup3(buf, count) && count != 0 ? kFaxId : 0;
}

}  // extern "C"
