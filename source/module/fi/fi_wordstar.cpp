// fi_wordstar.cpp: WordStar 4 documents.
//
// A WordStar 4 document has no header.  It is 7-bit text in which the editor sets bit 7 of the
// last letter of a word (a word end before a space, a 0x0F or 0x1E, or a line end) and stores
// soft spaces and soft line ends as 0xA0, 0x8D and 0x8A.  The first kilobyte is read through
// a five-character window; a line counts for the format when it carries word-end marks, no
// marks elsewhere and no plain space after a printable character, and four such lines decide.
#include "fi_int.h"

namespace {

bool isDelimiter(int16_t c)
{
    return c == 0x20 || c == 0x0F || c == 0x1E;
}

}  // namespace

extern "C" {

int16_t WS4Getc(VwCharStream *s)
{
    int16_t c = (int16_t)vxgetc(s);
    switch (c) {
    case 0xA0: return 0x20;  // soft space
    case 0x8D: return 0x0D;  // soft carriage return
    case 0x8A: return 0x0A;  // soft line feed
    default: return c;
    }
}

FileId FIWordstar4(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) == -1) return 0;

    // w2 is the character examined, w0 and w1 come before it, w3 and w4 after it.
    int16_t w0 = WS4Getc(s);
    int16_t w1 = WS4Getc(s);
    int16_t w2 = WS4Getc(s);
    int16_t w3 = WS4Getc(s);
    int16_t w4 = WS4Getc(s);
    uint16_t position = 3;

    int16_t wordEndMarks = 0;
    int16_t strayMarks = 0;
    bool plainBreak = false;
    int16_t goodLines = 0;

    while (position < 1024 && w2 != -1) {
        if (w2 < 0x80) {
            if (w2 == 0x20 && w1 >= 0x21 && w1 <= 0x7F) {
                plainBreak = true;
            } else if (w2 == 0x0D && w3 == 0x0A) {
                if (wordEndMarks < strayMarks) return 0;
                if (wordEndMarks > 0 && strayMarks == 0 && !plainBreak) ++goodLines;
                wordEndMarks = 0;
                strayMarks = 0;
                plainBreak = false;
            }
        } else if (isDelimiter(w3) || (w3 == 0x0D && w4 == 0x0A)) {
            // A marked last letter; it is evidence only at the end of a word that starts
            // plainly, and not before a line end.
            if (w3 != 0x0D && (isDelimiter(w1) || (w1 < 0x80 && w0 < 0x80))) ++wordEndMarks;
        } else if (w1 == 0x1B && w3 == 0x1C) {
            ++wordEndMarks;  // a marked character between the brackets of a print control
        } else if (w4 == 0x20) {
            // Marked one before a word end: taken as the plain letter it stands for.
            w2 = (int16_t)(w2 - 0x80);
        } else {
            ++strayMarks;
        }

        w0 = w1;
        w1 = w2;
        w2 = w3;
        w3 = w4;
        w4 = WS4Getc(s);
        ++position;
    }

    // The last line needs no line end, but is not held to the stray-mark rejection.
    if (wordEndMarks > 0 && strayMarks == 0 && !plainBreak) ++goodLines;

    return goodLines >= 4 ? 1003 : 0;
}

}  // extern "C"
