// XyWrite, FFT and Sprint documents.
//
// All three keep their formatting as control bytes inside the text, so the first 4096 bytes
// are scanned once and the evidence for each is counted:
//   XyWrite (1033): 0xAE followed by a two-letter embedded command name (AL, BB, ... UL);
//   FFT     (1034): 0x2B followed by a class byte 0xD1, 0xD2 or 0xD4, with a head start of 30
//                   when the file begins with 0x2B;
//   Sprint  (1022): the line marks 0A 0B 52, 0E 0D 0A and 0D 0A 0F.
// The count that passes its threshold and is not beaten by another decides; on a tie FFT
// goes before Sprint, and Sprint before XyWrite.
#include <cstring>

#include "fi_int.h"

#if defined(FI_WIDE_SCANS)
#include <immintrin.h>
#endif

namespace {

constexpr FileId kXyWrite = 1033;
constexpr FileId kFft = 1034;
constexpr FileId kSprint = 1022;

#define XY_CMD(a, b) (uint16_t)((a) << 8 | (b))

// Embedded command names, first letter in the high byte, in search order; 0 ends the table.
constexpr uint16_t kCommands[50] = {
    XY_CMD('A', 'L'), XY_CMD('B', 'B'), XY_CMD('B', 'T'), XY_CMD('C', 'O'), XY_CMD('C', 'T'),
    XY_CMD('D', 'A'), XY_CMD('E', 'C'), XY_CMD('E', 'L'), XY_CMD('F', 'C'), XY_CMD('F', 'D'),
    XY_CMD('F', 'L'), XY_CMD('F', 'M'), XY_CMD('F', 'N'), XY_CMD('F', 'R'), XY_CMD('F', 'S'),
    XY_CMD('I', 'P'), XY_CMD('J', 'U'), XY_CMD('L', 'B'), XY_CMD('L', 'D'), XY_CMD('L', 'L'),
    XY_CMD('L', 'M'), XY_CMD('L', 'S'), XY_CMD('M', 'D'), XY_CMD('N', 'B'), XY_CMD('N', 'J'),
    XY_CMD('N', 'S'), XY_CMD('O', 'F'), XY_CMD('P', 'A'), XY_CMD('P', 'G'), XY_CMD('P', 'L'),
    XY_CMD('P', 'N'), XY_CMD('P', 'S'), XY_CMD('P', 'T'), XY_CMD('R', 'F'), XY_CMD('R', 'H'),
    XY_CMD('R', 'M'), XY_CMD('R', 'T'), XY_CMD('S', 'F'), XY_CMD('S', 'N'), XY_CMD('S', 'P'),
    XY_CMD('S', 'S'), XY_CMD('T', 'M'), XY_CMD('T', 'P'), XY_CMD('T', 'R'), XY_CMD('T', 'S'),
    XY_CMD('U', 'S'), XY_CMD('N', 'F'), XY_CMD('D', 'F'), XY_CMD('U', 'L'), 0,
};

#undef XY_CMD

// Every command name is two capital letters: a bit per pair, first letter by second.
struct CommandSet {
    uint32_t second[26];
};

constexpr CommandSet MakeCommandSet()
{
    CommandSet set{};
    for (const uint16_t *p = kCommands; *p != 0; ++p) set.second[(*p >> 8) - 'A'] |= uint32_t(1) << ((*p & 0xFF) - 'A');
    return set;
}

constexpr CommandSet kCommandSet = MakeCommandSet();

// The set holds exactly the names of kCommands: each is two capital letters, and no two alike.
constexpr bool EveryNameIsInTheSetOnce()
{
    size_t names = 0, bits = 0;
    for (const uint16_t *p = kCommands; *p != 0; ++p, ++names)
        if ((*p >> 8) < 'A' || (*p >> 8) > 'Z' || (*p & 0xFF) < 'A' || (*p & 0xFF) > 'Z') return false;
    for (uint32_t m : kCommandSet.second) bits += size_t(__builtin_popcount(m));
    return names == bits;
}
static_assert(EveryNameIsInTheSetOnce(), "kCommands: two capital letters each, no duplicates");

// Whether the word w (first byte high) is one of the names of kCommands.
bool IsCommand(int w)
{
    const int first = (w >> 8) - 'A', second = (w & 0xFF) - 'A';
    if (w < 0 || w > 0xFFFF || first < 0 || first >= 26 || second < 0 || second >= 26) return false;
    return kCommandSet.second[first] >> second & 1;
}

// Whether examining c, after previous and the one before it, can count for anything: 0xAE
// always (a command name may follow), the last byte of a line mark or a class byte only
// after the bytes that complete it.
constexpr bool Counts(unsigned c, unsigned previous, unsigned beforePrevious)
{
    switch (c) {
    case 0xAE: return true;
    case 0x0A: return previous == 0x0D && beforePrevious == 0x0E;
    case 0x0F: return previous == 0x0A && beforePrevious == 0x0D;
    case 0x52: return previous == 0x0B && beforePrevious == 0x0A;
    case 0xD1:
    case 0xD2:
    case 0xD4: return previous == 0x2B;
    default: return false;
    }
}

#if defined(__GNUC__)
typedef unsigned char Block __attribute__((vector_size(16)));

// Lanes of the sixteen bytes at p that may count: what every counting byte has (an AE; a 2B
// or 0B before it, which differ only in bit 5; a 0E two before it; a 0F with a 0D two before
// it).  p[-2] and p[-1] must be readable.
inline Block MayCount(const unsigned char *p)
{
    Block x, x1, x2;
    std::memcpy(&x, p, 16);
    std::memcpy(&x1, p - 1, 16);
    std::memcpy(&x2, p - 2, 16);
    return (x == 0xAE) | ((x1 | 0x20) == 0x2B) | (x2 == 0x0E) | ((x == 0x0F) & (x2 == 0x0D));
}

// The first of the sixteen bytes at p that counts (Counts with the two bytes before it), or 16.
inline uint32_t FirstCounting(const unsigned char *p)
{
    Block x, x1, x2;
    std::memcpy(&x, p, 16);
    std::memcpy(&x1, p - 1, 16);
    std::memcpy(&x2, p - 2, 16);
    const Block hit = (x == 0xAE) | ((x == 0x0A) & (x1 == 0x0D) & (x2 == 0x0E)) |
                      ((x == 0x0F) & (x1 == 0x0A) & (x2 == 0x0D)) | ((x == 0x52) & (x1 == 0x0B) & (x2 == 0x0A)) |
                      (((x == 0xD1) | (x == 0xD2) | (x == 0xD4)) & (x1 == 0x2B));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t h[2];
    std::memcpy(h, &hit, 16);
    if (h[0]) return uint32_t(__builtin_ctzll(h[0])) / 8;
    if (h[1]) return 8 + uint32_t(__builtin_ctzll(h[1])) / 8;
    return 16;
#else
    unsigned char lanes[16];
    std::memcpy(lanes, &hit, 16);
    uint32_t i = 0;
    while (i < 16 && !lanes[i]) ++i;
    return i;
#endif
}

inline bool AnyLane(Block b)
{
    uint64_t h[2];
    std::memcpy(h, &b, 16);
    return (h[0] | h[1]) != 0;
}
#endif

#if defined(FI_WIDE_SCANS)
// The counting bytes by nibble classes, 32 lanes at a time.  Each kind of evidence has a bit:
// a byte's class for a place (the byte examined, the one before it, the one before that) is
// the AND of the entries of its two nibbles, so that bit k is set when the byte is one that
// kind k needs there, or when that kind needs nothing there.  A byte counts when the three
// classes share a bit.
struct Evidence {
    unsigned char byte;  // 0 where the kind takes any byte
    unsigned char previous, beforePrevious;
};
constexpr Evidence kEvidence[] = {
    {0xAE, 0, 0},        // a command name may follow
    {0x0A, 0x0D, 0x0E},  // Sprint: 0E 0D 0A
    {0x0F, 0x0A, 0x0D},  // Sprint: 0D 0A 0F
    {0x52, 0x0B, 0x0A},  // Sprint: 0A 0B 52
    {0xD1, 0x2B, 0},     // FFT: 2B and a class byte
    {0xD2, 0x2B, 0},
    {0xD4, 0x2B, 0},
};

struct NibbleClass {
    unsigned char low[16], high[16];
};

// The classes of one place; kinds that need nothing there have their bit in every entry.
constexpr NibbleClass ClassAt(int place)
{
    NibbleClass c{};
    for (unsigned k = 0; k < sizeof kEvidence / sizeof kEvidence[0]; ++k) {
        const unsigned char v = place == 0 ? kEvidence[k].byte : place == 1 ? kEvidence[k].previous
                                                                             : kEvidence[k].beforePrevious;
        const unsigned char bit = (unsigned char)(1u << k);
        for (unsigned n = 0; n < 16; ++n) {
            if (v == 0 || (v & 15) == n) c.low[n] |= bit;
            if (v == 0 || (v >> 4) == n) c.high[n] |= bit;
        }
    }
    return c;
}
constexpr NibbleClass kByteClass = ClassAt(0), kPreviousClass = ClassAt(1), kBeforeClass = ClassAt(2);

// The table of a nibble class in both halves of a 256-bit vector.
FI_WIDE inline __m256i Table32(const unsigned char (&t)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
}

FI_WIDE inline __m256i Classes32(const unsigned char *p, __m256i low, __m256i high)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), nibble = _mm256_set1_epi8(15);
    return _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(x, nibble)),
                            _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
}

// The first byte from p + k on that counts (Counts with the two bytes before it), found 32
// bytes to a step, with *found set; or, where none does, the first k' at which fewer than 32
// are left.  p[k - 2] and p[k - 1] must be readable.
FI_WIDE uint32_t FirstCountingWide(const unsigned char *p, uint32_t k, uint32_t n, bool *found)
{
    const __m256i bl = Table32(kByteClass.low), bh = Table32(kByteClass.high);
    const __m256i pl = Table32(kPreviousClass.low), ph = Table32(kPreviousClass.high);
    const __m256i ql = Table32(kBeforeClass.low), qh = Table32(kBeforeClass.high);
    for (; k + 32 <= n; k += 32) {
        const __m256i hit = _mm256_and_si256(_mm256_and_si256(Classes32(p + k, bl, bh), Classes32(p + k - 1, pl, ph)),
                                             Classes32(p + k - 2, ql, qh));
        if (_mm256_testz_si256(hit, hit)) continue;
        const uint32_t lanes = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256())));
        *found = true;
        return k + uint32_t(__builtin_ctz(lanes));
    }
    *found = false;
    return k;
}
#endif

// The number of bytes from p on, at most n, that count for nothing, the first examined after
// previous and beforePrevious.  Past the first two, blocks of sixteen bytes and the two before
// each are looked at together wherever the compiler has vectors, two blocks to a test, first
// for what every counting byte has, which few blocks show, and only in a block that shows it
// for the bytes that count.  Where the processor has 256-bit vectors, the bytes that count
// are found 32 to a step by their classes instead, and only the last bytes, fewer than 32,
// are left to the steps of sixteen.
uint32_t QuietRun(const unsigned char *p, uint32_t n, unsigned previous, unsigned beforePrevious)
{
    if (n == 0 || Counts(p[0], previous, beforePrevious)) return 0;
    if (n == 1 || Counts(p[1], p[0], previous)) return 1;
    uint32_t k = 2;
#if defined(__GNUC__)
#if defined(FI_WIDE_SCANS)
    const bool wide = FIWideScans();
#endif
#if defined(FI_WIDE_SCANS)
    if (wide) {
        bool found = false;
        k = FirstCountingWide(p, k, n, &found);
        if (found) return k;
    }
#endif
    for (; k + 32 <= n; k += 32) {
        const Block a = MayCount(p + k), b = MayCount(p + k + 16);
        if (!AnyLane(a | b)) continue;
        if (AnyLane(a)) {
            const uint32_t i = FirstCounting(p + k);
            if (i < 16) return k + i;
        }
        if (AnyLane(b)) {
            const uint32_t i = FirstCounting(p + k + 16);
            if (i < 16) return k + 16 + i;
        }
    }
    for (; k + 16 <= n; k += 16) {
        if (!AnyLane(MayCount(p + k))) continue;
        const uint32_t i = FirstCounting(p + k);
        if (i < 16) return k + i;
    }
#endif
    while (k < n && !Counts(p[k], p[k - 1], p[k - 2])) ++k;
    return k;
}

}  // namespace

extern "C" {

FileId FIXyWrite_Fft_Sprint(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) == -1) return 0;

    uint16_t commandCount = 0;
    uint16_t controlCount = 0;
    uint16_t lineMarkCount = 0;
    int16_t previous = 0;
    int16_t beforePrevious = 0;
    int16_t remaining = 4096;

    int16_t c = (int16_t)vxgetc(s);
    if (c == -1) remaining = 0;
    if (c == 0x2B) controlCount = 30;
    bool firstByteNonZero = (c != 0);  // end of data counts as non-zero

    while (remaining > 0) {
        if (c >= 0x10 && c < 0xAE) {
            if (c == 0x52 && previous == 0x0B && beforePrevious == 0x0A) ++lineMarkCount;
        } else {
            switch (c) {
            case 0x0A:
                if (previous == 0x0D && beforePrevious == 0x0E) ++lineMarkCount;
                break;
            case 0x0F:
                if (previous == 0x0A && beforePrevious == 0x0D) ++lineMarkCount;
                break;
            case 0xAE: {
                int w = readhbfword(s);
                if (w == -1) {
                    remaining = 1;
                } else if (IsCommand(w)) {
                    ++commandCount;  // the name stays consumed
                } else if (VwCharSeek(s, -2, 1) == -1) {
                    remaining = 1;  // the two bytes cannot be looked at again: stop here
                }
                break;
            }
            case 0xD1:
            case 0xD2:
            case 0xD4:
                if (previous == 0x2B) ++controlCount;
                break;
            default:
                break;
            }
        }
        beforePrevious = previous;
        previous = c;

        // Bytes whose examination counts for nothing are passed over where they lie in the
        // buffer, as many as would still be examined; the two last of them become the history.
        if (remaining > 1) {
            uint32_t avail = VwCharBuffered(s);
            if (avail > (uint32_t)(remaining - 1)) avail = (uint32_t)(remaining - 1);
            const unsigned char *p = s->ptr;
            const uint32_t n = QuietRun(p, avail, (unsigned)previous, (unsigned)beforePrevious);
            if (n > 0) {
                beforePrevious = n >= 2 ? p[n - 2] : previous;
                previous = p[n - 1];
                VwCharConsume(s, n);
                remaining = (int16_t)(remaining - n);
            }
        }

        c = (int16_t)vxgetc(s);
        if (c == -1) remaining = 1;
        --remaining;
    }

    if (controlCount >= 32 && controlCount >= lineMarkCount && controlCount >= commandCount) return kFft;
    if (lineMarkCount >= 3 && lineMarkCount >= controlCount && lineMarkCount >= commandCount) return kSprint;
    if (firstByteNonZero && commandCount >= 3 && commandCount >= controlCount && commandCount >= lineMarkCount)
        return kXyWrite;
    return 0;
}

}  // extern "C"
