// MultiMate document and note files; neither has a magic number at offset 0.
//
// Document: a header of single bytes in the first 512, then 512-byte blocks; a text block
//   carries FF 03 B3 at its offsets 2..4.  Header bytes checked: 420 (mark), 440 (< 10),
//   441 (0), 467 (0 or an upper-case letter, which also marks), 468..471, 499 and 500 (0),
//   508 (neither 0 nor FF), 511 (0 in the older layouts, 4 in the newer).  The first text
//   block number is the byte at 512 in the older layouts (1006 unmarked, 1007 marked) and
//   the little-endian word at 512 in the newer one (1039).
// Note file: a little-endian entry count at 0 (130 or 256), two bytes, then 14-byte
//   directory entries: tag word, a word, 4 bytes, a 24-bit little-endian data offset, 3 bytes.
//   The data area follows the directory (1824 or 3588); the data of the first entry tagged 99,
//   whose second word is 456, begins with B3.
#include "fi_int.h"

namespace {

constexpr FileId kMultiMateEarly = 1006;
constexpr FileId kMultiMate = 1007;
constexpr FileId kMultiMateAdvantage = 1039;
constexpr FileId kMultiMateNote = 1041;

// Reads three bytes and tells whether they are the text-block mark FF 03 B3.
bool TextBlockMark(VwCharStream *s)
{
    int a = vxgetc(s);
    int b = vxgetc(s);
    int c = vxgetc(s);
    return a == 0xFF && b == 0x03 && c == 0xB3;
}

}  // namespace

extern "C" {

// End of data reads as -1 throughout: non-zero, and below every positive bound.
FileId FIMultiMateText(VwCharStream *s)
{
    int c;

    if (VwCharSeek(s, 420, 0) != 0) return 0;
    bool marked = vxgetc(s) != 0;

    if (VwCharSeek(s, 440, 0) != 0) return 0;
    if (vxgetc(s) >= 10) return 0;
    if (vxgetc(s) != 0) return 0;                         // 441

    if (VwCharSeek(s, 467, 0) != 0) return 0;
    c = vxgetc(s);
    if (c >= 'A' && c <= 'Z') marked = true;
    else if (c != 0) return 0;

    bool older = true;                                    // 1006 or 1007, by the mark
    for (int i = 0; i < 4; ++i)                           // 468..471
        if (vxgetc(s) != 0) older = false;

    if (VwCharSeek(s, 499, 0) != 0) return 0;
    int b499 = vxgetc(s);
    int b500 = vxgetc(s);
    if (b499 != 0 || b500 != 0) return 0;

    if (VwCharSeek(s, 508, 0) != 0) return 0;
    c = vxgetc(s);
    if (c == 0 || c == 0xFF) older = false;

    if (VwCharSeek(s, 511, 0) != 0) return 0;
    c = vxgetc(s);
    if (c != 0) older = false;
    const bool newer = c == 4;

    if (older) {
        int n = vxgetc(s);                                // 512: one byte, 513 is not part of it
        if (n < 2) return 0;
        if (VwCharSeek(s, (int32_t)n * 512 + 2, 0) != 0) return 0;
        if (!TextBlockMark(s)) return 0;
        return marked ? kMultiMate : kMultiMateEarly;
    }
    if (!newer) return 0;

    if (VwCharSeek(s, 512, 0) != 0) return 0;
    int lo = vxgetc(s);
    if (lo == -1) return 0;
    int hi = vxgetc(s);
    if (hi == -1) return 0;
    const int16_t n = (int16_t)(uint16_t)(lo + 256 * hi);  // a high byte of 0x80 or more is negative
    if (n < 2) return 0;
    if (VwCharSeek(s, (int32_t)n * 512 + 2, 0) != 0) return 0;
    return TextBlockMark(s) ? kMultiMateAdvantage : 0;
}

FileId FIMultiMateNote(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    const int count = readlbfword(s);
    int32_t dataArea;
    if (count == 130) dataArea = 1824;
    else if (count == 256) dataArea = 3588;
    else return 0;
    (void)SkipBytes(2, s);

    for (int i = 0; i < count; ++i) {
        int tag = readlbfword(s);
        if (tag == -1) return 0;
        if (tag != 99) {
            (void)SkipBytes(12, s);
            continue;
        }
        // The first entry tagged 99 decides, whatever follows it.
        if (readlbfword(s) != 456) return 0;
        (void)SkipBytes(4, s);
        int b0 = vxgetc(s);
        int b1 = vxgetc(s);
        int b2 = vxgetc(s);
        if (b0 == -1 || b1 == -1 || b2 == -1) return 0;
        const int32_t offset = b0 + 256 * b1 + 65536 * b2;
        if (VwCharSeek(s, dataArea + offset, 0) != 0) return 0;
        return vxgetc(s) == 0xB3 ? kMultiMateNote : 0;
    }
    return 0;
}

}  // extern "C"
