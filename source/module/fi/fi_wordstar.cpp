// WordStar 4 documents.
//
// A WordStar 4 document has no header.  It is 7-bit text in which the editor sets bit 7 of the
// last letter of a word (a word end before a space, a 0x0F or 0x1E, or a line end) and stores
// soft spaces and soft line ends as 0xA0, 0x8D and 0x8A.  The first kilobyte is read through
// a five-character window; a line counts for the format when it carries word-end marks, no
// marks elsewhere and no plain space after a printable character, and four such lines decide.
#include "fi_int.h"

#include <cstring>

namespace {

constexpr FileId kWordstar4 = 1003;

bool IsDelimiter(int16_t c)
{
    return c == 0x20 || c == 0x0F || c == 0x1E;
}

constexpr int16_t Translate(int16_t c)
{
    switch (c) {
    case 0xA0: return 0x20;  // soft space
    case 0x8D: return 0x0D;  // soft carriage return
    case 0x8A: return 0x0A;  // soft line feed
    default: return c;
    }
}

// Translate for every byte value, so that a byte from the buffer is translated by one load.
struct Translations {
    int16_t t[256];
    constexpr Translations() : t()
    {
        for (int b = 0; b < 256; ++b) t[b] = Translate((int16_t)b);
    }
};
constexpr Translations kTranslations;

// A character that, examined as w2, changes nothing: a plain one that is no line end, and no
// space unless the line has already shown a plain break, which a space can only set again.
constexpr bool IsQuiet(int16_t c, bool plainBreak)
{
    return c >= 0 && c < 0x80 && c != 0x0D && (c != 0x20 || plainBreak);
}

// The same for a byte still in the buffer, translated: by the plain-break flag, then the byte.
struct QuietBytes {
    bool t[2][256];
    constexpr QuietBytes() : t()
    {
        for (int b = 0; b < 256; ++b) {
            t[0][b] = IsQuiet(Translate((int16_t)b), false);
            t[1][b] = IsQuiet(Translate((int16_t)b), true);
        }
    }
};
constexpr QuietBytes kQuietBytes;

// A line end as the scan sees it: CR then LF, either of them in its soft (bit 7) form.
inline bool IsLineEndPair(unsigned char a, unsigned char b)
{
    return (a & 0x7F) == 0x0D && (b & 0x7F) == 0x0A;
}

#if defined(__GNUC__)
typedef unsigned char Block __attribute__((vector_size(16)));

inline bool AnyLane(Block b)
{
    uint64_t h[2];
    std::memcpy(h, &b, 16);
    return (h[0] | h[1]) != 0;
}

// The lanes of the sixteen bytes at p that hold a CR, in either form.
inline Block CarriageReturns(const unsigned char *p)
{
    Block x;
    std::memcpy(&x, p, 16);
    return (Block)((x & 0x7F) == 0x0D);
}

// The number of bytes from p on, at most n, that kQuietBytes.t[plainBreak] calls quiet,
// sixteen to a step: the bytes below 80 but CR (and a space before a plain break), LF's soft
// form, and the soft space after a plain break.
inline uint32_t QuietBytesRun(const unsigned char *p, uint32_t n, bool plainBreak)
{
    const Block spaceOk = plainBreak ? Block{} - 1 : Block{};
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        Block x;
        std::memcpy(&x, p + k, 16);
        const Block quiet = (Block)(((x < 0x80) & (x != 0x0D) & ((x != 0x20) | spaceOk)) | (x == 0x8A) |
                                    ((x == 0xA0) & spaceOk));
        const Block loud = ~quiet;
        if (!AnyLane(loud)) continue;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        uint64_t h[2];
        std::memcpy(h, &loud, 16);
        return k + (h[0] ? uint32_t(__builtin_ctzll(h[0])) / 8 : 8 + uint32_t(__builtin_ctzll(h[1])) / 8);
#else
        break;
#endif
    }
    const bool *quiet = kQuietBytes.t[plainBreak];
    while (k < n && quiet[p[k]]) ++k;
    return k;
}
#endif

// WS4Getc for the scan's own loop, where it can be inlined.
int16_t NextChar(VwCharStream *s)
{
    const int c = vxgetc(s);
    return c < 0 ? (int16_t)c : kTranslations.t[c];
}

}  // namespace

extern "C" {

int16_t WS4Getc(VwCharStream *s)
{
    return NextChar(s);
}

FileId FIWordstar4(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) == -1) return 0;

    // w2 is the character examined, w0 and w1 come before it, w3 and w4 after it.
    int16_t w0 = NextChar(s);
    int16_t w1 = NextChar(s);
    int16_t w2 = NextChar(s);
    int16_t w3 = NextChar(s);
    int16_t w4 = NextChar(s);
    uint16_t position = 3;

    int16_t wordEndMarks = 0;
    int16_t strayMarks = 0;
    bool plainBreak = false;
    int16_t goodLines = 0;

    // Lines are judged only at their CR LF and once at the end, so fewer than three line ends
    // among the examined characters cannot make four good lines, and past the last of them
    // nothing can end the scan early either.  When the buffer holds every byte the scan would
    // read (offsets 5 to 1025), such a file -- binary data, text with bare LF lines -- is
    // settled after its last line end: the window then only moves to the end of the range.
    uint16_t settledAfter = 1024;
    if (VwCharTell(s) == 5 && VwCharBuffered(s) >= 1021 && w4 != -1) {
        const unsigned char *p = s->ptr;
        const int16_t head[3] = {w2, w3, w4};
        unsigned lineEnds = 0;
        uint16_t last = 0;  // position that examines the last line end's CR, 0 when none
        for (int j = 0; j < 3; ++j) {
            const int16_t next = j < 2 ? head[j + 1] : (int16_t)p[0];
            if (head[j] == 0x0D && Translate(next) == 0x0A) {
                ++lineEnds;
                last = (uint16_t)(3 + j);
            }
        }
        // Sixteen, then eight bytes at a time: only a word holding a CR (either form) is looked
        // at closely, and the count stops at three, which text with CR LF lines reaches early.
        for (uint32_t i = 0; i < 1018 && lineEnds < 3;) {
#if defined(__GNUC__)
            if (i + 16 <= 1018 && !AnyLane(CarriageReturns(p + i))) {
                i += 16;
                continue;
            }
#endif
            if (i + 8 <= 1018) {
                uint64_t w;
                std::memcpy(&w, p + i, sizeof w);
                const uint64_t x = (w & 0x7F7F7F7F7F7F7F7Full) ^ 0x0D0D0D0D0D0D0D0Dull;  // 0 where CR
                if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
                    i += 8;
                    continue;
                }
            }
            if (IsLineEndPair(p[i], p[i + 1])) {
                ++lineEnds;
                last = (uint16_t)(6 + i);  // offset 5 + i, examined at position offset + 1
            }
            ++i;
        }
        if (lineEnds < 3) settledAfter = last;
    }

    while (position < 1024 && w2 != -1) {
        if (position > settledAfter) {
            VwCharConsume(s, (uint32_t)(1024 - position));
            return 0;
        }
        // Where a character changes nothing, the window only moves on.  A run of such
        // characters, w2 first, then w3, w4 and the bytes still in the buffer (sixteen to a
        // step), is passed over at once, reading no byte the loop would not have read.  A
        // run of one (in binary data, most runs) is the step below, which does the same.
        if (IsQuiet(w2, plainBreak) && IsQuiet(w3, plainBreak)) {
            const unsigned char *p = s->ptr;
            uint32_t avail = VwCharBuffered(s);
            if (avail > (uint32_t)(1024 - position)) avail = (uint32_t)(1024 - position);
            auto at = [&](uint32_t j) -> int16_t { return j == 0 ? w2 : j == 1 ? w3 : j == 2 ? w4 : kTranslations.t[p[j - 3]]; };
            uint32_t k = 1;
            if (k < avail && IsQuiet(w3, plainBreak)) {
                k = 2;
                if (k < avail && IsQuiet(w4, plainBreak)) {
                    k = 3;
#if defined(__GNUC__)
                    k += QuietBytesRun(p, avail - k, plainBreak);
#else
                    const bool *quiet = kQuietBytes.t[plainBreak];
                    while (k < avail && quiet[p[k - 3]]) ++k;
#endif
                }
            }
            if (k > avail) k = avail;  // nothing buffered: one step, as below
            if (k > 0) {
                w0 = k >= 2 ? at(k - 2) : w1;
                w1 = at(k - 1);
                const int16_t n2 = at(k), n3 = at(k + 1), n4 = at(k + 2);
                w2 = n2;
                w3 = n3;
                w4 = n4;
                VwCharConsume(s, k);
                position = (uint16_t)(position + k);
                continue;
            }
        }
        // A marked character (w2 at or above 80): what it is evidence of.
        auto marked = [&] {
            if (IsDelimiter(w3) || (w3 == 0x0D && w4 == 0x0A)) {
                // A marked last letter; it is evidence only at the end of a word that starts
                // plainly, and not before a line end.
                if (w3 != 0x0D && (IsDelimiter(w1) || (w1 < 0x80 && w0 < 0x80))) ++wordEndMarks;
            } else if (w1 == 0x1B && w3 == 0x1C) {
                ++wordEndMarks;  // a marked character between the brackets of a print control
            } else if (w4 == 0x20) {
                // Marked one before a word end: taken as the plain letter it stands for.
                w2 = (int16_t)(w2 - 0x80);
            } else {
                ++strayMarks;
            }
        };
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
        } else {
            marked();
        }

        w0 = w1;
        w1 = w2;
        w2 = w3;
        w3 = w4;
        w4 = NextChar(s);
        ++position;

        // Marked characters one after another, as binary data mostly has them: the same steps
        // while the loop above would take them, the next byte read from the buffer in place.
        const uint16_t stop = settledAfter < 1024 ? (uint16_t)(settledAfter + 1) : 1024;
        while (w2 >= 0x80 && position < stop && s->count > 0) {
            marked();
            w0 = w1;
            w1 = w2;
            w2 = w3;
            w3 = w4;
            --s->count;
            w4 = kTranslations.t[*s->ptr++];
            ++position;
        }
    }

    // The last line needs no line end, but is not held to the stray-mark rejection.
    if (wordEndMarks > 0 && strayMarks == 0 && !plainBreak) ++goodLines;

    return goodLines >= 4 ? kWordstar4 : 0;
}

}  // extern "C"
