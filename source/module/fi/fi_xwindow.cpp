// The X Window image formats.
//
// An X bitmap is C source: "#define name_width W", "#define name_height H", optionally
// "#define name_x_hot X" and "#define name_y_hot Y", then "static ... name_bits[] = {",
// perhaps after a leading comment.  An X pixmap is C source that opens with the comment
// "/* XPM */".  Both are told by their first words, split on space, tab, LF and CR from
// the first 4096 bytes.
//
// An X window dump opens with a header of big-endian 32-bit fields; the low byte is read
// of five of them: file version (7) at 4, pixmap format (below 3) at 8, depth (8 or 24)
// at 12, bitmap unit (8, 16 or 32) at 32 and visual class (StaticGray 0, PseudoColor 3 or
// TrueColor 4) at 52.
#include <string.h>

#include "fi_int.h"

namespace {

constexpr FileId kXBitmap = 1571;
constexpr FileId kXPixmap = 1572;
constexpr FileId kXDump = 1575;

constexpr uint16_t kWordMax = 48;

bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Copies the word at *p of the n bytes of buf into word (at most 48 characters, then a NUL)
// and steps *p over the white space after it.  Only the n bytes read from the file are
// looked at: what lies beyond them in the buffer belongs to some earlier file.  Returns
// true when the word ran into the end of the data.
bool NextWord(const unsigned char *buf, uint16_t n, uint16_t *p, char word[kWordMax + 1])
{
    uint16_t len = 0;
    while (*p < n && !IsWhite(buf[*p]) && len < kWordMax)
        word[len++] = (char)buf[(*p)++];
    bool atEnd = *p >= n;
    word[len] = '\0';
    while (*p < n && IsWhite(buf[*p]))
        (*p)++;
    return atEnd;
}

// Keeps only the first len characters of a word, so that a comparison tests its start.
void Cut(char *word, size_t len)
{
    if (strlen(word) > len) word[len] = '\0';
}

// Reads up to 4096 bytes from offset 0 straight from the handle into buf (gFaxBuf, looked up
// once by the caller).
bool ReadHead(VwCharStream *s, unsigned char *buf, uint16_t *n)
{
    *n = 0;
    if (VwBlockSeek(s->handle, 0, 0) != 0) return false;
    return VwBlockRead(s->handle, buf, FI_FAXBUF_SIZE, n) == 0;
}

}  // namespace

extern "C" {

FileId FIXBitmap(VwCharStream *s)
{
    unsigned char *const buf = VwKeepAddress(gFaxBuf);
    uint16_t n;
    if (!ReadHead(s, buf, &n) || n < 42) return 0;

    uint16_t p = 0;
    if (buf[0] == '/') {
        // A leading comment: go on from the first '#' after the next '/'.
        const void *slash = memchr(buf + 1, '/', n - 1u);
        if (!slash) return 0;
        const unsigned char *from = static_cast<const unsigned char *>(slash);
        const void *hash = memchr(from, '#', size_t(buf + n - from));
        if (!hash) return 0;
        p = uint16_t(static_cast<const unsigned char *>(hash) - buf);
    }

    // All 14 words must end inside the data, and the first and the fourth must begin
    // "#defin": a file that fails the second test can stop at the word that fails it, and
    // one whose first word does not begin so need not be split at all.
    if (n - p < 6 || memcmp(buf + p, "#defin", 6) != 0) return 0;
    char words[14][kWordMax + 1];
    for (int i = 0; i < 14; ++i) {
        if (NextWord(buf, n, &p, words[i])) return 0;
        if (i % 3 == 0) Cut(words[i], 6);
        if ((i == 0 || i == 3) && strcmp(words[i], "#defin") != 0) return 0;
    }
    if (strcmp(words[6], "static") == 0) return kXBitmap;  // width and height
    if (strcmp(words[6], "#defin") == 0 && strcmp(words[9], "#defin") == 0 && strcmp(words[12], "static") == 0)
        return kXBitmap;  // and a hot spot
    return 0;
}

FileId FIXPixmap(VwCharStream *s)
{
    unsigned char *const buf = VwKeepAddress(gFaxBuf);
    uint16_t n;
    if (!ReadHead(s, buf, &n) || n == 0) return 0;

    // A word may end at the end of the data: a file of just "/* XPM */" is a pixmap.  The
    // first word begins "/*" only where the data does.
    if (n < 2 || buf[0] != '/' || buf[1] != '*') return 0;
    char words[3][kWordMax + 1];
    uint16_t p = 0;
    for (int i = 0; i < 3; ++i) NextWord(buf, n, &p, words[i]);

    Cut(words[0], 2);
    Cut(words[1], 3);
    Cut(words[2], 2);
    return strcmp(words[0], "/*") == 0 && strcmp(words[1], "XPM") == 0 && strcmp(words[2], "*/") == 0
               ? kXPixmap
               : 0;
}

FileId FIXDump(VwCharStream *s)
{
    struct Field {
        int32_t offset;  // low byte of a big-endian 32-bit header field
        bool (*accept)(int c);
    };
    static const Field fields[] = {
        {7, [](int c) { return c == 7; }},                       // file version
        {11, [](int c) { return c < 3; }},  // pixmap format; end of data passes, the depth then fails
        {15, [](int c) { return c == 8 || c == 24; }},           // depth
        {35, [](int c) { return c == 8 || c == 16 || c == 32; }},  // bitmap unit
        {55, [](int c) { return c == 0 || c == 3 || c == 4; }},  // visual class
    };
    for (const Field &f : fields) {
        if (VwCharSeek(s, f.offset, 0) != 0) return 0;
        if (!f.accept(vxgetc(s))) return 0;
    }
    return kXDump;
}

}  // extern "C"
