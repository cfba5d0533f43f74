// Each feature of the signature notation, on a signature written for it and bytes that do and
// do not satisfy it: one case per reading that can go wrong.
#include <gtest/gtest.h>

#include "pronom_support.h"

using namespace prtest;

namespace {

struct Case {
    const char *name;
    const char *sig;  // the InternalSignature's ByteSequence elements
    std::string yes, no;
};


const Case kCases[] = {
    // A BOF sequence at a fixed offset, and within a range of offsets.
    {"BofFixed", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"2\" SubSeqMaxOffset=\"2\"><Sequence>41424344</Sequence></SubSequence></ByteSequence>",
     "xxABCD", "xABCDx"},
    {"BofRange", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"1\" SubSeqMaxOffset=\"3\"><Sequence>4142</Sequence></SubSequence></ByteSequence>",
     "...AB", "....AB"},
    // EOF: the offset is from the end of the file to the end of the sequence.
    {"EofRange", "<ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"2\"><Sequence>5A59</Sequence></SubSequence></ByteSequence>",
     "....ZY..", "....ZY..."},
    // No Reference: a variable sequence, anywhere at or after its minimum offset.
    {"VariableAnywhere", "<ByteSequence><SubSequence Position=\"1\" SubSeqMinOffset=\"3\" SubSeqMaxOffset=\"3\"><Sequence>4D4E</Sequence></SubSequence></ByteSequence>",
     std::string(500, '.') + "MN", "MN...."},
    // A BOF subsequence's offsets are measured to its leftmost left fragment.
    {"BofOffsetToLeftmostFragment",
     "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>4242</Sequence>"
     "<LeftFragment MaxOffset=\"2\" MinOffset=\"1\" Position=\"1\">4141</LeftFragment></SubSequence></ByteSequence>",
     "AA..BB", ".AA.BB"},
    // EOF, mirrored: to the end of the rightmost right fragment.
    {"EofOffsetToRightmostFragment",
     "<ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"1\" SubSeqMaxOffset=\"1\"><Sequence>4343</Sequence>"
     "<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">44</RightFragment></SubSequence></ByteSequence>",
     "..CCD.", "..CCD"},
    // The second subsequence counts from the end of the first; no maximum is no bound.
    {"LaterSubsequenceFromEndOfPrevious",
     "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>4748</Sequence></SubSequence>"
     "<SubSequence Position=\"2\" SubSeqMinOffset=\"2\" SubSeqMaxOffset=\"3\"><Sequence>4A</Sequence></SubSequence></ByteSequence>",
     "GH...J", "GH.J.."},
    {"AbsentMaximumIsUnbounded",
     "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>4748</Sequence></SubSequence>"
     "<SubSequence Position=\"2\" SubSeqMinOffset=\"2\"><Sequence>4A4A</Sequence></SubSequence></ByteSequence>",
     "GH" + std::string(40000, '.') + "JJ", "GH.JJ"},
    // Every placement a gap allows: the first CD has no EF behind it, the second has.
    {"EveryPlacementOfAGap",
     "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>4142</Sequence>"
     "<RightFragment MaxOffset=\"10\" MinOffset=\"0\" Position=\"1\">4344</RightFragment>"
     "<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"2\">4546</RightFragment></SubSequence></ByteSequence>",
     "AB.CD..CDEF", "AB.CD..CDxEF"},
    // Every occurrence of a variable sequence's anchor, not only the first.
    {"EveryAnchorOccurrence",
     "<ByteSequence><SubSequence Position=\"1\" SubSeqMinOffset=\"0\"><Sequence>5051</Sequence>"
     "<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">52</RightFragment></SubSequence></ByteSequence>",
     "PQ.PQx.PQR", "PQ.PQx.PQ"},
    // Fragments at one position are alternatives.
    {"AlternativeFragments",
     "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>53</Sequence>"
     "<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">5454</RightFragment>"
     "<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">55</RightFragment></SubSequence></ByteSequence>",
     "SU", "SV"},
    // Byte ranges, inverted ranges and bitmasks of the binary file.
    {"Range", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>58[30:39]58</Sequence></SubSequence></ByteSequence>",
     "X7X", "XAX"},
    {"InvertedByte", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>58[!41]</Sequence></SubSequence></ByteSequence>",
     "XB", "XA"},
    {"Bitmask", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>58[&amp;81]</Sequence></SubSequence></ByteSequence>",
     "X\x81", "X\x80"},
    {"InvertedBitmask", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>58[!&amp;01]</Sequence></SubSequence></ByteSequence>",
     "X\x02", "X\x03"},
    // The container notation: strings, sets, ??, gaps and alternatives with white space.
    {"StringsAndSets", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>'ab' ['0'-'9'] [!'a'-'z'] ['xy' 20] ?? 00</Sequence></SubSequence></ByteSequence>",
     std::string("ab5Q ?\0", 7), std::string("ab5q ?\0", 7)},
    {"FixedGap", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>'a' {3} 'b'</Sequence></SubSequence></ByteSequence>",
     "a...b", "a..b"},
    {"RangeGap", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>'a' {1-2} 'b'</Sequence></SubSequence></ByteSequence>",
     "a..b", "a...b"},
    {"MinToManyGap", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>'a' {2-*} 'b'</Sequence></SubSequence></ByteSequence>",
     "a" + std::string(3000, '.') + "b", "a.b"},
    {"StarGap", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>'ab' * 'cd'</Sequence></SubSequence></ByteSequence>",
     "ab....cd", "ab....c"},
    {"Alternatives", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>'v=' ('1.0' | 'two' | 22) '!'</Sequence></SubSequence></ByteSequence>",
     "v=two!", "v=1.1!"},
    {"SingleByteAlternatives", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>'v=' (22|27) 'x'</Sequence></SubSequence></ByteSequence>",
     "v='x", "v=`x"},
    // A maximum below the minimum is read as the minimum.
    {"MaximumBelowMinimum", "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"4\" SubSeqMaxOffset=\"0\"><Sequence>'QP'</Sequence></SubSequence></ByteSequence>",
     "....QP", "QP...."},
    // Every byte sequence of a signature must match.
    {"AllSequences",
     "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>4B</Sequence></SubSequence></ByteSequence>"
     "<ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>4C</Sequence></SubSequence></ByteSequence>",
     "K..L", "K..M"},
};

}  // namespace

TEST(PronomSyntax, EachFeatureOnItsOwnSignature)
{
    for (const Case &c : kCases) {
        auto db = Load(BinaryFile(std::string("<InternalSignature ID=\"1\">") + c.sig + "</InternalSignature>\n",
                                  format(1, "", 1)));
        ASSERT_TRUE(db) << c.name;
        EXPECT_EQ(Puids(*db, c.yes), std::set<std::string>{"t/1"}) << c.name << ": should match";
        EXPECT_EQ(Puids(*db, c.no), std::set<std::string>{}) << c.name << ": should not match";
    }
}

// The offsets reported are where the matched bytes lie, from the start of the file.
TEST(PronomSyntax, HitsAreTheMatchedBytes)
{
    auto db = Load(BinaryFile(
        "<InternalSignature ID=\"5\"><ByteSequence Reference=\"BOFoffset\">"
        "<SubSequence Position=\"1\" SubSeqMinOffset=\"1\" SubSeqMaxOffset=\"4\"><Sequence>4142</Sequence>"
        "<LeftFragment MaxOffset=\"1\" MinOffset=\"0\" Position=\"1\">5A</LeftFragment></SubSequence>"
        "<SubSequence Position=\"2\" SubSeqMinOffset=\"0\"><Sequence>4344</Sequence></SubSequence></ByteSequence>"
        "<ByteSequence Reference=\"EOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"1\" SubSeqMaxOffset=\"1\">"
        "<Sequence>4546</Sequence></SubSequence></ByteSequence></InternalSignature>",
        format(1, "", 5)));
    ASSERT_TRUE(db);
    pronom::Outcome o;
    //                 0123456789012
    EXPECT_EQ(Puids(*db, "..Z.AB...CDEF.", nullptr, &o), std::set<std::string>{"t/1"});
    ASSERT_EQ(o.found.size(), 1u);
    const auto &h = o.found[0].hits;
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].offset, 2u);
    EXPECT_EQ(h[0].length, 4u);  // Z.AB
    EXPECT_EQ(h[1].offset, 9u);
    EXPECT_EQ(h[1].length, 2u);  // CD
    EXPECT_EQ(h[2].offset, 11u);
    EXPECT_EQ(h[2].length, 2u);  // EF, one byte before the end
    EXPECT_EQ(o.found[0].sigId, 5u);
}

// A pattern with nothing to match ('', (), {0}, * alone) would claim every file: refused, in a
// Sequence and in a fragment alike.  A gap alone still asks for its bytes.
TEST(PronomSyntax, PatternsThatMatchNoByteAreRefused)
{
    auto sub = [](const std::string &seq, const std::string &frag) {
        return BinaryFile("<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" "
                          "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>" + seq + "</Sequence>" +
                              (frag.empty() ? "" : "<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">" + frag +
                                                       "</RightFragment>") +
                              "</SubSequence></ByteSequence></InternalSignature>\n",
                          format(1, "", 1));
    };
    for (const char *empty : {"''", "()", "(|)", "( '' | '' )", "{0}", "{0} {0}", "*", "{0-*}", "* ''"}) {
        std::string err;
        EXPECT_FALSE(Load(sub(empty, ""), kEmptyContainer, &err)) << empty;
        EXPECT_NE(err.find("line 4: Sequence: a pattern that matches no byte"), std::string::npos) << err;
        EXPECT_FALSE(Load(sub("4B", empty), kEmptyContainer, &err)) << empty;
        EXPECT_NE(err.find("line 4: fragment: a pattern that matches no byte"), std::string::npos) << err;
    }
    auto db = Load(sub("{2}", ""));
    ASSERT_TRUE(db);
    EXPECT_EQ(Puids(*db, "ab"), std::set<std::string>{"t/1"});
    EXPECT_EQ(Puids(*db, "a"), std::set<std::string>{});
}

// An error in a pattern names the line of the element that holds it, laid out as the published
// files are: each element on its own line, a start tag over two.
TEST(PronomSyntax, ErrorsNameTheLineOfTheirElement)
{
    const std::pair<const char *, const char *> cases[] = {
        {"<Sequence>4G</Sequence>\n", "line 8: Sequence: expected two hex digits"},
        {"<Sequence>41</Sequence>\n<RightFragment MaxOffset=\"0\" MinOffset=\"0\" Position=\"1\">{2}</RightFragment>\n",
         "line 9: a fragment holds a gap"},
        {"<Shift Byte=\"41\">1</Shift>\n", "line 6: SubSequence without a Sequence"},
    };
    for (const auto &[inner, why] : cases) {
        std::string err;
        // The InternalSignature begins on line 4.
        EXPECT_FALSE(Load(BinaryFile(std::string("<InternalSignature ID=\"1\">\n<ByteSequence Reference=\"BOFoffset\">\n"
                                                 "<SubSequence Position=\"1\"\n    SubSeqMaxOffset=\"0\" SubSeqMinOffset=\"0\">\n") +
                                         inner + "</SubSequence>\n</ByteSequence>\n</InternalSignature>\n",
                                     format(1, "", 1)),
                          kEmptyContainer, &err));
        EXPECT_NE(err.find(why), std::string::npos) << err;
    }
}
