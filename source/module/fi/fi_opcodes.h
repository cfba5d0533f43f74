// The instruction set of test programs, once: every operation with the bytes of operands that
// follow it and its mnemonic.  The interpreter, the row text, the row analysis and the tests'
// row builder all step over instructions with FIOperandSize, so an operand's width is written
// here and nowhere else.  The codes themselves are FITEST_* in fi_int.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fi_byteorder.h"
#include "fi_int.h"

struct FIOpInfo {
    uint8_t op;          // FITEST_*
    uint8_t operands;    // operand bytes after the operation byte
    bool counted;        // plus as many bytes as the first operand says (FITEST_EXT)
    const char *mnemonic;
    const char *operandText;  // what the operands are, for messages
};

inline constexpr FIOpInfo kFIOps[] = {
    {FITEST_ESC, 0, false, "LIT_FF", "none: the literal byte FF"},
    {FITEST_SEEK, 4, false, "SEEK", "offset from the start, 4 bytes"},
    {FITEST_NOT, 1, false, "NOT", "a byte the file's must differ from"},
    {FITEST_RANGE, 3, false, "RANGE", "count, low, high"},
    {FITEST_WORDOUT, 5, false, "WORDOUT", "count, low and high 16-bit bounds"},
    {FITEST_SKIP, 1, false, "SKIP", "count"},
    {FITEST_ID, 2, false, "ID", "file ID, 2 bytes"},
    {FITEST_REWIND, 0, false, "REWIND", "none"},
    {FITEST_CALL, 2, false, "CALL", "recogniser number, 2 bytes"},
    {FITEST_EITHER, 2, false, "EITHER", "two bytes either of which the file's may equal"},
    {FITEST_EXT, 1, true, "EXT", "count (at most 3), then the extension's bytes"},
    {FITEST_SEEKEND, 4, false, "SEEKEND", "signed offset from the end, 4 bytes"},
    {FITEST_CLASSID, 16, false, "CLASSID", "16 bytes of class identifier"},
    {FITEST_END, 0, false, "END", "none: the end of a row"},
    {FITEST_TABLEEND, 0, false, "TABLEEND", "none: the end of the table"},
};

// The entry of an operation byte, or null for a byte that is no operation.
constexpr const FIOpInfo *FIOpFind(unsigned char op)
{
    for (const FIOpInfo &i : kFIOps)
        if (i.op == op) return &i;
    return nullptr;
}

namespace fi_detail {
struct OperandSizes {
    uint8_t fixed[256] = {};
    bool counted[256] = {};
    constexpr OperandSizes()
    {
        for (const FIOpInfo &i : kFIOps) {
            fixed[i.op] = i.operands;
            counted[i.op] = i.counted;
        }
    }
};
inline constexpr OperandSizes kOperandSizes{};
}  // namespace fi_detail

// Operand bytes after the operation byte op[0] (an unknown operation has none); the count of
// FITEST_EXT is op[1].
inline size_t FIOperandSize(const unsigned char *op)
{
    return size_t(fi_detail::kOperandSizes.fixed[op[0]]) + (fi_detail::kOperandSizes.counted[op[0]] ? op[1] : 0);
}
