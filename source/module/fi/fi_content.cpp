// The coarse content of a file that no row claims, as file(1) names it apart from its
// magic: empty, ASCII text, UTF-8 text, UTF-16 with a byte-order mark, or binary.  Judged on
// the first 64 KiB, read from offset 0; a file cut there inside a UTF-8 sequence is still
// UTF-8, one that ends inside a sequence is not.
#include <algorithm>
#include <cstring>

#include "fi_int.h"
#include "vy_utf8.h"

#if defined(FI_WIDE_SCANS)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kSampleLimit = 64 * 1024;

// The bytes file(1) takes for text: printable ASCII, and BEL BS TAB LF VT FF CR and ESC.
bool TextByte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0x07 && c <= 0x0D) || c == 0x1B; }

// The lanes of v that hold text bytes.  A range is one signed compare once it is moved to
// the bottom of the signed bytes: 20..7E plus 60 (mod 100) are 80..DE, -128..-34, and 07..0D
// plus 79 are 80..86, -128..-122; every other byte lands above.
typedef signed char V16 __attribute__((vector_size(16)));
typedef unsigned char U16 __attribute__((vector_size(16)));
inline V16 TextLanes(V16 v)
{
    const U16 u = (U16)v;  // the additions wrap round as unsigned bytes
    return ((V16)(u + 0x60) < -33) | ((V16)(u + 0x79) < -121) | (v == 0x1B);
}

inline bool AllLanes(V16 ok)
{
    uint64_t lo, hi;
    std::memcpy(&lo, &ok, 8);
    std::memcpy(&hi, reinterpret_cast<const unsigned char *>(&ok) + 8, 8);
    return (lo & hi) == ~uint64_t(0);
}

// The number of lanes of ok before the first that is 0, when one is.
inline uint32_t FirstFalseLane(V16 ok)
{
    unsigned char lanes[16];
    std::memcpy(lanes, &ok, 16);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t lo, hi;
    std::memcpy(&lo, lanes, 8);
    std::memcpy(&hi, lanes + 8, 8);
    if (~lo) return uint32_t(__builtin_ctzll(~lo)) / 8;
    return 8 + uint32_t(__builtin_ctzll(~hi)) / 8;
#else
    uint32_t k = 0;
    while (k < 16 && lanes[k]) ++k;
    return k;
#endif
}

#if defined(FI_WIDE_SCANS)
// The lanes of 32 bytes that hold text bytes below 80, as TextLanes tells for 16.
FI_WIDE inline __m256i TextLanes32(const unsigned char *p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i printable = _mm256_cmpgt_epi8(_mm256_set1_epi8(-33), _mm256_add_epi8(v, _mm256_set1_epi8(0x60)));
    const __m256i controls = _mm256_cmpgt_epi8(_mm256_set1_epi8(-121), _mm256_add_epi8(v, _mm256_set1_epi8(0x79)));
    return _mm256_or_si256(_mm256_or_si256(printable, controls), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1B)));
}

FI_WIDE inline bool AllText64(const unsigned char *p)
{
    const __m256i all = _mm256_and_si256(TextLanes32(p), TextLanes32(p + 32));
    return _mm256_testc_si256(all, _mm256_set1_epi8(-1));
}

// The first k' from k on, in steps of 64, at which one of the 64 bytes from p + k' on is no
// text byte below 80, or where fewer than 64 are left.  Text runs long, so 128 bytes are
// tested with one branch, and the first half again only in the block that stops the run.
FI_WIDE uint32_t PassTextBlocksWide(const unsigned char *p, uint32_t k, uint32_t n)
{
    for (; n - k >= 128; k += 128) {
        const __m256i all = _mm256_and_si256(_mm256_and_si256(TextLanes32(p + k), TextLanes32(p + k + 32)),
                                             _mm256_and_si256(TextLanes32(p + k + 64), TextLanes32(p + k + 96)));
        if (!_mm256_testc_si256(all, _mm256_set1_epi8(-1))) return AllText64(p + k) ? k + 64 : k;
    }
    if (n - k >= 64 && AllText64(p + k)) k += 64;
    return k;
}
#endif

// How many of the n bytes at p are text bytes below 80 before the first that is not, counted
// over whole blocks of 16 only: 64 bytes are tested side by side with one branch, and in
// the block that stops the run the first byte to look at is found from its lanes.
// The first of the 64 bytes at p that is no text byte below 80, or 64.
__attribute__((always_inline)) inline uint32_t FirstInBlockOf64(const unsigned char *p)
{
    V16 a, b, c, d;
    std::memcpy(&a, p, 16);
    std::memcpy(&b, p + 16, 16);
    std::memcpy(&c, p + 32, 16);
    std::memcpy(&d, p + 48, 16);
    a = TextLanes(a);
    b = TextLanes(b);
    c = TextLanes(c);
    d = TextLanes(d);
    if (AllLanes(a & b & c & d)) return 64;
    if (!AllLanes(a)) return FirstFalseLane(a);
    if (!AllLanes(b)) return 16 + FirstFalseLane(b);
    if (!AllLanes(c)) return 32 + FirstFalseLane(c);
    return 48 + FirstFalseLane(d);
}

// The run's last part, from k, sixteen bytes to a test: where it ends, or the last place a
// whole step of sixteen fits.
inline uint32_t AsciiTextRunTail(const unsigned char *p, uint32_t k, uint32_t n)
{
    for (; n - k >= 16; k += 16) {
        V16 a;
        std::memcpy(&a, p + k, 16);
        a = TextLanes(a);
        if (!AllLanes(a)) return k + FirstFalseLane(a);
    }
    return k;
}

inline uint32_t AsciiTextRun(const unsigned char *p, uint32_t n)
{
    uint32_t k = 0;
    for (; n - k >= 64; k += 64)
        if (uint32_t i = FirstInBlockOf64(p + k); i < 64) return k + i;
    return AsciiTextRunTail(p, k, n);
}

#if defined(FI_WIDE_SCANS)
// AsciiTextRun where the processor has 256-bit vectors, with the same count: a block of 64 is
// two tests of 32 lanes whose masks give the first byte that is no text at once.  Past two
// blocks of text the run is long (UTF-8 text calls here after every sequence, mostly for
// shorter runs): the rest of it goes 128 bytes to a test.
FI_WIDE uint32_t AsciiTextRunWide(const unsigned char *p, uint32_t n)
{
    uint32_t k = 0;
    for (; n - k >= 64; k += 64) {
        if (k == 128) {
            k = PassTextBlocksWide(p, k, n);
            if (n - k < 64) break;
        }
        const uint64_t text = uint32_t(_mm256_movemask_epi8(TextLanes32(p + k))) |
                              uint64_t(uint32_t(_mm256_movemask_epi8(TextLanes32(p + k + 32)))) << 32;
        if (~text) return k + uint32_t(__builtin_ctzll(~text));
    }
    return AsciiTextRunTail(p, k, n);
}
#endif

// Reads the bytes as they come and keeps what they can still be.
struct ContentScan {
    uint32_t total = 0;
    bool ascii = true;      // text bytes only so far
    bool utf8 = true;       // well-formed UTF-8 so far, text bytes below 80
    bool multiByte = false; // a sequence of more than one byte was seen
    bool utf16 = false;
    unsigned need = 0;      // continuation bytes still due in the current sequence
    unsigned char lo = 0x80, hi = 0xBF;  // the range the next continuation byte must lie in

#if defined(FI_WIDE_SCANS)
    const bool wide = FIWideScans();
#endif

    bool settled() const { return utf16 || (!ascii && !utf8); }

    uint32_t textRun(const unsigned char *p, uint32_t n) const
    {
#if defined(FI_WIDE_SCANS)
        if (wide) return AsciiTextRunWide(p, n);
#endif
        return AsciiTextRun(p, n);
    }

    void feed(const unsigned char *p, uint32_t n)
    {
        if (total == 0 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) utf16 = true;
        total += n;
        for (uint32_t i = 0; i < n && !settled(); ++i) {
            // ASCII text changes nothing outside a sequence: pass over it, to the first byte that
            // is not (the last bytes, short of a block of 16, one at a time).
            if (need == 0) i += textRun(p + i, n - i);
            if (i == n) break;
            const unsigned char c = p[i];
            if (c < 0x80) {
                if (!TextByte(c)) ascii = utf8 = false;
                if (need) utf8 = false;  // a sequence cut short
                continue;
            }
            ascii = false;
            if (!utf8) continue;
            if (need) {
                if (c < lo || c > hi) { utf8 = false; continue; }
                --need;
                lo = 0x80;
                hi = 0xBF;
                continue;
            }
            // A lead byte, and the range its first continuation byte must lie in, so that
            // overlong forms, surrogates and code points past 10FFFF are refused.
            multiByte = true;
            const vyutf8::Lead lead = vyutf8::LeadOf(c);
            if (lead.length < 2) {
                utf8 = false;
            } else if (i + lead.length <= n && p[i + 1] >= lead.lo && p[i + 1] <= lead.hi &&
                       (lead.length < 3 || (p[i + 2] & 0xC0) == 0x80) && (lead.length < 4 || (p[i + 3] & 0xC0) == 0x80)) {
                i += lead.length - 1u;  // a whole well-formed sequence: its bytes one at a time would end so
            } else {
                need = lead.length - 1u;
                lo = lead.lo;
                hi = lead.hi;
            }
        }
    }

    uint16_t verdict() const
    {
        if (total == 0) return FI_CONTENT_EMPTY;
        if (utf16) return FI_CONTENT_UTF16;
        if (ascii) return FI_CONTENT_ASCII;
        // A sequence still open is fine only where the sample was cut, not at the end of the file.
        if (utf8 && multiByte && (need == 0 || total >= kSampleLimit)) return FI_CONTENT_UTF8;
        return FI_CONTENT_BINARY;
    }
};

}  // namespace

extern "C" uint16_t FIContentClass(IOHandle h)
{
    if (h->procs->seek(h, 0, 0) != IOERR_OK) return FI_CONTENT_NONE;  // its bytes cannot be reached
    ContentScan scan;
    unsigned char buf[4096];
    // Whole blocks, however short the host's reads: the byte-order mark is judged on the
    // first block's first two bytes.
    bool more = true, failed = false;
    while (more && scan.total < kSampleLimit && !scan.settled()) {
        const uint32_t want = std::min<uint32_t>(sizeof buf, kSampleLimit - scan.total);
        uint32_t have = 0;
        while (have < want) {
            uint32_t got = 0;
            IOERR e = h->procs->read(h, buf + have, want - have, &got);
            have += std::min(got, want - have);
            if (e != IOERR_OK || got == 0) {
                failed = e != IOERR_OK;
                more = false;
                break;
            }
        }
        scan.feed(buf, have);
    }
    if (failed && scan.total == 0) return FI_CONTENT_NONE;  // not empty: unreadable
    return scan.verdict();
}

