// The matcher at the edges of what a fragment's gap allows, of the window and of the work
// budget: the places that are looked for a byte at a time or a run at a time must be the same
// places, charged the same.
#include <gtest/gtest.h>

#include "pronom_support.h"

using namespace prtest;

namespace {

std::string Bof(const std::string &inner)
{
    return "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" "
           "SubSeqMaxOffset=\"0\">" + inner + "</SubSequence></ByteSequence>";
}

std::string Frag(const char *side, int minOff, int maxOff, const char *hex, int position = 1)
{
    return std::string("<") + side + "Fragment MaxOffset=\"" + std::to_string(maxOff) + "\" MinOffset=\"" +
           std::to_string(minOff) + "\" Position=\"" + std::to_string(position) + "\">" + hex + "</" + side +
           "Fragment>";
}

struct Case {
    const char *name;
    std::string sig;
    std::string yes, no;
};

}  // namespace

// Fragments whose alternatives begin (or end) with one byte are found by a search for it;
// others a place at a time.  Both at the nearest and the farthest place of the gap, and at the
// edges of the window.
TEST(PronomMatcher, FragmentsAtTheEdgesOfTheirGaps)
{
    const Case cases[] = {
        // Right of the anchor AB: CD 2 to 5 bytes on.
        {"RightNearest", Bof("<Sequence>4142</Sequence>" + Frag("Right", 2, 5, "4344")), "AB..CD", "AB.CD"},
        {"RightFarthest", Bof("<Sequence>4142</Sequence>" + Frag("Right", 2, 5, "4344")), "AB.....CD", "AB......CD"},
        // The fragment is the file's last bytes, or would run past them.
        {"RightAtTheEnd", Bof("<Sequence>4142</Sequence>" + Frag("Right", 0, 100, "4344")), "AB" + std::string(50, '.') + "CD",
         "AB" + std::string(50, '.') + "C"},
        // Alternatives of different first bytes: CD or EF.
        {"RightAlternatives",
         Bof("<Sequence>4142</Sequence>" + Frag("Right", 1, 3, "4344") + Frag("Right", 1, 3, "4546")), "AB...EF", "AB....EF"},
        // A class as the first byte.
        {"RightClass", Bof("<Sequence>4142</Sequence>" + Frag("Right", 0, 4, "[30:39]58")), "AB..7X", "AB..AX"},
        // Left of the anchor YZ (the subsequence's offset is that of its leftmost fragment,
        // which may lie anywhere in the first 20 bytes).
        {"LeftAtTheStart",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"20\">"
         "<Sequence>595A</Sequence>" + Frag("Left", 0, 6, "5051") + "</SubSequence></ByteSequence>",
         "PQ......YZ", "PQ.......YZ"},
        {"LeftNearest",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"20\">"
         "<Sequence>595A</Sequence>" + Frag("Left", 3, 6, "5051") + "</SubSequence></ByteSequence>",
         "..PQ...YZ", "...PQ..YZ"},
        {"LeftAlternatives",
         "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"20\">"
         "<Sequence>595A</Sequence>" + Frag("Left", 0, 2, "5051") + Frag("Left", 0, 2, "5253") +
             "</SubSequence></ByteSequence>",
         "..RS..YZ", ".RS...YZ"},
        // EOF-anchored: the ZIP shape, a central directory entry anywhere before the end record.
        {"EofLeftAnywhere",
         "<ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"2\" SubSeqMaxOffset=\"40\">"
         "<Sequence>454E44</Sequence>" + Frag("Left", 4, 30000, "434400") + "</SubSequence></ByteSequence>",
         std::string("CD\0", 3) + std::string(20000, '.') + "END..", std::string("CD\0...END..", 11)},
    };
    for (const Case &c : cases) {
        auto db = Load(BinaryFile("<InternalSignature ID=\"1\">" + c.sig + "</InternalSignature>\n", format(1, "", 1)));
        ASSERT_TRUE(db) << c.name;
        EXPECT_EQ(Puids(*db, c.yes), std::set<std::string>{"t/1"}) << c.name << ": should match";
        EXPECT_EQ(Puids(*db, c.no), std::set<std::string>{}) << c.name << ": should not match";
    }
}

// Every place a gap allows is one step of the budget, whether or not a fragment begins there:
// AB at 0 is one step, CD up to G bytes on G + 1 more, so G + 2 steps match and G + 1 are cut.
TEST(PronomMatcher, EveryPlaceOfAGapIsAStep)
{
    const int g = 3000;
    auto db = Load(BinaryFile(
        "<InternalSignature ID=\"1\">" + Bof("<Sequence>4142</Sequence>" + Frag("Right", 0, g, "4344")) + "</InternalSignature>\n",
        format(1, "", 1)));
    ASSERT_TRUE(db);
    // CD near the anchor: the whole gap is still charged.
    const std::string bytes = "AB..CD" + std::string(size_t(g) + 100, '.');
    for (uint32_t steps : {uint32_t(g + 2), uint32_t(g + 1)}) {
        pronom::Limits lim;
        lim.stepsPerSignature = steps;
        IOSpecMemory spec{bytes.data(), bytes.size(), nullptr};
        IOHandle h = nullptr;
        ASSERT_EQ(IOOpen(&h, IOTYPE_MEMORY, &spec, IOOPEN_READ), IOERR_OK);
        pronom::Outcome o;
        pronom::IdentifyHandle(*db, h, "", lim, o);
        h->procs->close(h);
        const bool enough = steps == uint32_t(g + 2);
        EXPECT_EQ(o.found.size(), enough ? 1u : 0u) << steps << " steps";
        EXPECT_EQ(bool(o.warnings & pronom::kWarnLimit), !enough) << steps << " steps";
    }
}

// The end of a file is reversed for the EOF sequences, in blocks: a run is found at every
// distance from the end, in files whose length is no multiple of a block.
TEST(PronomMatcher, EndWindowsOfEveryLength)
{
    auto db = Load(BinaryFile("<InternalSignature ID=\"1\"><ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" "
                              "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"70000\"><Sequence>51525354</Sequence>"
                              "</SubSequence></ByteSequence></InternalSignature>\n",
                              format(1, "", 1)));
    ASSERT_TRUE(db);
    for (size_t size : {size_t(4), size_t(37), size_t(64), size_t(1000), size_t(65535), size_t(200003)}) {
        for (size_t back : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(28), size_t(29), size_t(31), size_t(32),
                            size_t(33), size_t(63), size_t(500), size_t(65531), size_t(65532)}) {
            if (back + 4 > size) continue;
            std::string f(size, '.');
            f.replace(size - back - 4, 4, "QRST");
            // The end window is the last 64 KiB: a run that ends farther back is not seen.
            const bool seen = back + 4 <= 65536;
            EXPECT_EQ(Puids(*db, f), seen ? std::set<std::string>{"t/1"} : std::set<std::string>{})
                << size << " bytes, QRST ending " << back << " from the end";
        }
    }
}
