// Volkswriter documents.
//
// The file is a run of 128-byte records, possibly with one extra byte at the end.  The text
// ends in 0x1A fill; after it comes a layout block that begins with the 14 bytes
// 1A 1A "LAYOUT 000" 0D 0A and is padded with 0x1A up to a record boundary.  The third byte
// of the record after the padding tells the two variants apart: below 3 is 1020, else 1024.
// Only the last 5120 bytes or so are looked at.
#include "fi_int.h"

namespace {

constexpr FileId kVolkswriter = 1020;
constexpr FileId kVolkswriterLater = 1024;

constexpr unsigned char kLayoutSignature[14] = {
    0x1A, 0x1A, 'L', 'A', 'Y', 'O', 'U', 'T', ' ', '0', '0', '0', 0x0D, 0x0A,
};

constexpr uint16_t kSearching = 0;
constexpr uint16_t kFollowingFill = 1;

}  // namespace

extern "C" {

FileId FIVolkswriter(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 2) == -1) return 0;
    uint32_t size = VwCharTell(s);
    if (size % 128 >= 2) return 0;

    uint32_t p0;
    if (size < 5121)
        p0 = 0;
    else if (size % 128 == 1)
        p0 = size - 5120;
    else
        p0 = size - 5121;
    if (VwCharSeek(s, (int32_t)p0, 0) == -1) return 0;

    // Sample the last byte of each record-sized step until one is 0x1A: the text ends there,
    // and the layout block is searched for from a record before it.
    for (;;) {
        if (VwCharSeek(s, 127, 1) == -1) return 0;
        int c = vxgetc(s);
        if (c == -1) return 0;
        if (c == 0x1A) {
            if (VwCharSeek(s, -256, 1) == -1 && VwCharSeek(s, 0, 0) == -1) return 0;
            break;
        }
    }

    uint16_t matchIndex = 0;
    uint16_t phase = kSearching;
    uint32_t fillPosition = 0;

    int c = vxgetc(s);
    if (c == -1) return 0;
    for (;;) {
        if (phase == kSearching) {
            // A mismatch only resets the match; the byte is not tried as a new start.
            if (c == kLayoutSignature[matchIndex]) {
                if (++matchIndex == sizeof kLayoutSignature) {
                    fillPosition = VwCharTell(s);
                    phase = kFollowingFill;
                }
            } else {
                matchIndex = 0;
            }
        } else if (c == 0x1A) {
            if (++fillPosition % 128 == 0) {
                int b1 = vxgetc(s);
                if (b1 == -1) return 0;
                int b2 = vxgetc(s);
                if (b2 == -1) return 0;
                int b3 = vxgetc(s);
                if (b3 == -1) return 0;
                return b3 < 3 ? kVolkswriter : kVolkswriterLater;
            }
        } else {
            phase = kSearching;
            matchIndex = 0;
        }
        c = vxgetc(s);
        if (c == -1) return 0;
    }
}

}  // extern "C"
