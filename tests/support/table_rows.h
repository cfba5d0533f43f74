// The table split into its rows by parsing instructions, and files synthesised to match a
// row: each instruction writes what it expects to read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fi_int.h"
#include "fi_opcodes.h"
#include "memfile.h"

namespace vytest {

constexpr int X = FITEST_ESC;

// Operand bytes after the operation byte, as the engine's instruction set says.
inline size_t operandSize(const unsigned char *op) { return FIOperandSize(op); }

struct Row {
    size_t number;          // 1-based
    const unsigned char *start;
    size_t size;            // up to and including the end mark
    uint8_t resultOp;       // FITEST_ID or FITEST_CALL
    uint16_t result;
};

// Splits the table by parsing instructions (not by scanning for the mark pairs), so that the
// two views can be checked against each other.
inline std::vector<Row> ParseRows()
{
    std::vector<Row> rows;
    const unsigned char *p = FITests;
    const unsigned char *end = FITests + FITestsSize;
    while (p < end) {
        if (p[0] == X && p[1] == FITEST_TABLEEND) break;
        Row r{rows.size() + 1, p, 0, 0, 0};
        const unsigned char *q = p;
        for (;;) {
            if (q + 1 >= end) {
                ADD_FAILURE() << "row " << r.number << " runs off the table";
                return rows;
            }
            if (*q != X) { ++q; continue; }
            const unsigned char op = q[1];
            if (op == FITEST_ID || op == FITEST_CALL) {
                r.resultOp = op;
                r.result = FIBigEndian16(q + 2);
                q += 4;
                EXPECT_TRUE(q[0] == X && q[1] == FITEST_END) << "row " << r.number << ": result not followed by the end mark";
                q += 2;
                break;
            }
            EXPECT_NE(op, FITEST_END) << "row " << r.number << " ends without a result";
            q += 2 + operandSize(q + 1);
        }
        r.size = size_t(q - p);
        rows.push_back(r);
        p = q;
    }
    EXPECT_EQ(p + 2, end) << "the end-of-table mark is not the last thing in the table";
    return rows;
}

// The row in the table's notation (FIRowText), as the identification record carries it.
inline std::string rowText(const Row &r)
{
    uint16_t count = 0;
    const FIRowFacts *facts = FIRowTable(&count);
    if (r.number == 0 || r.number > count) return "";
    char buf[sizeof FIResult{}.rowText];
    FIRowText(&facts[r.number - 1], buf, sizeof buf);
    return buf;
}

// Rows found by what they hold, so that a row inserted elsewhere changes no test: the one
// row written as `text`, or the rows whose result (file ID or recogniser number) is `result`.
inline const Row *RowWithText(const std::vector<Row> &rows, const std::string &text)
{
    const Row *found = nullptr;
    for (const Row &r : rows) {
        if (rowText(r) != text) continue;
        EXPECT_EQ(found, nullptr) << "two rows are written " << text;
        found = &r;
    }
    EXPECT_NE(found, nullptr) << "no row is written " << text;
    return found;
}

inline std::vector<const Row *> RowsWithResult(const std::vector<Row> &rows, uint16_t result)
{
    std::vector<const Row *> out;
    for (const Row &r : rows)
        if (r.result == result) out.push_back(&r);
    return out;
}

// Builds a file that the row's program matches: each instruction writes what it expects.
struct Fixture {
    Bytes data;
    std::string name;
    bool storage = false;
    unsigned char classId[16] = {};
};

// Variant 0 fills gaps with 00 and takes the low end of every choice; the others fill with
// 55 or AA and take the high end, so that a row whose low choices an earlier row claims still
// gets a file of its own.
inline Fixture Synthesise(const Row &row, int variant)
{
    const unsigned char filler = variant == 0 ? 0x00 : variant == 1 ? 0x55 : 0xAA;
    const bool high = variant != 0;
    Fixture fx;
    size_t pos = 0;
    size_t endAfter = SIZE_MAX;
    auto put = [&](unsigned char b) {
        if (fx.data.size() <= pos) fx.data.resize(pos + 1, filler);
        fx.data[pos++] = b;
    };
    std::string ext;
    const unsigned char *q = row.start;
    for (;;) {
        if (*q != X) { put(*q++); continue; }
        const unsigned char *o = q + 2;
        switch (q[1]) {
        case X: put(0xFF); break;
        case FITEST_REWIND: pos = 0; break;
        case FITEST_SEEK: pos = FIBigEndian32(o); break;
        case FITEST_SEEKEND: {
            int32_t off = int32_t(FIBigEndian32(o));
            pos = fx.data.size();
            endAfter = pos + size_t(-off);
            break;
        }
        case FITEST_NOT: put(o[0] ^ 0x01); break;
        case FITEST_RANGE: for (int i = 0; i < o[0]; ++i) put(high ? o[2] : o[1]); break;
        case FITEST_WORDOUT: {
            uint16_t lo = FIBigEndian16(o + 1), hi = FIBigEndian16(o + 3);
            uint16_t v = hi < 0xFFFF ? uint16_t(hi + 1) : uint16_t(lo - 1);
            for (int i = 0; i < o[0]; ++i) { put(v & 0xFF); put(v >> 8); }
            break;
        }
        case FITEST_SKIP: for (int i = 0; i < o[0]; ++i) put(filler); break;
        case FITEST_EITHER: put(high ? o[1] : o[0]); break;
        case FITEST_EXT: ext.assign(reinterpret_cast<const char *>(o + 1), o[0]); break;
        case FITEST_CLASSID: fx.storage = true; std::memcpy(fx.classId, o, 16); break;
        case FITEST_ID: case FITEST_CALL:
            if (endAfter != SIZE_MAX) fx.data.resize(endAfter);
            fx.name = ext.empty() ? "fixture" : "fixture." + ext;
            return fx;
        }
        q += 2 + operandSize(q + 1);
    }
}

inline FileId IdentifyFixture(const Fixture &fx)
{
    MemFile f(fx.data, fx.name);
    f.storage = fx.storage;
    std::memcpy(f.classId, fx.classId, 16);
    FileId id = 0;
    FIIdHandle(f.handle(), &id);
    return id;
}

}  // namespace vytest
