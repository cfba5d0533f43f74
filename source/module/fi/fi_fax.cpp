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
#include <cstring>

#include "fi_int.h"

namespace {

constexpr uint32_t kBlankLineMask = 0xFFFFFF00u;
constexpr uint32_t kBlankLineCode = 0x0014D900u;
constexpr uint16_t kBlankLineBits = 24;
constexpr uint16_t kFaxReadSize = 2048;
constexpr FileId kFaxId = 1505;

// Bytes p[0..7], the first in the most significant byte.
uint64_t LoadBE64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#elif !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
#endif
    return v;
}

// Reverses the bits of every byte, eight bytes at a time where it can: the same bytes as
// ReverseBits with the reversal table.
void ReverseInPlace(unsigned char *buf, uint16_t count, const unsigned char *table)
{
    uint16_t i = 0;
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

// FindNextCode for the blank-line pattern, with the same answer and the same new position
// (its result tells only found or not).  Where eight whole bytes lie ahead, the 40 starts of
// five bytes are tried at once: a start needs the eleven 0 bits and the 1 bit of the end-of-line
// code, which bit operations on the 64-bit window find together; only such a start is
// compared in full.  The last bytes, where the window would run past the data, are left to
// FindNextCode.
bool FindBlankLine(unsigned char **bytePos, uint16_t *bitIndex, uint16_t byteCount)
{
    unsigned char *p = *bytePos;
    uint16_t j = 0;
    uint16_t bit = *bitIndex;
    if (bit > 7) return false;
    while (byteCount >= 8 && j <= byteCount - 8) {
        const uint64_t w = LoadBE64(p + j);
        const uint64_t z = ~w;  // bit b (from the top) set: a 0 bit of the string at b
        const uint64_t r2 = z & z << 1;
        const uint64_t r4 = r2 & r2 << 2;
        const uint64_t r8 = r4 & r4 << 4;
        uint64_t starts = r8 & r2 << 8 & z << 10 & w << 11;  // 0 bits b..b+10, then a 1
        starts &= ~uint64_t{0} << 24;                           // b at most 39: five bytes
        starts &= ~uint64_t{0} >> bit;                          // nothing before the first bit
        while (starts) {
            const unsigned b = (unsigned)__builtin_clzll(starts);
            if ((w << b >> 40) == (kBlankLineCode >> 8)) {
                const uint32_t end = (uint32_t)j * 8 + b + kBlankLineBits;
                *bytePos = p + end / 8;
                *bitIndex = (uint16_t)(end % 8);
                return true;
            }
            starts &= ~(0x8000000000000000u >> b);
        }
        j = (uint16_t)(j + 5);
        bit = 0;
    }
    unsigned char *q = p + j;
    uint16_t qbit = bit;
    if (FindNextCode(&q, &qbit, (uint16_t)(byteCount - j), kBlankLineMask, kBlankLineCode, kBlankLineBits) == 0)
        return false;
    *bytePos = q;
    *bitIndex = qbit;
    return true;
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
