// The test table: invariants of the encoded bytes, the exact bytes of the rows that are easy
// to get wrong, and every fixed-result row giving its result on a file built to match it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "fi_int.h"
#include "memfile.h"
#include "table_rows.h"

using namespace vytest;

namespace {

}  // namespace

TEST(Table, Invariants)
{
    std::vector<Row> rows = ParseRows();
    uint16_t count = 0;
    FIRowTable(&count);
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows.size(), count);  // the walk's split and the parser's agree on the number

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
    for (const Row &r : rows) {
        if (r.resultOp == FITEST_CALL) {
            calls[r.result]++;
            EXPECT_NE(FIFindRecogniser(r.result), nullptr) << "row " << r.number << " calls " << r.result;
        }
        for (const unsigned char *q = r.start; q < r.start + r.size - 2;) {
            if (*q != X) { ++q; continue; }
            if (q[1] == FITEST_EXT) {
                EXPECT_EQ(q[2], 3) << "row " << r.number;
            }
            q += 2 + operandSize(q + 1);
        }
    }
    for (auto &[n, c] : calls) EXPECT_EQ(c, 1) << "recogniser " << n << " called more than once";
    // Every recogniser of the dispatch is called by one row, but Ami Pro and the EPS preview,
    // which other recognisers reach.
    EXPECT_EQ(calls.count(1057), 0u);
    EXPECT_EQ(calls.count(1504), 0u);
    EXPECT_EQ(calls.size() + 2, FIRecogniserCount);
}

TEST(Table, ExactBytesOfTrickyRows)
{
    std::vector<Row> rows = ParseRows();
    auto is = [&](const std::string &text, Bytes want) {
        const Row *r = RowWithText(rows, text);
        if (r) {
            EXPECT_EQ(Bytes(r->start, r->start + r->size), want) << text;
        }
    };
    // Class identifier {00020906-0000-0000-C000-000000000046}: first three groups little-endian.
    is("CLSID={00020906-0000-0000-C000-000000000046} -> 1126", bytes({X, 0x10, 0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46, X, 0x08, 0x04, 0x66, X, 0xE0}));
    // ^0 FF "WPC" +5 1D 0B: the literal FF is escaped.
    is("^0 FF \"WPC\" +5 1D 0B -> 1809", bytes({X, 0x0A, X, X, 'W', 'P', 'C', X, 0x06, 5, 0x1D, 0x0B, X, 0x08, 0x07, 0x11, X, 0xE0}));
    // ^0 "FFFFIIII" W∉[0000-0006]: bounds big-endian.
    is("^0 \"FFFFIIII\" W\u2209[0000-0006] -> 1069", bytes({X, 0x0A, 'F', 'F', 'F', 'F', 'I', 'I', 'I', 'I', X, 0x05, 1, 0x00, 0x00, 0x00, 0x06, X, 0x08,
                   0x04, 0x2D, X, 0xE0}));
    // ^END-7: a signed offset from the end.
    is("^END-7 \"0\" 02 FE FC FE 01 00 -> 1063", bytes({X, 0x0F, 0xFF, 0xFF, 0xFF, 0xF9, '0', 0x02, 0xFE, 0xFC, 0xFE, 0x01, 0x00, X, 0x08, 0x04, 0x27, X,
                   0xE0}));
    // ^0 "GIF8" (37/39) 1503, and a seek of more than one byte's worth.
    is("^0 \"GIF8\" (37/39) -> 1503", bytes({X, 0x0A, 'G', 'I', 'F', '8', X, 0x0D, 0x37, 0x39, X, 0x08, 0x05, 0xDF, X, 0xE0}));
    is("^1029 00 \"Rich\" +1 00 -> 1218", bytes({X, 0x01, 0x00, 0x00, 0x04, 0x05, 0x00, 'R', 'i', 'c', 'h', X, 0x06, 1, 0x00, X, 0x08, 0x04, 0xC2,
                   X, 0xE0}));
    // Extension before a recogniser call.
    is("EXT=\"RBF\" -> FIRBase (1210)", bytes({X, 0x0E, 3, 'R', 'B', 'F', X, 0x0C, 0x04, 0xBA, X, 0xE0}));
}


// Rows that no file can reach because an earlier row claims everything they match, by their
// result, with what the file gets instead: the PostScript recogniser (1580) takes every file
// that begins with "%!", as the Adobe Illustrator row (1554) does.
static const std::map<uint16_t, FileId> kUnreachable = {{1554, 1580}};

TEST(Table, EveryFixedRowMatchesAFileBuiltForIt)
{
    std::vector<Row> rows = ParseRows();
    ASSERT_FALSE(rows.empty());
    for (const Row &r : rows) {
        if (r.resultOp != FITEST_ID) continue;
        std::vector<FileId> got;
        for (int variant = 0; variant < 3; ++variant) got.push_back(IdentifyFixture(Synthesise(r, variant)));
        auto un = kUnreachable.find(r.result);
        const FileId want = un != kUnreachable.end() ? un->second : r.result;
        EXPECT_TRUE(std::find(got.begin(), got.end(), want) != got.end())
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
