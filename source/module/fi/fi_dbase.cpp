// DBASE tables and Dx files.
//
// A dBASE table opens with a 32-byte header: a version byte (0x03 or 0x83 for the plain
// and memo-carrying tables, anything else for the later kinds), the date of the last
// update as year, month and day bytes, a 32-bit record count, and at offset 8 the
// little-endian length of the whole header.  Field descriptors of 32 bytes follow from
// offset 32, each with its type letter at offset 11 (so the first one's at 43), and the
// descriptor list is closed by a carriage return in one of the last two bytes of the
// header.
//
// A Dx file carries, somewhere in a 100-byte window of its header, a "|N" marker, later
// an '@', and later again an "|O" marker; the two kinds differ only in where the window
// starts (120 and 118).
#include "fi_int.h"

namespace {

constexpr FileId kDBase = 1201;
constexpr FileId kDBaseOther = 1202;
constexpr FileId kDx = 1021;
constexpr FileId kDx31 = 1077;

bool IsDBaseFieldType(int c)
{
    return c == 'C' || c == 'D' || c == 'F' || c == 'L' || c == 'M' || c == 'N';
}

// Runs the marker scanner over the 100 bytes from start; every byte must be present.
FileId ScanDxWindow(VwCharStream *s, int32_t start, FileId result)
{
    if (VwCharSeek(s, start, 0) != 0) return 0;
    uint16_t state = 0;
    for (uint16_t n = 0; n < 100; ++n) {
        int c = vxgetc(s);
        if (c == -1) return 0;
        switch (state) {
        case 0: if (c == '|') state = 1; break;
        case 1: state = c == 'N' ? 2 : 0; break;
        case 2: if (c == '@') state = 3; break;
        case 3: if (c == '|') state = 4; break;
        case 4: state = c == 'O' ? 5 : 3; break;
        default: break;  // 5: the whole sequence has been seen
        }
    }
    return state == 5 ? result : 0;
}

}  // namespace

extern "C" {

FileId FIDBase(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    int version = vxgetc(s);
    FileId result = (version == 0x03 || version == 0x83) ? kDBase : kDBaseOther;
    (void)vxgetc(s);  // year: any value
    uint16_t month = (uint16_t)vxgetc(s);  // end of data reads as 65535 and fails
    if (month >= 13) return 0;
    uint16_t day = (uint16_t)vxgetc(s);
    if (day >= 32) return 0;
    for (int i = 0; i < 4; ++i) (void)vxgetc(s);  // record count: any value
    int word = readlbfword(s);  // header length, little-endian
    if (word == -1) return 0;
    uint16_t headerLen = (uint16_t)word;
    if (headerLen < 48) return 0;

    if (VwCharSeek(s, 43, 0) != 0) return 0;
    if (!IsDBaseFieldType(vxgetc(s))) return 0;

    // The terminator lies wherever the header length says, possibly past the end of data;
    // bytes that are not there read as -1 and never match.
    if (VwCharSeek(s, (int32_t)headerLen - 2, 0) != 0) return 0;
    int first = vxgetc(s);
    int second = vxgetc(s);
    return (first == 0x0D || second == 0x0D) ? result : 0;
}

FileId FIDx(VwCharStream *s) { return ScanDxWindow(s, 120, kDx); }

FileId FIDx31(VwCharStream *s) { return ScanDxWindow(s, 118, kDx31); }

}
