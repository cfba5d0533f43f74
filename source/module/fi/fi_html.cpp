// HTML documents, told by their first markup.
//
// Within the first 256 bytes of the file only white space (space, CR, LF, TAB) may stand
// between tags.  A document is taken as HTML as soon as one tag, folded to lower case, is
// exactly html, htmlplus, head, title or pre, or begins with "!--" (a comment) or with
// "!doctype html " (a document-type declaration that carries an identifier).  Other tags
// are passed over; any text outside a tag ends the scan.
#include <string.h>

#include "fi_int.h"

namespace {

constexpr uint32_t kScanLimit = 256;  // bytes read at most
constexpr uint16_t kTagMax = 120;     // bytes of a tag kept

constexpr FileId kHtml = 1101;

// Whole-text tag names, compared on the folded text.
const char *const kHtmlTags[] = {"html", "htmlplus", "head", "title", "pre"};

bool IsHtmlSpace(uint8_t c)
{
    return c == 32 || c == 13 || c == 10 || c == 9;
}

bool TagBegins(const unsigned char *text, uint16_t len, const char *prefix)
{
    size_t n = strlen(prefix);
    return len >= n && memcmp(text, prefix, n) == 0;
}

bool TagAccepted(const unsigned char *text, uint16_t len)
{
    for (size_t i = 0; i < sizeof kHtmlTags / sizeof kHtmlTags[0]; ++i)
        if (len == strlen(kHtmlTags[i]) && memcmp(text, kHtmlTags[i], len) == 0) return true;
    return TagBegins(text, len, "!--") || TagBegins(text, len, "!doctype html ");
}

}  // namespace

extern "C" {

FileId FIHtml(VwCharStream *s)
{
    uint32_t readCount = 0;
    // Narrowed on purpose: end of data arrives here as 255, a byte that is neither white
    // space nor an angle bracket.  Every read is charged to readCount, so the scan ends
    // within 256 reads whatever the file holds.
    uint8_t c = 0;
    unsigned char tag[kTagMax];
    uint16_t tagLen = 0;
    int16_t found = 0;

    if (VwCharSeek(s, 0, 0) != 0) return 0;

    while (!found && readCount < kScanLimit) {
        while (readCount < kScanLimit) {
            c = (uint8_t)vxgetc(s);
            readCount++;
            if (c == '<') break;
            if (!IsHtmlSpace(c)) return 0;
        }
        if (c != '<') return 0;  // the budget ran out in white space

        int closed = 0;
        tagLen = 0;
        while (readCount < kScanLimit) {
            c = (uint8_t)vxgetc(s);
            if (c >= 'A' && c <= 'Z') c = (uint8_t)(c + 32);
            tag[tagLen] = c;
            readCount++;
            if (c == '>') {
                tag[tagLen] = 0;
                closed = 1;
                break;
            }
            tagLen++;
            if (tagLen >= kTagMax) break;
        }

        if (closed)
            found = (int16_t)TagAccepted(tag, tagLen);
        else
            // A comment may run past what is examined; its opener is enough.
            found = (int16_t)TagBegins(tag, tagLen, "!--");
    }
    return found ? kHtml : 0;
}

}  // extern "C"
