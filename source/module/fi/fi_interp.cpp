// The interpreter of test programs.
//
// A byte other than 0xFF is a literal that one byte of the file must equal; 0xFF escapes an
// operation whose operands follow it directly, numbers big-endian; their widths are those of
// the instruction set in fi_opcodes.h.
#include <cstring>

#include "fi_opcodes.h"

namespace {

uint16_t Be16(const unsigned char *p) { return FIBigEndian16(p); }
int32_t Be32(const unsigned char *p) { return int32_t(FIBigEndian32(p)); }

// Everything from the instruction at t on.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
FileId Run(const unsigned char *t, VwCharStream *s, const unsigned char *ext, uint16_t isStorage,
           const unsigned char *classId)
{
    for (;;) {
        if (*t != FITEST_ESC) {
            int c = vxgetc(s);
            if (c == -1 || c != *t) return 0;
            ++t;
            continue;
        }
        const unsigned char op = t[1];
        const unsigned char *o = t + 2;  // the operands
        t = o + FIOperandSize(t + 1);
        switch (op) {
        case FITEST_ESC: {  // escaped literal 0xFF
            if (vxgetc(s) != 0xFF) return 0;
            break;
        }
        case FITEST_SEEK:
            if (VwCharSeek(s, Be32(o), 0) != 0) return 0;
            break;
        case FITEST_NOT: {
            int c = vxgetc(s);
            if (c == -1 || c == o[0]) return 0;
            break;
        }
        case FITEST_RANGE: {
            for (unsigned n = o[0]; n > 0; --n) {
                int c = vxgetc(s);
                if (c == -1 || c < o[1] || c > o[2]) return 0;
            }
            break;
        }
        case FITEST_WORDOUT: {
            const uint16_t lo = Be16(o + 1), hi = Be16(o + 3);
            for (unsigned n = o[0]; n > 0; --n) {
                int b0 = vxgetc(s);
                int b1 = vxgetc(s);
                if (b0 == -1 || b1 == -1) return 0;
                const uint16_t v = uint16_t(b0 + 256 * b1);  // the file's word is little-endian
                if (v >= lo && v <= hi) return 0;
            }
            break;
        }
        case FITEST_SKIP:
            for (unsigned n = o[0]; n > 0; --n)
                if (vxgetc(s) == -1) return 0;
            break;
        case FITEST_ID:
            return Be16(o);
        case FITEST_REWIND:
            if (VwCharSeek(s, 0, 0) != 0) return 0;
            break;
        case FITEST_CALL: {
            FIRecogniser fn = FIFindRecogniser(Be16(o));
            return fn ? fn(s) : 0;  // an unknown number is a clean no match
        }
        case FITEST_EITHER: {
            int c = vxgetc(s);
            if (c == -1 || (c != o[0] && c != o[1])) return 0;
            break;
        }
        case FITEST_EXT: {
            const unsigned n = o[0] > 3 ? 3 : o[0];
            if (std::memcmp(ext, o + 1, n) != 0) return 0;
            break;
        }
        case FITEST_SEEKEND:
            if (VwCharSeek(s, Be32(o), 2) != 0) return 0;
            break;
        case FITEST_CLASSID:
            if (!isStorage || std::memcmp(classId, o, 16) != 0) return 0;
            break;
        default:
            // The end marks and unused operation bytes mean nothing to the interpreter.
            break;
        }
    }
}

}  // namespace

// Most rows begin by moving to a fixed place (^0 or ^n) and comparing a literal there, and
// most files fail that first literal: those two instructions are done here, as Run would do
// them, so that the walk's call on a row that fails at once stays small.
extern "C" FileId _FITestOne(const unsigned char *t, VwCharStream *s, const unsigned char *ext,
                             uint16_t isStorage, const unsigned char *classId)
{
    if (t[0] == FITEST_ESC && t[1] == FITEST_REWIND) {
        if (VwCharSeek(s, 0, 0) != 0) return 0;
        t += 2;
    } else if (t[0] == FITEST_ESC && t[1] == FITEST_SEEK) {
        if (VwCharSeek(s, Be32(t + 2), 0) != 0) return 0;
        t += 2 + FIOperandSize(t + 1);
    }
    if (t[0] != FITEST_ESC) {
        int c = vxgetc(s);
        if (c == -1 || c != t[0]) return 0;
        ++t;
    }
    return Run(t, s, ext, isStorage, classId);
}
