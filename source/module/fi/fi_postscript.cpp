// PostScript text and the binary EPS container.
//
// PostScript text opens with "%!", possibly after up to four stray bytes (a control-D, a
// line end) and possibly behind a 128-byte MacBinary header, whose first byte is 0.
// A binary EPS file opens with C5 D0 D3 C6, followed by little-endian 32-bit offsets and
// lengths: PostScript section at 4 and 8, metafile preview at 12 and 16, TIFF preview
// offset at 20 (0 when the file carries no TIFF preview) and its length at 24.
#include "fi_int.h"

namespace {

constexpr FileId kPostScript = 1580;
constexpr FileId kEpsTiff = 1504;
constexpr uint8_t kEpsMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

}  // namespace

extern "C" {

FileId FIPostScript(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;

    // End of data reads as 0xFF, which is neither mark.
    uint8_t c = (uint8_t)vxgetc(s);
    if (c == 0) {
        if (VwCharSeek(s, 128, 0) != 0) return 0;  // data fork behind the MacBinary header
        c = (uint8_t)vxgetc(s);
    }
    for (int i = 0; i < 4 && c != '%' && c != kEpsMagic[0]; ++i)
        c = (uint8_t)vxgetc(s);

    if (c == '%') return (uint8_t)vxgetc(s) == '!' ? kPostScript : 0;
    if (c == kEpsMagic[0]) {
        for (int i = 1; i < 4; ++i)
            if ((uint8_t)vxgetc(s) != kEpsMagic[i]) return 0;
        return kPostScript;
    }
    return 0;
}

FileId FIEpsTiff(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    for (int i = 0; i < 4; ++i)
        if (vxgetc(s) != kEpsMagic[i]) return 0;
    SkipBytes(16, s);

    // Any non-zero byte of the TIFF offset means a preview is there.  A byte past the end
    // reads as -1 and so counts as 0xFF: a header cut off before byte 24 is taken to have
    // a preview.
    uint8_t any = 0;
    for (int i = 0; i < 4; ++i) any |= (uint8_t)vxgetc(s);
    return any != 0 ? kEpsTiff : 0;
}

}  // extern "C"
