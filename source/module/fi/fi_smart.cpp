// Smart, IWP and WordMARC documents: three formats confirmed by structure at fixed offsets.
//
// Smart (after the signature 53 04 02 01): little-endian words at 4 (end), 6 (start) and
//   8 (check).  The words from 32 + start up to 32 + end (exclusive, at most 2048) sum, mod
//   65536, to the two's complement of check.  Offsets are 16-bit: a start beyond end walks
//   round past 65535 before it meets the end again.
// IWP: the file begins 00 00 00.  At 256 a little-endian block-table header: count (non-zero),
//   a zero word, two words that each take one entry off the count when set, a zero word; from
//   266 the block numbers (at most three are followed).  Block b is the 1024 bytes at
//   b * 1024 and begins with 0x86.
// WordMARC: a chain of blocks from offset 0; each begins with its length L, big-endian, and
//   ends with the same word.  The first four blocks must lie within the first 2049 bytes.
#include "fi_int.h"

namespace {

constexpr FileId kSmart = 1010;
constexpr FileId kIwp = 1025;
constexpr FileId kWordMarc = 1018;

}  // namespace

extern "C" {

FileId FISmart(VwCharStream *s)
{
    if (VwCharSeek(s, 4, 0) != 0) return 0;
    int end = readlbfword(s);
    if (end == -1) return 0;
    if (VwCharSeek(s, 6, 0) != 0) return 0;
    int start = readlbfword(s);
    if (start == -1) return 0;
    if (VwCharSeek(s, 8, 0) != 0) return 0;
    int check = readlbfword(s);
    if (check == -1) return 0;

    if (32 + end >= 2049) return 0;
    const uint16_t stop = (uint16_t)(32 + end);
    uint16_t p = (uint16_t)(32 + start);
    if (VwCharSeek(s, p, 0) != 0) return 0;

    // Stepping by two from an offset of the other parity never lands on the end: only end of
    // data could stop the walk, and that is no match.  Settle it now rather than read the
    // whole file to learn it.
    if ((p ^ stop) & 1u) return 0;

    uint16_t sum = 0;
    while (p != stop) {
        int w = readlbfword(s);
        if (w == -1) return 0;
        sum = (uint16_t)(sum + (uint16_t)w);
        p = (uint16_t)(p + 2);
    }
    // Not reduced to 16 bits: a sum of 0 asks for 65536, which no check word holds.
    const uint32_t expected = (uint32_t)(uint16_t)~sum + 1u;
    return (uint32_t)check == expected ? kSmart : 0;
}

FileId FIIwp(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    for (int i = 0; i < 3; ++i)
        if (vxgetc(s) != 0x00) return 0;

    if (VwCharSeek(s, 256, 0) != 0) return 0;
    int w = readlbfword(s);
    if (w == -1 || w == 0) return 0;
    uint16_t n = (uint16_t)w;
    if (readlbfword(s) != 0) return 0;                    // 258
    for (int i = 0; i < 2; ++i) {                         // 260, 262
        w = readlbfword(s);
        if (w == -1) return 0;
        if (w != 0) n = (uint16_t)(n - 1);                // 1 - 2 wraps to 65535
    }
    if (readlbfword(s) != 0) return 0;                    // 264
    if (n >= 4) n = 3;

    uint16_t block[3];
    if (VwCharSeek(s, 266, 0) != 0) return 0;
    for (uint16_t i = 0; i < n; ++i) {
        w = readlbfword(s);
        if (w == -1 || w == 0) return 0;
        block[i] = (uint16_t)w;
    }
    for (uint16_t i = 0; i < n; ++i) {
        if (VwCharSeek(s, (int32_t)((uint32_t)block[i] * 1024u), 0) != 0) return 0;
        if (vxgetc(s) != 0x86) return 0;
    }
    return kIwp;
}

FileId FIWordMarc(VwCharStream *s)
{
    uint16_t p = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= 2049) return 0;
        if (VwCharSeek(s, p, 0) != 0) return 0;
        int len = readhbfword(s);
        if (len == -1) return 0;
        const uint16_t L = (uint16_t)len;
        // Lengths 0 and 1 put the trailer before the block: q wraps high and fails the bound.
        const uint16_t q = (uint16_t)(p + L - 2);
        if (q >= 2049) return 0;
        if (VwCharSeek(s, q, 0) != 0) return 0;
        if (readhbfword(s) != (int)L) return 0;
        p = (uint16_t)(p + L);
    }
    return kWordMarc;
}

}  // extern "C"
