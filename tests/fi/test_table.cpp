// The test table: invariants of the encoded bytes, the exact bytes of the rows that are easy
// to get wrong, and every fixed-result row giving its result on a file built to match it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "fi_int.h"
#include "memfile.h"

using namespace vytest;

namespace {

constexpr int X = FITEST_ESC;

// Operand bytes after the operation byte.
size_t operandSize(const unsigned char *op)
{
    switch (op[0]) {
    case FITEST_SEEK: case FITEST_SEEKEND: return 4;
    case FITEST_NOT: case FITEST_SKIP: return 1;
    case FITEST_RANGE: return 3;
    case FITEST_WORDOUT: return 5;
    case FITEST_ID: case FITEST_CALL: case FITEST_EITHER: return 2;
    case FITEST_EXT: return 1 + op[1];
    case FITEST_CLASSID: return 16;
    default: return 0;
    }
}

struct Row {
    size_t number;          // 1-based
    const unsigned char *start;
    size_t size;            // up to and including the end mark
    uint8_t resultOp;       // FITEST_ID or FITEST_CALL
    uint16_t result;
};

// Splits the table by parsing instructions (not by scanning for the mark pairs), so that the
// two views can be checked against each other.
std::vector<Row> parseRows()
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
                r.result = uint16_t(q[2] << 8 | q[3]);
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
Fixture synthesise(const Row &row, int variant)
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
        case FITEST_SEEK: pos = size_t(o[0]) << 24 | size_t(o[1]) << 16 | size_t(o[2]) << 8 | o[3]; break;
        case FITEST_SEEKEND: {
            int32_t off = int32_t(uint32_t(o[0]) << 24 | uint32_t(o[1]) << 16 | uint32_t(o[2]) << 8 | o[3]);
            pos = fx.data.size();
            endAfter = pos + size_t(-off);
            break;
        }
        case FITEST_NOT: put(o[0] ^ 0x01); break;
        case FITEST_RANGE: for (int i = 0; i < o[0]; ++i) put(high ? o[2] : o[1]); break;
        case FITEST_WORDOUT: {
            uint16_t lo = uint16_t(o[1] << 8 | o[2]), hi = uint16_t(o[3] << 8 | o[4]);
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

FileId identifyFixture(const Fixture &fx)
{
    MemFile f(fx.data, fx.name);
    f.storage = fx.storage;
    std::memcpy(f.classId, fx.classId, 16);
    FileId id = 0;
    FIIdHandle(f.handle(), &id);
    return id;
}

}  // namespace

TEST(Table, Invariants)
{
    std::vector<Row> rows = parseRows();
    ASSERT_EQ(rows.size(), 305u);

    // The walk's view: the mark pairs occur only where the parser found the row ends.
    std::set<size_t> markEnds;
    for (size_t i = 0; i + 1 < FITestsSize; ++i)
        if (FITests[i] == X && (FITests[i + 1] == FITEST_END || FITests[i + 1] == FITEST_TABLEEND))
            markEnds.insert(i + 2);
    std::set<size_t> rowEnds;
    for (const Row &r : rows) rowEnds.insert(size_t(r.start + r.size - FITests));
    rowEnds.insert(FITestsSize);
    EXPECT_EQ(markEnds, rowEnds);

    std::map<uint16_t, int> calls;
    int fixed = 0;
    for (const Row &r : rows) {
        if (r.resultOp == FITEST_CALL) {
            calls[r.result]++;
            EXPECT_NE(FIFindRecogniser(r.result), nullptr) << "row " << r.number << " calls " << r.result;
        } else {
            fixed++;
        }
        for (const unsigned char *q = r.start; q < r.start + r.size - 2;) {
            if (*q != X) { ++q; continue; }
            if (q[1] == FITEST_EXT) {
                EXPECT_EQ(q[2], 3) << "row " << r.number;
            }
            q += 2 + operandSize(q + 1);
        }
    }
    EXPECT_EQ(fixed, 268);
    int callRows = 0;
    for (auto &[n, c] : calls) { callRows += c; EXPECT_EQ(c, 1) << "recogniser " << n << " called more than once"; }
    EXPECT_EQ(callRows, 37);
    EXPECT_EQ(calls.size(), 37u);
    EXPECT_EQ(calls.count(1057), 0u);  // Ami Pro and the EPS preview are reachable but not called
    EXPECT_EQ(calls.count(1504), 0u);
}

TEST(Table, DispatchCoversEveryRecogniserNumber)
{
    const uint16_t numbers[] = {1003, 1007, 1010, 1018, 1019, 1020, 1021, 1023, 1025, 1034, 1041, 1057, 1077,
                                1101, 1132, 1141, 1201, 1206, 1210, 1212, 1213, 1416, 1504, 1505, 1515, 1518,
                                1528, 1538, 1544, 1569, 1570, 1571, 1572, 1575, 1580, 1705, 1803, 1807, 1814};
    ASSERT_EQ(FIRecogniserCount, std::size(numbers));
    for (uint16_t n : numbers) EXPECT_NE(FIFindRecogniser(n), nullptr) << n;
    EXPECT_EQ(FIFindRecogniser(1999), nullptr);
    EXPECT_EQ(FIFindRecogniser(0), nullptr);
}

TEST(Table, ExactBytesOfTrickyRows)
{
    std::vector<Row> rows = parseRows();
    ASSERT_EQ(rows.size(), 305u);
    auto is = [&](size_t n, Bytes want) {
        const Row &r = rows[n - 1];
        EXPECT_EQ(Bytes(r.start, r.start + r.size), want) << "row " << n;
    };
    // Class identifier {00020906-0000-0000-C000-000000000046}: first three groups little-endian.
    is(1, bytes({X, 0x10, 0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46, X, 0x08, 0x04, 0x66, X, 0xE0}));
    // ^0 FF "WPC" +5 1D 0B: the literal FF is escaped.
    is(59, bytes({X, 0x0A, X, X, 'W', 'P', 'C', X, 0x06, 5, 0x1D, 0x0B, X, 0x08, 0x07, 0x11, X, 0xE0}));
    // ^0 "FFFFIIII" W∉[0000-0006]: bounds big-endian.
    is(107, bytes({X, 0x0A, 'F', 'F', 'F', 'F', 'I', 'I', 'I', 'I', X, 0x05, 1, 0x00, 0x00, 0x00, 0x06, X, 0x08,
                   0x04, 0x2D, X, 0xE0}));
    // ^END-7: a signed offset from the end.
    is(300, bytes({X, 0x0F, 0xFF, 0xFF, 0xFF, 0xF9, '0', 0x02, 0xFE, 0xFC, 0xFE, 0x01, 0x00, X, 0x08, 0x04, 0x27, X,
                   0xE0}));
    // ^0 "GIF8" (37/39) 1503, and a seek of more than one byte's worth.
    is(122, bytes({X, 0x0A, 'G', 'I', 'F', '8', X, 0x0D, 0x37, 0x39, X, 0x08, 0x05, 0xDF, X, 0xE0}));
    is(255, bytes({X, 0x01, 0x00, 0x00, 0x04, 0x05, 0x00, 'R', 'i', 'c', 'h', X, 0x06, 1, 0x00, X, 0x08, 0x04, 0xC2,
                   X, 0xE0}));
    // Extension before a recogniser call.
    is(304, bytes({X, 0x0E, 3, 'R', 'B', 'F', X, 0x0C, 0x04, 0xBA, X, 0xE0}));
}


TEST(Table, EveryFixedRowMatchesAFileBuiltForIt)
{
    std::vector<Row> rows = parseRows();
    ASSERT_EQ(rows.size(), 305u);
    for (const Row &r : rows) {
        if (r.resultOp != FITEST_ID) continue;
        std::vector<FileId> got;
        for (int variant = 0; variant < 3; ++variant) got.push_back(identifyFixture(synthesise(r, variant)));
        EXPECT_TRUE(std::find(got.begin(), got.end(), r.result) != got.end())
            << "row " << r.number << " (result " << r.result << ") gave " << got[0] << ", " << got[1] << ", " << got[2];
    }
}

TEST(Table, RowsFromTheEdgeCases)
{
    EXPECT_EQ(identify(bytes("GIF87a")), 1503);
    EXPECT_EQ(identify(bytes("GIF8")), FI_UNKNOWN);
    EXPECT_EQ(identify(bytes({0x25, 0x50, 0x44, 0x46, 0x2D})), FI_UNKNOWN);  // "%PDF-" and no more
    EXPECT_EQ(identify(fill(10, 0x41) + bytes({0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00})), 5004);
    EXPECT_EQ(identify(fill(522, 0x41) + bytes({0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00})), 1506);
    EXPECT_EQ(identify(fill(10, 0x41) + bytes({0x00, 0x11, 0x02})), FI_UNKNOWN);
    // Extension-only rows decide by the name alone, upper-casing it.
    EXPECT_EQ(identify(bytes("anything at all"), "picture.tga"), 1512);
    EXPECT_EQ(identify(bytes("anything at all"), "PROG.COM"), 1801);
    EXPECT_EQ(identify(bytes({'[', 'v', 'e', 'r', ']', 13, 10}), "a.pwp"), 1061);
    EXPECT_EQ(identify(bytes({'[', 'v', 'e', 'r', ']', 13, 10}), "a.sam"), 1057);
}
