// XyWrite, FFT and Sprint documents.
//
// All three keep their formatting as control bytes inside the text, so the first 4096 bytes
// are scanned once and the evidence for each is counted:
//   XyWrite (1033): 0xAE followed by a two-letter embedded command name (AL, BB, ... UL);
//   FFT     (1034): 0x2B followed by a class byte 0xD1, 0xD2 or 0xD4, with a head start of 30
//                   when the file begins with 0x2B;
//   Sprint  (1022): the line marks 0A 0B 52, 0E 0D 0A and 0D 0A 0F.
// The count that passes its threshold and is not beaten by another decides; on a tie FFT
// goes before Sprint, and Sprint before XyWrite.
#include "fi_int.h"

namespace {

constexpr FileId kXyWrite = 1033;
constexpr FileId kFft = 1034;
constexpr FileId kSprint = 1022;

#define XY_CMD(a, b) (uint16_t)((a) << 8 | (b))

// Embedded command names, first letter in the high byte, in search order; 0 ends the table.
const uint16_t kCommands[50] = {
    XY_CMD('A', 'L'), XY_CMD('B', 'B'), XY_CMD('B', 'T'), XY_CMD('C', 'O'), XY_CMD('C', 'T'),
    XY_CMD('D', 'A'), XY_CMD('E', 'C'), XY_CMD('E', 'L'), XY_CMD('F', 'C'), XY_CMD('F', 'D'),
    XY_CMD('F', 'L'), XY_CMD('F', 'M'), XY_CMD('F', 'N'), XY_CMD('F', 'R'), XY_CMD('F', 'S'),
    XY_CMD('I', 'P'), XY_CMD('J', 'U'), XY_CMD('L', 'B'), XY_CMD('L', 'D'), XY_CMD('L', 'L'),
    XY_CMD('L', 'M'), XY_CMD('L', 'S'), XY_CMD('M', 'D'), XY_CMD('N', 'B'), XY_CMD('N', 'J'),
    XY_CMD('N', 'S'), XY_CMD('O', 'F'), XY_CMD('P', 'A'), XY_CMD('P', 'G'), XY_CMD('P', 'L'),
    XY_CMD('P', 'N'), XY_CMD('P', 'S'), XY_CMD('P', 'T'), XY_CMD('R', 'F'), XY_CMD('R', 'H'),
    XY_CMD('R', 'M'), XY_CMD('R', 'T'), XY_CMD('S', 'F'), XY_CMD('S', 'N'), XY_CMD('S', 'P'),
    XY_CMD('S', 'S'), XY_CMD('T', 'M'), XY_CMD('T', 'P'), XY_CMD('T', 'R'), XY_CMD('T', 'S'),
    XY_CMD('U', 'S'), XY_CMD('N', 'F'), XY_CMD('D', 'F'), XY_CMD('U', 'L'), 0,
};

#undef XY_CMD

// The two bytes 00 00 meet the end entry, not a command.
bool IsCommand(int w)
{
    const uint16_t *p = kCommands;
    while (*p != 0 && *p != w) ++p;
    return *p != 0;
}

// The bytes whose examination can count for something: the last byte of a line mark, 0xAE
// (a command follows) and the class bytes.  Every other byte only moves the two-byte history.
constexpr bool IsTelling(unsigned c)
{
    return c == 0x0A || c == 0x0F || c == 0x52 || c == 0xAE || c == 0xD1 || c == 0xD2 || c == 0xD4;
}

struct TellingTable {
    bool t[256];
    constexpr TellingTable() : t()
    {
        for (unsigned i = 0; i < 256; ++i) t[i] = IsTelling(i);
    }
};
constexpr TellingTable kTelling;

}  // namespace

extern "C" {

FileId FIXyWrite_Fft_Sprint(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) == -1) return 0;

    uint16_t commandCount = 0;
    uint16_t controlCount = 0;
    uint16_t lineMarkCount = 0;
    int16_t previous = 0;
    int16_t beforePrevious = 0;
    int16_t remaining = 4096;

    int16_t c = (int16_t)vxgetc(s);
    if (c == -1) remaining = 0;
    if (c == 0x2B) controlCount = 30;
    bool firstByteNonZero = (c != 0);  // end of data counts as non-zero

    while (remaining > 0) {
        if (c >= 0x10 && c < 0xAE) {
            if (c == 0x52 && previous == 0x0B && beforePrevious == 0x0A) ++lineMarkCount;
        } else {
            switch (c) {
            case 0x0A:
                if (previous == 0x0D && beforePrevious == 0x0E) ++lineMarkCount;
                break;
            case 0x0F:
                if (previous == 0x0A && beforePrevious == 0x0D) ++lineMarkCount;
                break;
            case 0xAE: {
                int w = readhbfword(s);
                if (w == -1) {
                    remaining = 1;
                } else if (IsCommand(w)) {
                    ++commandCount;  // the name stays consumed
                } else if (VwCharSeek(s, -2, 1) == -1) {
                    remaining = 1;  // the two bytes cannot be looked at again: stop here
                }
                break;
            }
            case 0xD1:
            case 0xD2:
            case 0xD4:
                if (previous == 0x2B) ++controlCount;
                break;
            default:
                break;
            }
        }
        beforePrevious = previous;
        previous = c;

        // Bytes that tell nothing are passed over where they lie in the buffer, as many as
        // would still be examined; the two last of them become the history.
        if (remaining > 1) {
            uint32_t avail = VwCharBuffered(s);
            if (avail > (uint32_t)(remaining - 1)) avail = (uint32_t)(remaining - 1);
            const unsigned char *p = s->ptr;
            uint32_t n = 0;
            while (n < avail && !kTelling.t[p[n]]) ++n;
            if (n > 0) {
                beforePrevious = n >= 2 ? p[n - 2] : previous;
                previous = p[n - 1];
                VwCharConsume(s, n);
                remaining = (int16_t)(remaining - n);
            }
        }

        c = (int16_t)vxgetc(s);
        if (c == -1) remaining = 1;
        --remaining;
    }

    if (controlCount >= 32 && controlCount >= lineMarkCount && controlCount >= commandCount) return kFft;
    if (lineMarkCount >= 3 && lineMarkCount >= controlCount && lineMarkCount >= commandCount) return kSprint;
    if (firstByteNonZero && commandCount >= 3 && commandCount >= controlCount && commandCount >= lineMarkCount)
        return kXyWrite;
    return 0;
}

}  // extern "C"
