// Ami Pro documents.
//
// The document opens with a text header of bracketed section names, each line ended by CR LF:
// "[ver]", then a line holding the version number, then "[sty]".  The last decimal digit of
// the version line tells the two kinds apart: 4 gives 1057, anything else (or no digit) 1056.
#include "fi_int.h"

namespace {

constexpr FileId kAmiPro = 1057;
constexpr FileId kAmiProEarlier = 1056;
// The line after [ver] holds a version number of a few digits; 64 KiB without its CR is no
// version line.
constexpr uint32_t kMaxVersionLine = 64 * 1024;

// The seven bytes of a section-name line, its CR LF included.
bool SectionLine(VwCharStream *s, const char (&name)[6])
{
    for (int i = 0; i < 5; ++i)
        if (vxgetc(s) != (unsigned char)name[i]) return false;
    return vxgetc(s) == 13 && vxgetc(s) == 10;
}

}  // namespace

extern "C" {

FileId FIAmiPro(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    if (!SectionLine(s, "[ver]")) return 0;
    uint16_t lastDigit = 0;
    for (uint32_t n = 0;; ++n) {
        int c = vxgetc(s);
        if (c == -1) return 0;
        if (c == 13) break;
        if (n == kMaxVersionLine) return 0;
        if (c >= '0' && c <= '9') lastDigit = (uint16_t)c;
    }
    if (vxgetc(s) != 10) return 0;
    if (!SectionLine(s, "[sty]")) return 0;
    return lastDigit == '4' ? kAmiPro : kAmiProEarlier;
}

}
