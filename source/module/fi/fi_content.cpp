// The coarse content of a file that no row claims, as file(1) names it apart from its
// magic: empty, ASCII text, UTF-8 text, UTF-16 with a byte-order mark, or binary.  Judged on
// the first 64 KiB, read from offset 0; a file cut there inside a UTF-8 sequence is still
// UTF-8, one that ends inside a sequence is not.
#include <algorithm>
#include <cstring>

#include "fi_int.h"
#include "vy_utf8.h"

namespace {

constexpr uint32_t kSampleLimit = 64 * 1024;

// The bytes file(1) takes for text: printable ASCII, and BEL BS TAB LF VT FF CR and ESC.
bool textByte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0x07 && c <= 0x0D) || c == 0x1B; }

// True when each of the 16 bytes at p is a text byte below 80, tested side by side.
inline bool asciiText16(const unsigned char *p)
{
    typedef unsigned char V16 __attribute__((vector_size(16)));
    V16 v;
    std::memcpy(&v, p, 16);
    const auto ok = ((v >= 0x20) & (v <= 0x7E)) | ((v >= 0x07) & (v <= 0x0D)) | (v == 0x1B);  // lanes of -1 or 0
    uint64_t lo, hi;
    std::memcpy(&lo, &ok, 8);
    std::memcpy(&hi, reinterpret_cast<const unsigned char *>(&ok) + 8, 8);
    return (lo & hi) == ~uint64_t(0);
}

// Reads the bytes as they come and keeps what they can still be.
struct ContentScan {
    uint32_t total = 0;
    bool ascii = true;      // text bytes only so far
    bool utf8 = true;       // well-formed UTF-8 so far, text bytes below 80
    bool multiByte = false; // a sequence of more than one byte was seen
    bool utf16 = false;
    unsigned need = 0;      // continuation bytes still due in the current sequence
    unsigned char lo = 0x80, hi = 0xBF;  // the range the next continuation byte must lie in

    bool settled() const { return utf16 || (!ascii && !utf8); }

    void feed(const unsigned char *p, uint32_t n)
    {
        if (total == 0 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) utf16 = true;
        total += n;
        for (uint32_t i = 0; i < n && !settled(); ++i) {
            // ASCII text changes nothing outside a sequence: pass it over 16 bytes at a time.
            while (need == 0 && n - i >= 16 && asciiText16(p + i)) i += 16;
            if (i == n) break;
            const unsigned char c = p[i];
            if (c < 0x80) {
                if (!textByte(c)) ascii = utf8 = false;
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

