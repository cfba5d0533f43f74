// IGES and ASCII DXF drawings: text exchange formats of drawing programs.
//
// IGES, fixed format: 80-column lines, each optionally followed by a line end of one or two
// bytes (CR LF, LF CR, CR or LF).  Column 73 holds the section letter and columns 74 to 80
// the line's sequence number within its section, right-aligned.  A file opens with Start
// lines ('S') numbered from 1, then Global lines ('G') numbered from 1; the Start section
// may be absent.
//
// DXF, ASCII: groups of two lines, a group code (an integer, maybe with leading blanks) and
// a value.  Code 999 is a comment.  After any comments the first group is 0 SECTION.
#include <string.h>

#include "fi_int.h"

namespace {

constexpr FileId kIges = 1569;
constexpr FileId kDxf = 1544;

constexpr uint16_t kIgesLine = 80;
constexpr int kIgesLetter = 72;    // column 73
constexpr int kIgesSequence = 73;  // columns 74 to 80
constexpr int kIgesSequenceLen = 7;
// The Start section is a prologue of a few lines for people to read; a thousand lines of it
// is no prologue, and a file whose Start lines go on past them is no match.
constexpr uint32_t kIgesMaxStartLines = 1024;

// The sequence field: every character multiplies by ten, and all but a space add their code
// less '0'.  So spaces before the digits are harmless and spaces after them count as zeros.
uint32_t IgesSequence(const unsigned char *field)
{
    char digits[kIgesSequenceLen + 1];
    memcpy(digits, field, kIgesSequenceLen);
    digits[kIgesSequenceLen] = '\0';
    uint32_t v = 0;
    for (int i = 0; i < kIgesSequenceLen && digits[i] != '\0'; ++i) {
        unsigned char c = (unsigned char)digits[i];
        v *= 10;
        if (c != ' ') v += (uint32_t)c - (uint32_t)'0';
    }
    return v;
}

bool IsBlank(int c) { return c == ' ' || c == '\t'; }

constexpr uint16_t kDxfLine = 128;
// Writers put at most a blank line or a few 999 comments before the first section: the group
// that is not a comment must begin within the first 256 KiB, or the file is no match.
constexpr uint32_t kDxfMaxPreamble = 256 * 1024;

}  // namespace

extern "C" {

int imsTypeGetNextIgsLineFixed(VwCharStream *s, uint32_t *sequence)
{
    uint16_t got = 0;
    // A line cut short by the end of the file is no line: what lies in gFaxBuf past the
    // bytes delivered is left over from before and says nothing about this file.
    if (VwBlockRead(s->handle, gFaxBuf, kIgesLine, &got) != 0 || got < kIgesLine) return 0;

    unsigned char end[2] = {0, 0};
    if (VwBlockRead(s->handle, end, 2, &got) != 0) return 0;
    if (got == 2 && ((end[0] == '\r' && end[1] == '\n') || (end[0] == '\n' && end[1] == '\r'))) {
        // a two-byte line end, consumed
    } else if (got == 2 && (end[0] == '\n' || end[0] == '\r')) {
        (void)VwBlockSeek(s->handle, -1, 1);  // a one-byte line end; the other byte starts the next line
    } else if (got > 0) {
        // No line end (or only the last byte of the file): what was read belongs to the next line.
        (void)VwBlockSeek(s->handle, -(int32_t)got, 1);
    }

    *sequence = IgesSequence(gFaxBuf + kIgesSequence);
    return 1;
}

FileId FIIGES(VwCharStream *s)
{
    uint32_t seq = 0;
    if (VwBlockSeek(s->handle, 0, 0) != 0) return 0;
    if (!imsTypeGetNextIgsLineFixed(s, &seq)) return 0;

    if (gFaxBuf[kIgesLetter] == 'S' && seq == 1) {
        for (;;) {
            uint32_t last = seq;
            if (!imsTypeGetNextIgsLineFixed(s, &seq)) return kIges;  // Start lines only
            if (gFaxBuf[kIgesLetter] != 'S') break;
            if (seq != last + 1) return 0;
            if (seq > kIgesMaxStartLines) return 0;
        }
    }
    return gFaxBuf[kIgesLetter] == 'G' && seq == 1 ? kIges : 0;
}

FileId FIDxfa(VwCharStream *s)
{
    char line[kDxfLine + 1];
    if (VwCharSeek(s, 0, 0) != 0) return 0;

    int c;
    uint32_t blanks = 0;
    for (;;) {
        c = vxgetc(s);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        if (++blanks > kDxfMaxPreamble) return 0;
    }
    vxungetc(s, c);  // the first byte of the group code line; end of data stays end of data

    uint16_t code;
    for (;;) {
        if (VwCharTell(s) > kDxfMaxPreamble) return 0;
        if (!ReadTextLine(line, kDxfLine, s)) return 0;
        const char *p = line;
        while (IsBlank(*p)) ++p;
        code = 0;
        for (; *p != '\0' && !IsBlank(*p); ++p) {
            if (*p < '0' || *p > '9') return 0;
            code = (uint16_t)(code * 10 + (*p - '0'));
            // Past 999 no code of interest can follow; stopping here also keeps a long run
            // of digits from wrapping round to 0 or 999.
            if (code > 999) return 0;
        }
        if (code != 999) break;
        if (!ReadTextLine(line, kDxfLine, s)) return 0;  // the comment's value
    }
    if (code != 0) return 0;

    // A last line without a line end still counts, so the result is not looked at.
    (void)ReadTextLine(line, kDxfLine, s);
    char *p = line;
    while (IsBlank(*p)) ++p;
    char *word = p;
    for (; *p != '\0' && !IsBlank(*p); ++p)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    char *wordEnd = p;
    for (; *p != '\0'; ++p)
        if (!IsBlank(*p)) return 0;  // a second word
    *wordEnd = '\0';
    return strcmp(word, "SECTION") == 0 ? kDxf : 0;
}

}  // extern "C"
