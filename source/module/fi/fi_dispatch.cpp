// The recognisers that FITEST_CALL reaches, with their names.  Each has a number, which the
// call instruction carries as two big-endian bytes and which is also one of the file IDs it
// may return.
//
// Adding a format
// ---------------
// A format that a fixed pattern settles is one row of the table (source/module/fi/fi_table.cpp,
// where it belongs in the table's order: the first row that answers wins) and its names in
// ut_names.cpp (below).  One that needs code is a recogniser, and touches four places:
//  1. source/module/fi/fi_<family>.cpp: the recogniser, in its family's file or a new one
//     (picked up by the build), with the family's opening comment on the layout it checks;
//     its declaration, VY_FI_API, beside its family's in source/common/vykfi_engine.h
//     (recognisers are exported; the exports test takes their names from kRecognisers).  It
//     takes the stream, positions it itself, reads only through the stream layer and the
//     handle, and returns its file IDs or 0.
//  2. kRecognisers below: one line, R(number, FIName), in number order.  The number is a
//     file ID that it may return.  Its name in the identification record comes from here,
//     and the tests count the recognisers and check every row's call against this table.
//     The row that calls it, CALL(number), goes into fi_table.cpp where it belongs; the rows
//     after it move down one, which changes only the table's comments: the tests find rows
//     by their notation or result and derive the counts.
//  3. source/module/ut/ut_names.cpp: a row for every file ID it returns: the readable name
//     (saying no more than its checks prove), the MIME type or kNoMime, and the PRONOM
//     identifier where PRONOM has the same format (source named in NOTICE).
//  4. tests: its row in kContracts of tests/fi/test_contract.cpp (number, every file ID it
//     may return, one file it claims, and the offset its row leaves the stream at if it
//     reads on from there; a recogniser without one fails the coverage check), and
//     tests/fi/test_<family>.cpp for what is particular to the format (a table of cases, one
//     small fixture per fault), its files built in tests/support/family_files.h in the
//     namespace family::<family> that the contract row uses too; a FAMILY line in
//     bench/bench_identify.cpp for its speed.
// A new output format of the CLI: the checklist at the top of source/tools/vyfi/output.h.
// A new kind of handle: the checklist at the top of source/module/ut/ut_io.cpp.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "fi_int.h"

namespace {

struct Entry {
    uint16_t number;
    FIRecogniser fn;
    const char *name;  // the function's own name, for the identification record
};

#define R(n, f) {n, f, #f}
// Sorted by number for the binary search.
constexpr Entry kRecognisers[] = {
    R(1003, FIWordstar4),     R(1007, FIMultiMateText), R(1010, FISmart),
    R(1018, FIWordMarc),      R(1019, FIDif),           R(1020, FIVolkswriter),
    R(1021, FIDx),            R(1023, FIWordPerfect42), R(1025, FIIwp),
    R(1034, FIXyWrite_Fft_Sprint), R(1041, FIMultiMateNote), R(1057, FIAmiPro),
    R(1077, FIDx31),          R(1101, FIHtml),          R(1132, FITextMail),
    R(1141, FIvCard),         R(1201, FIDBase),         R(1206, FIParadox3),
    R(1210, FIRBase),         R(1212, FIRBaseFile1),    R(1213, FIRBaseFile3),
    R(1416, FIGenericWKS),    R(1504, FIEpsTiff),       R(1505, FIFax),
    R(1515, FIWindowsIconOrCursor), R(1518, FIMacPaint), R(1528, FICGM),
    R(1538, FINoClassID),     R(1544, FIDxfa),          R(1569, FIIGES),
    R(1570, FIIBMPIF),        R(1571, FIXBitmap),       R(1572, FIXPixmap),
    R(1575, FIXDump),         R(1580, FIPostScript),    R(1705, FIQuicktime),
    R(1803, FIZipExe),        R(1807, FIUnixTAR),       R(1814, FILzhSfx),
};
#undef R

constexpr bool SortedByNumber()
{
    for (size_t i = 1; i < std::size(kRecognisers); ++i)
        if (kRecognisers[i - 1].number >= kRecognisers[i].number) return false;
    return true;
}
static_assert(SortedByNumber(), "kRecognisers must be sorted by number, without duplicates");

// The call instruction looks its recogniser up on every run of a row: one slot per number
// between the lowest and the highest, holding the entry's place (or none).
constexpr uint16_t kLowest = kRecognisers[0].number;
constexpr uint16_t kHighest = kRecognisers[std::size(kRecognisers) - 1].number;
constexpr uint8_t kNone = 0xFF;
static_assert(std::size(kRecognisers) < kNone, "one byte holds every entry's place");

struct Slots {
    uint8_t at[kHighest - kLowest + 1];
};

constexpr Slots MakeSlots()
{
    Slots s{};
    for (uint8_t &a : s.at) a = kNone;
    for (size_t i = 0; i < std::size(kRecognisers); ++i) s.at[kRecognisers[i].number - kLowest] = uint8_t(i);
    return s;
}

constexpr Slots kSlots = MakeSlots();

const Entry *Find(uint16_t number)
{
    if (number < kLowest || number > kHighest) return nullptr;
    const uint8_t i = kSlots.at[number - kLowest];
    return i == kNone ? nullptr : &kRecognisers[i];
}

}  // namespace

extern "C" {

const size_t FIRecogniserCount = std::size(kRecognisers);

FIRecogniser FIFindRecogniser(uint16_t number)
{
    const Entry *e = Find(number);
    return e ? e->fn : nullptr;
}

const char *FIRecogniserName(uint16_t number)
{
    const Entry *e = Find(number);
    return e ? e->name : nullptr;
}

FIRecogniser FIRecogniserByName(const char *name)
{
    for (const Entry &e : kRecognisers)
        if (std::strcmp(e.name, name) == 0) return e.fn;
    return nullptr;
}

}  // extern "C"
