// Mail messages stored as text, and vCards.
//
// A mail message is told by its header: every line up to the second field line is
// printable ASCII (32..127) ended by CR LF, no line is empty, and two of the first 15
// lines begin with the field name "To:" or "From:" (any case, colon directly after it).
// A line that runs to 1000 bytes is taken as ended there.
//
// A vCard begins with the word BEGIN, a colon and the word VCARD, letters in either case,
// TABs and spaces allowed on both sides of the colon; nothing after VCARD is looked at.
#include "fi_int.h"

namespace {

constexpr uint16_t kFieldsNeeded = 2;
constexpr uint16_t kMaxLines = 15;
constexpr uint16_t kMaxLine = 1000;  // bytes after which a line is taken as ended

// Blanks on either side of a vCard's colon: writers put none, and 64 KiB of them is no
// card's first line.
constexpr uint32_t kCardMaxBlanks = 64 * 1024;

constexpr FileId kTextMail = 1132;
constexpr FileId kVCard = 1141;

bool IsMailPrintable(int16_t c)
{
    return c >= 32 && c <= 127;
}

bool IsLetter(int c, char lower)
{
    return c == lower || c == lower - 32;
}

bool IsCardBlank(int16_t c)
{
    return c == 9 || c == 32;
}

// The first byte after a run of blanks; -1 (no match) for a run longer than a card allows.
int16_t AfterCardBlanks(VwCharStream *s)
{
    int16_t c;
    uint32_t blanks = 0;
    while (IsCardBlank(c = (int16_t)vxgetc(s)))
        if (++blanks > kCardMaxBlanks) return -1;
    return c;
}

}  // namespace

extern "C" {

FileId FITextMail(VwCharStream *s)
{
    uint16_t fieldCount = 0;
    uint16_t lineCount = 0;
    uint16_t linePos = 0;
    int16_t c;

    if (VwCharSeek(s, 0, 0) != 0) return 0;

    while (fieldCount < kFieldsNeeded) {
        linePos = 0;
        for (;;) {
            c = (int16_t)vxgetc(s);
            if (!IsMailPrintable(c)) {
                if (c != 13) return 0;
                if (vxgetc(s) != 10) return 0;
                if (linePos == 0) return 0;  // an empty line ends the header too early
                break;
            }
            if (linePos != 0) {
                linePos++;
                // The rest of a line's printable run, as far as the buffer and the line's
                // limit go, counts the same way.
                uint32_t avail = VwCharBuffered(s);
                if (avail > (uint32_t)(kMaxLine - linePos)) avail = (uint32_t)(kMaxLine - linePos);
                uint32_t n = 0;
                while (n < avail && IsMailPrintable(s->ptr[n])) ++n;
                VwCharConsume(s, n);
                linePos = (uint16_t)(linePos + n);
            } else {
                // The bytes of a name attempt are taken as they come: one that does not
                // fit ends the attempt and is consumed, whatever it is.
                linePos = 1;
                if (IsLetter(c, 't')) {
                    linePos++;
                    if (IsLetter(vxgetc(s), 'o')) {
                        linePos++;
                        if (vxgetc(s) == ':') fieldCount++;
                    }
                } else if (IsLetter(c, 'f')) {
                    linePos++;
                    if (IsLetter(vxgetc(s), 'r')) {
                        linePos++;
                        if (IsLetter(vxgetc(s), 'o')) {
                            linePos++;
                            if (IsLetter(vxgetc(s), 'm')) {
                                linePos++;
                                if (vxgetc(s) == ':') fieldCount++;
                            }
                        }
                    }
                }
            }
            if (linePos >= kMaxLine) break;
        }
        lineCount++;
        if (lineCount >= kMaxLines) break;
    }
    return fieldCount == kFieldsNeeded ? kTextMail : 0;
}

FileId FIvCard(VwCharStream *s)
{
    // End of data lands here as 255, which is none of the letters sought.
    uint8_t word[5];

    if (VwCharSeek(s, 0, 0) != 0) return 0;

    for (int i = 0; i < 5; ++i) word[i] = (uint8_t)vxgetc(s);
    if (!IsLetter(word[0], 'b') || !IsLetter(word[1], 'e') || !IsLetter(word[2], 'g') ||
        !IsLetter(word[3], 'i') || !IsLetter(word[4], 'n'))
        return 0;

    if (AfterCardBlanks(s) != ':') return 0;
    if (!IsLetter(AfterCardBlanks(s), 'v')) return 0;

    for (int i = 0; i < 4; ++i) word[i] = (uint8_t)vxgetc(s);
    if (!IsLetter(word[0], 'c') || !IsLetter(word[1], 'a') || !IsLetter(word[2], 'r') ||
        !IsLetter(word[3], 'd'))
        return 0;

    return kVCard;
}

}  // extern "C"
