// Paradox tables, Dif files and record-structured WKS worksheets.
//
// A Paradox table header holds, at fixed offsets: a little-endian word at 2 (0x0800 marks
// one of the two older kinds), a zero byte at 32 and the field count at 33, the version
// byte at 57 (9 or more for the newer kind), the bytes 1F 0F at 62, and the field
// descriptors, two bytes each with the field type first, from 88 (older) or 120 (newer).
//
// A Dif file opens with the escape sequence ESC [ 0...0 1 $ K.
//
// A WKS worksheet is a run of records: a little-endian type word, a little-endian length
// word, then the body.  After the beginning-of-file record (type 0, length 2) the first
// five records must include a type 6 record of length 8 and at least two of the types
// 2, 3 and 47 (length 1 each), 75 and 150.
#include "fi_int.h"

namespace {

constexpr FileId kParadox3 = 1206;
constexpr FileId kParadoxLongHeader = 1207;
constexpr FileId kParadox4 = 1217;
constexpr FileId kDif = 1019;
// The zeros of the Dif escape sequence: a header is a few dozen bytes, and 64 KiB of zeros
// is no header.
constexpr uint32_t kDifMaxZeros = 64 * 1024;
constexpr FileId kWks = 1416;

bool IsParadoxFieldType(int t)
{
    return (t >= 1 && t <= 6) || t == 9 || (t >= 12 && t <= 16);
}

}  // namespace

extern "C" {

FileId FIParadox3(VwCharStream *s)
{
    if (VwCharSeek(s, 2, 0) != 0) return 0;
    uint16_t kindWord = (uint16_t)readlbfword(s);

    if (VwCharSeek(s, 32, 0) != 0) return 0;
    if (vxgetc(s) != 0) return 0;
    uint8_t fieldCount = (uint8_t)vxgetc(s);  // end of data reads as 255
    if (fieldCount == 0) return 0;

    if (VwCharSeek(s, 57, 0) != 0) return 0;
    uint8_t version = (uint8_t)vxgetc(s);  // end of data reads as 255
    bool newer = version >= 9;

    if (VwCharSeek(s, 62, 0) != 0) return 0;
    if (vxgetc(s) != 0x1F) return 0;
    if (vxgetc(s) != 0x0F) return 0;

    if (VwCharSeek(s, newer ? 120 : 88, 0) != 0) return 0;
    for (uint16_t i = 0; i < fieldCount; ++i) {
        int type = vxgetc(s);
        (void)vxgetc(s);  // the field's size: not examined
        if (!IsParadoxFieldType(type)) return 0;
    }

    if (newer) return kParadox4;
    return kindWord == 0x0800 ? kParadoxLongHeader : kParadox3;
}

FileId FIDif(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    if (vxgetc(s) != 27) return 0;
    if (vxgetc(s) != '[') return 0;
    int c;
    uint32_t zeros = 0;
    while ((c = vxgetc(s)) == '0')
        if (++zeros > kDifMaxZeros) return 0;
    if (c != '1') return 0;
    if (vxgetc(s) != '$') return 0;
    return vxgetc(s) == 'K' ? kDif : 0;
}

// Called with the stream at offset 4, just after the beginning-of-file record's type and
// length, which its test program has matched.
FileId FIGenericWKS(VwCharStream *s)
{
    (void)vxgetc(s);  // the beginning-of-file record's two body bytes
    (void)vxgetc(s);

    bool seen2 = false, seen3 = false, seen47 = false, seen75 = false, seen150 = false;
    bool seen6 = false;
    for (int rec = 0; rec < 5; ++rec) {
        // A missing byte spills -1 into the word, so end of data gives a length of 65279
        // or more and fails the length test.
        int lo = vxgetc(s);
        int hi = vxgetc(s);
        uint16_t type = (uint16_t)(lo + 256 * hi);
        lo = vxgetc(s);
        hi = vxgetc(s);
        uint16_t length = (uint16_t)(lo + 256 * hi);
        if (length >= 129) return 0;

        switch (type) {
        case 2: if (length != 1) return 0; seen2 = true; break;
        case 3: if (length != 1) return 0; seen3 = true; break;
        case 47: if (length != 1) return 0; seen47 = true; break;
        case 6: if (length != 8) return 0; seen6 = true; break;
        case 75: seen75 = true; break;
        case 150: seen150 = true; break;
        default: break;
        }
        if (VwCharSeek(s, length, 1) != 0) return 0;
    }

    int counted = seen2 + seen3 + seen47 + seen75 + seen150;
    return (seen6 && counted >= 2) ? kWks : 0;
}

}
