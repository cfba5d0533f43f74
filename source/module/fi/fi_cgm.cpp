// Computer Graphics Metafile, binary encoding.
//
// A binary CGM has no magic number.  It is a run of elements, each led by a 16-bit
// big-endian header: bits 15-12 the element class, bits 11-5 the element id, bits 4-0 the
// parameter length in bytes (31: the long form, where the next big-endian word holds the
// length, bit 15 of it marking a parameter continued in a further partition).  Parameters
// are padded to an even length.  The file must open with BEGIN METAFILE (class 0, id 1);
// it is accepted at METAFILE VERSION 1 or 2 (class 1, id 1) or at BEGIN PICTURE (class 0,
// id 3), provided every element before it is a delimiter, descriptor, escape or external
// element, and all of them fit in the first 2576 bytes counted.
#include "fi_int.h"

namespace {

constexpr FileId kCgm = 1528;
constexpr int16_t kCgmWalkLimit = 0xA10;  // bytes counted before the walk gives up

// Charges n more bytes to the walk.  Saturates instead of wrapping: one long parameter
// must end the walk, not turn the count negative and let it run on through the file.
int16_t Charge(int16_t count, uint16_t n)
{
    int32_t sum = (int32_t)count + (int32_t)n;
    return sum > INT16_MAX ? (int16_t)INT16_MAX : (int16_t)sum;
}

// Skips a long-form parameter list, starting at its first length word.  A word with
// bit 15 set carries only its low 15 bits of data and is followed by the next partition's
// word; every partition is charged, so a chain of them ends the walk at the limit.
// Returns false when the walk is to give up inside the chain.
bool SkipLongForm(VwCharStream *s, int16_t *count)
{
    for (;;) {
        int hi = vxgetc(s);
        int lo = vxgetc(s);
        *count = Charge(*count, 2);
        // At end of data both bytes are -1: the word then reads as a continued partition
        // of 0x7EFF bytes, which charges the count past the limit.
        uint16_t word = (uint16_t)(hi * 256 + lo);
        uint16_t len = (uint16_t)(word & 0x7FFF);
        if (len & 1) len++;
        SkipBytes((int16_t)len, s);
        *count = Charge(*count, len);
        if ((word & 0x8000) == 0) return true;
        if (*count >= kCgmWalkLimit) return false;
    }
}

// Element kinds that may stand between BEGIN METAFILE and the element that decides.
bool OpeningElement(int cls, int id)
{
    switch (cls) {
    case 0: return id <= 20;  // delimiters
    case 1: return id <= 23;  // metafile descriptor
    case 6: return id <= 1;   // escape
    case 7: return id <= 2;   // external
    default: return false;
    }
}

}  // namespace

extern "C" {

FileId FICGM(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;

    // BEGIN METAFILE: header 00 20..3F.
    int b0 = vxgetc(s);
    int b1 = vxgetc(s);
    int16_t count = 2;
    if (b0 != 0 || (b1 & 0xE0) != 0x20) return 0;

    uint16_t len = (uint16_t)(b1 & 0x1F);
    if (len == 31) {
        if (!SkipLongForm(s, &count)) return 0;
    } else {
        if (len & 1) len++;
        if (len != 0) {
            // The parameter is the metafile name, a string led by its length byte; a name
            // longer than the element says is skipped by the name's own length.
            int c = vxgetc(s);
            if ((int)len < c) len = (uint16_t)c;
            len--;
            count = Charge(count, 1);
        }
        SkipBytes((int16_t)len, s);
        count = Charge(count, len);
    }
    if (count >= kCgmWalkLimit) return 0;

    for (;;) {
        b0 = vxgetc(s);
        b1 = vxgetc(s);
        count = Charge(count, 2);
        // End of data reads as -1, -1: class 15, which no metafile opening holds.
        int cls = (b0 >> 4) & 0xF;
        int id = (b0 & 0xF) * 8 + ((b1 & 0xE0) >> 5);

        if (cls == 1 && id == 1) {
            // METAFILE VERSION: the integer right after the header, whatever the length says.
            int v0 = vxgetc(s);
            int v1 = vxgetc(s);
            return v0 == 0 && (v1 == 1 || v1 == 2) ? kCgm : 0;
        }
        if (cls == 0 && id == 3) return kCgm;  // BEGIN PICTURE
        if (!OpeningElement(cls, id)) return 0;

        len = (uint16_t)(b1 & 0x1F);
        if (len == 31) {
            if (!SkipLongForm(s, &count)) return 0;
        } else {
            if (len & 1) len++;
            SkipBytes((int16_t)len, s);
            count = Charge(count, len);
        }
        if (count >= kCgmWalkLimit) return 0;
    }
}

}  // extern "C"
