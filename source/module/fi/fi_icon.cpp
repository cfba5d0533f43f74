// Icons, cursors, MacPaint pictures and IBM PIF files: bitmap formats without a magic number.
//
// Icon or cursor (little-endian): a reserved word 0, a type word (1 icon, 2 cursor), a count
// of images, then 16-byte directory entries.  The last field of the first entry (offset 18)
// is the file offset of its image, which starts with the 4-byte size of a bitmap information
// header: 40.
//
// MacPaint: a 512-byte header, then 576-pixel scan lines of 72 bytes each, PackBits-packed.
// A code byte C of 0..127 is followed by C + 1 literal bytes; 128..255 repeats the next byte
// 257 - C times.  The first eleven lines must each expand to exactly 72 bytes.
//
// IBM PIF: records of the form 02 L G K ..., L counting the bytes after the first two; K 7E
// opens a group G and K 7F closes it.  An optional leading record with G = 0, then group 1,
// then group 4, then a record 02 02 02 7E.
#include "fi_int.h"

namespace {

constexpr FileId kIcon = 1515;
constexpr FileId kCursor = 1516;
constexpr FileId kMacPaint = 1518;
constexpr FileId kIbmPif = 1570;

constexpr uint16_t kPifMax = 2000;  // PIF records are checked within the first 2000 bytes

// A record test needs the four bytes 02 L G K of the record at p to lie within the n bytes
// read; one that starts within three bytes of the end of the data matches nothing, since the
// bytes of gFaxBuf beyond n belong to no file.
bool PifRecord(int16_t p, int16_t n)
{
    return p >= 0 && p <= n - 4;
}

}  // namespace

extern "C" {

FileId FIWindowsIconOrCursor(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    int b0 = vxgetc(s), b1 = vxgetc(s), b2 = vxgetc(s), b3 = vxgetc(s);
    if (b0 != 0 || b1 != 0 || (b2 != 1 && b2 != 2) || b3 != 0) return 0;
    FileId id = b2 == 1 ? kIcon : kCursor;

    if (VwCharSeek(s, 18, 0) != 0) return 0;
    uint32_t imageOffset = ReadLE32(s);
    // The offset is the file's word: one beyond the file (0xFFFFFFFF included) fails the
    // seek or reads end of data, which never gives 40.
    if (VwCharSeek(s, (int32_t)imageOffset, 0) != 0) return 0;
    uint32_t headerSize = ReadLE32(s);
    return headerSize == 40 ? id : 0;
}

FileId FIMacPaint(VwCharStream *s)
{
    if (VwCharSeek(s, 512, 0) != 0) return 0;
    // One-byte literal runs in a row, a zero byte counting twice: a packer would have
    // written a repeat run.  Only a repeat run or a longer literal run resets it, not the
    // end of a scan line.
    uint16_t zeros = 0;
    for (int line = 0; line < 11; ++line) {
        uint16_t expanded = 0;
        while (expanded < 72) {
            int c = vxgetc(s);
            if (c == -1) return 0;
            if (c >= 128) {
                zeros = 0;
                if (vxgetc(s) == -1) return 0;
                expanded += (uint16_t)(257 - c);
            } else if (c >= 73) {
                return 0;  // a literal run longer than a whole line
            } else if (c == 0) {
                ++zeros;
                int lit = vxgetc(s);
                if (lit == -1) return 0;
                ++expanded;
                if (lit == 0) {
                    ++zeros;
                    if (zeros >= 16) return 0;
                }
            } else {
                zeros = 0;
                for (int i = 0; i <= c; ++i) {
                    if (vxgetc(s) == -1) return 0;
                    ++expanded;
                }
            }
        }
        if (expanded != 72) return 0;  // a run crossed the end of the line
    }
    return kMacPaint;
}

FileId FIIBMPIF(VwCharStream *s)
{
    unsigned char *const buf = VwKeepAddress(gFaxBuf);
    uint16_t got = 0;
    if (VwBlockSeek(s->handle, 0, 0) != 0) return 0;
    if (VwBlockRead(s->handle, buf, kPifMax, &got) != 0) return 0;
    const unsigned char *b = buf;
    int16_t n = (int16_t)got;
    if (n < 3) return 0;

    int16_t p = 0;
    if (b[0] == 2 && b[2] == 0) {  // a leading record outside the groups
        p = (int16_t)(b[1] + 2);
        if (p >= n) return 0;
    }

    // Group 1: its opening record counts as four bytes whatever its length says.
    if (PifRecord(p, n) && b[p + 2] == 1 && b[p + 3] == 0x7E) {
        p += 4;
        bool ended = false;
        while (p < n && !ended) {
            if (!PifRecord(p, n) || b[p] != 2 || b[p + 2] != 1) return 0;
            if (b[p + 3] == 0x7F) ended = true;
            p += (int16_t)(b[p + 1] + 2);
        }
        if (p > n) return kIbmPif;  // the group goes on past the bytes read
    }

    // Group 4: opening record, one record, closing record.
    if (PifRecord(p, n) && b[p + 2] == 4 && b[p + 3] == 0x7E) {
        p += 4;
        if (!PifRecord(p, n) || b[p] != 2 || b[p + 2] != 4) return 0;
        p += (int16_t)(b[p + 1] + 2);
        if (p > n) return kIbmPif;
        if (!PifRecord(p, n) || b[p] != 2 || b[p + 2] != 4 || b[p + 3] != 0x7F) return 0;
        p += 4;
    }

    if (PifRecord(p, n) && b[p] == 2 && b[p + 1] == 2 && b[p + 2] == 2 && b[p + 3] == 0x7E)
        return kIbmPif;
    return 0;
}

}  // extern "C"
