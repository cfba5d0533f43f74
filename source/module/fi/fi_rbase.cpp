// The component files of an R:BASE database.
//
// File 1 begins with the little-endian word 0xFF37; the word at 14 plus 15 points (at
// 1024 or beyond) to a copy of the 8-byte database identifier held at 34, either right
// there or 42 bytes further on.
// File 3 is a whole number of 512-byte pages, and one of its first 42 slots of 12 bytes
// begins with the mark FF FF FF 7F.
// The data file (.RBF) is a chain of 32-bit little-endian pointers that count file
// positions from 1.  A pointer field holding 0 stands for a variable-length item: its
// length word lies 8 bytes after the field and the pointer that counts follows the item's
// bytes.  The chain leads, through the fifth byte of the item it reaches, back to where it
// came from.
#include "fi_int.h"

namespace {

constexpr FileId kRBaseFile1 = 1212;
constexpr FileId kRBaseFile3 = 1213;
constexpr FileId kRBaseData = 1210;

// 32-bit signed arithmetic that wraps, as the pointer sums of a hostile file may overflow.
int32_t Add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// Reads a pointer, little-endian.  End of data is not tested: a missing byte adds -1 to its
// place, and such a pointer never survives the back-pointer test.
int32_t ReadRBasePointer(VwCharStream *s)
{
    uint32_t sum = 0;
    uint32_t scale = 1;
    for (int i = 0; i < 4; ++i, scale <<= 8)
        sum += (uint32_t)(int32_t)vxgetc(s) * scale;
    return (int32_t)sum;
}

// The length of a variable-length item: the magnitude of a signed 16-bit word.  A missing
// word reads as -1 and so gives 1; 0x8000 gives 32768.
int32_t ReadItemLength(VwCharStream *s)
{
    int16_t word = (int16_t)readlbfword(s);
    int32_t len = word;
    return len < 0 ? -len : len;
}

}  // namespace

extern "C" {

FileId FIRBaseFile1(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    if (readlbfword(s) != 0xFF37) return 0;

    if (VwCharSeek(s, 14, 0) != 0) return 0;
    int32_t copyPos = (int32_t)readlbfword(s) + 15;
    if (copyPos < 1024) return 0;

    if (VwCharSeek(s, 34, 0) != 0) return 0;
    int16_t ident[8];
    for (int i = 0; i < 8; ++i) ident[i] = (int16_t)vxgetc(s);

    // A copy must be present in the file: a byte missing at the copy is a difference, so a
    // file that stops short of 1024 bytes can never match by end of data on both sides.
    const int32_t places[2] = {copyPos, copyPos + 42};
    for (int32_t at : places) {
        if (VwCharSeek(s, at, 0) != 0) return 0;
        int i = 0;
        for (; i < 8; ++i) {
            int c = vxgetc(s);
            if (c == -1 || c != ident[i]) break;
        }
        if (i == 8) return kRBaseFile1;
    }
    return 0;
}

FileId FIRBaseFile3(VwCharStream *s)
{
    // Without a way to reach the end the page check is skipped, not failed.
    if (VwCharSeek(s, 0, 2) == 0 && (VwCharTell(s) & 511u) != 0) return 0;

    for (int32_t k = 0; k < 504; k += 12) {
        if (VwCharSeek(s, k, 0) != 0) return 0;
        int b0 = vxgetc(s), b1 = vxgetc(s), b2 = vxgetc(s), b3 = vxgetc(s);
        if (b0 == 0xFF && b1 == 0xFF && b2 == 0xFF && b3 == 0x7F) return kRBaseFile3;
    }
    return 0;
}

FileId FIRBase(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    int32_t q = ReadRBasePointer(s);
    if (q == 0) {
        if (VwCharSeek(s, 8, 0) != 0) return 0;
        int32_t len = ReadItemLength(s);
        if (VwCharSeek(s, Add32(10, len), 0) != 0) return 0;
        q = ReadRBasePointer(s);
    }

    int32_t x = Add32(q, -1);
    if (VwCharSeek(s, x, 0) != 0) return 0;
    int32_t r = ReadRBasePointer(s);
    if (r == 0) {
        if (VwCharSeek(s, Add32(x, 8), 0) != 0) return 0;
        int32_t len = ReadItemLength(s);
        x = Add32(x, Add32(10, len));
        if (VwCharSeek(s, x, 0) != 0) return 0;
        r = ReadRBasePointer(s);
    }

    // The item at r - 1 points back, from its fifth byte, to the field the chain came from.
    if (VwCharSeek(s, Add32(r, 3), 0) != 0) return 0;
    int32_t back = Add32(ReadRBasePointer(s), -1);
    return (back == x && back > 0) ? kRBaseData : 0;
}

}
