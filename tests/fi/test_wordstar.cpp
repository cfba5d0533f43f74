// WordStar 4: the translating reader, the word-end marks counted per line, the odd corners of
// the five-character window, and the 1 KB examined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"
#include "scan_check.h"

using namespace vytest;
using namespace vytest::family::wordstar;

namespace {

// The scan as it reads character by character through WS4Getc, kept as the reference for the
// library's.
bool StepwiseDelimiter(int16_t c) { return c == 0x20 || c == 0x0F || c == 0x1E; }

FileId Wordstar4Stepwise(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) == -1) return 0;
    int16_t w0 = WS4Getc(s), w1 = WS4Getc(s), w2 = WS4Getc(s), w3 = WS4Getc(s), w4 = WS4Getc(s);
    uint16_t position = 3;
    int16_t wordEndMarks = 0, strayMarks = 0, goodLines = 0;
    bool plainBreak = false;
    while (position < 1024 && w2 != -1) {
        if (w2 < 0x80) {
            if (w2 == 0x20 && w1 >= 0x21 && w1 <= 0x7F) {
                plainBreak = true;
            } else if (w2 == 0x0D && w3 == 0x0A) {
                if (wordEndMarks < strayMarks) return 0;
                if (wordEndMarks > 0 && strayMarks == 0 && !plainBreak) ++goodLines;
                wordEndMarks = strayMarks = 0;
                plainBreak = false;
            }
        } else if (StepwiseDelimiter(w3) || (w3 == 0x0D && w4 == 0x0A)) {
            if (w3 != 0x0D && (StepwiseDelimiter(w1) || (w1 < 0x80 && w0 < 0x80))) ++wordEndMarks;
        } else if (w1 == 0x1B && w3 == 0x1C) {
            ++wordEndMarks;
        } else if (w4 == 0x20) {
            w2 = (int16_t)(w2 - 0x80);
        } else {
            ++strayMarks;
        }
        w0 = w1;
        w1 = w2;
        w2 = w3;
        w3 = w4;
        w4 = WS4Getc(s);
        ++position;
    }
    if (wordEndMarks > 0 && strayMarks == 0 && !plainBreak) ++goodLines;
    return goodLines >= 4 ? 1003 : 0;
}


class Wordstar4 : public ::testing::TestWithParam<Case> {};

TEST_P(Wordstar4, Verdict)
{
    EXPECT_EQ(Recognise(FIWordstar4, GetParam().data), GetParam().expected);
}

const Case kCases[] = {
    {"Empty", Bytes{}, 0},
    {"TwoBytes", Ws("a^ "), 0},
    {"PlainText", times(20, bytes("Plain seven-bit text, no marks at all.\r\n")), 0},
    {"FourMarkedLines", times(4, kGood), 1003},
    {"ThreeMarkedLinesAreTooFew", times(3, kGood), 0},
    {"SoftLineEnds", times(4, Ws("Dear^ reader^ ") + bytes({0x8D, 0x8A})), 1003},
    {"SoftSpaceIsADelimiter", times(4, Ws("Dear^") + bytes({0xA0}) + Ws("reader^") + bytes({0xA0, 0x0D, 0x0A})),
     1003},
    {"SoftSpaceAfterALetterIsAPlainBreak",
     times(3, kGood) + Ws("Dear^ re") + bytes({0xA0}) + Ws("ader^ \r\n"), 0},
    {"PlainSpaceAfterALetterSpoilsTheLine", times(3, kGood) + Ws("Dear^ plain words^ \r\n"), 0},
    {"SecondSpaceIsNoPlainBreak", times(4, Ws("Dear^  reader^ \r\n")), 1003},
    {"OtherDelimitersEndWords", times(4, Ws("Dear^\x0F" "reader^\x1E" "\r\n")), 1003},
    // A marked letter right before the line end is no evidence.
    {"MarkBeforeLineEndIsNoWordEnd", times(4, Ws("reader^\r\n")), 0},
    {"MarkBeforeLineEndIsNoStray", times(4, Ws("Dear^ reader^\r\n")), 1003},
    // The first line's mark stands at offset 1, before the examined characters begin.
    {"MarkBetweenPrintControls", times(5, Ws("\x1B" "A^\x1C" "\r\n")), 1003},
    {"MarkAfterEscapeAloneIsStray", kGood + Ws("\x1B" "A^xy\r\n") + times(3, kGood), 0},
    // Marked two before a space: taken as plain, so the next marked letter ends a plain word.
    {"MarkTwoBeforeASpaceBecomesPlain", times(4, Ws("wor^d^ \r\n")), 1003},
    // A marked letter inside a word that is not one of the shapes above is a stray mark.
    {"StrayMarkRejectsAtItsLineEnd", kGood + Ws("x^yy\r\n") + times(4, kGood), 0},
    {"StrayMarksEqualToWordEndsDoNotReject", kGood + Ws("a^ x^yy\r\n") + times(3, kGood), 1003},
    {"LineWithStrayDoesNotQualify", times(3, kGood) + Ws("a^ x^yy\r\n"), 0},
    // The word before the last mark must start plainly: after a print-control mark it does not.
    {"MarkAfterMarkedNeighbourCountsNowhere", kGood + Ws("\x1B" "A^\x1C" "b^ x^yy z^yy\r\n") + times(3, kGood), 0},
    {"SameLineWithPlainNeighbours", kGood + Ws("\x1B" "A^\x1C" "qb^ x^yy z^yy\r\n") + times(3, kGood), 1003},
    // After a space the word may follow a marked letter.
    {"SingleLetterWordAfterMarkedWord", kGood + Ws("Dear^ a^ x^yy x^yy\r\n") + times(3, kGood), 1003},
    {"LastLineNeedsNoLineEnd", times(3, kGood) + Ws("Dear^ reader^ "), 1003},
    // At the end of the file nothing follows a mark, so it stands like a stray one.
    {"MarkAsLastByteIsStray", times(3, kGood) + Ws("Dear^ reader^"), 0},
    {"LastLineIsNotRejectedForStrays", times(4, kGood) + Ws("x^yy"), 1003},
    // Offsets 0 and 1 only fill the window: a stray mark at offset 1 is never examined.
    {"FirstTwoBytesAreNotExamined", Ws("xa^yzd^ \r\n") + times(3, kGood), 1003},
    {"StrayAtOffsetTwoIsExamined", Ws("xya^zzd^ \r\n") + times(3, kGood), 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Wordstar4, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Three qualifying lines, then plain padding and a fourth line whose only mark stands at
// the given offset.
Bytes FourthMarkAt(size_t offset)
{
    Bytes b = times(3, kGood);
    while (b.size() < offset) b.push_back('x');
    return b + Ws("d^ rest of the file");
}

TEST(Wordstar4Window, CharactersUpToOffset1022AreExamined)
{
    EXPECT_EQ(Recognise(FIWordstar4, FourthMarkAt(1022)), 1003);
    EXPECT_EQ(Recognise(FIWordstar4, FourthMarkAt(1023)), 0);
}

TEST(Wordstar4Window, ReadsNoMoreThan1026Bytes)
{
    MemFile f(times(100, bytes("Plain seven-bit text, no marks at all.\r\n")));
    Stream s(f);
    EXPECT_EQ(FIWordstar4(s), 0);
    EXPECT_EQ(VwCharTell(s), 1026u);
}

TEST(Ws4Getc, TranslatesSoftSpaceAndSoftLineEnds)
{
    MemFile f(bytes({0xA0, 0x8D, 0x8A, 0x20, 0x0D, 0x0A, 0x80, 0xE5, 0xFF, 0x00}));
    Stream s(f);
    const int16_t expected[] = {0x20, 0x0D, 0x0A, 0x20, 0x0D, 0x0A, 0x80, 0xE5, 0xFF, 0x00, -1, -1};
    for (int16_t e : expected) EXPECT_EQ(WS4Getc(s), e);
}

TEST(Wordstar4EndToEnd, DocumentSurvivesTheRowsBeforeIt)
{
    const Bytes doc = Ws("The^ quick^ brown^ fox^ jumps^ over^ the^ lazy^ dog.^ \r\n"
                         "Pack^ my^ box^ with^ five^ dozen^ liquor^ jugs.^ \r\n"
                         "How^ vexingly^ quick^ daft^ zebras^ jump!^ \r\n"
                         "Sphinx^ of^ black^ quartz,^ judge^ my^ vow.^ \r\n"
                         "\r\n"
                         "Ten^ lines^ of^ the^ same^ kind^ follow^ here.^ \r\n");
    ASSERT_EQ(Recognise(FIWordstar4, doc), 1003);
    EXPECT_EQ(identify(doc, "letter.ws"), 1003);
}

TEST(Wordstar4EndToEnd, LinesOpeningWithABindingSpaceGoToTheEarlierSprintRow)
{
    // CR LF 0x0F is a Sprint line mark, and Sprint's row comes first: three such lines decide.
    const Bytes opening = Ws("\x0F" "Dear^ reader^ \r\n");
    EXPECT_EQ(Recognise(FIWordstar4, times(4, opening)), 1003);
    EXPECT_EQ(identify(times(2, kGood) + times(2, opening), "letter.ws"), 1003);
    EXPECT_EQ(identify(kGood + times(3, opening), "letter.ws"), 1022);
}

// The scan that moves the window over quiet characters in the buffer at once, against the one
// that moves it a character at a time: the table's cases, documents and plain text that run
// past the 1026 bytes and across refills, marks near the end of the window, damaged and random
// variants, through handles that misbehave.
TEST(Wordstar4Fast, SameAsTheStepwiseScan)
{
    std::vector<Bytes> fixtures;
    for (const Case &c : kCases) fixtures.push_back(c.data);
    fixtures.push_back(times(40, kGood));
    fixtures.push_back(times(100, bytes("Plain seven-bit text, no marks at all.\r\n")));
    fixtures.push_back(FourthMarkAt(1020));
    fixtures.push_back(FourthMarkAt(1022));
    fixtures.push_back(times(30, Ws("\x1B" "b^" "\x1C" "old^ \xA0" "soft^ text\x8D\x8A")));
    // Whole buffers with fewer than three line ends, settled after the last: noise with none,
    // with one or two (plain or soft, where a stray-heavy line rejects or not, at the first
    // and the last examined offsets), and with three, where every line is still judged.
    Rng noise(7);
    auto binary = [&](size_t n) {
        Bytes b(n);
        for (auto &c : b) {
            c = (unsigned char)noise.next();
            if ((c & 0x7F) == 0x0D) c ^= 1;
        }
        return b;
    };
    auto withLineEnds = [&](Bytes b, std::initializer_list<size_t> at, bool soft) {
        for (size_t o : at) {
            b[o] = soft ? 0x8D : 0x0D;
            b[o + 1] = soft ? 0x8A : 0x0A;
        }
        return b;
    };
    fixtures.push_back(binary(1026));
    fixtures.push_back(binary(3000));
    fixtures.push_back(times(60, bytes("bare LF text line, plain\n")));
    fixtures.push_back(withLineEnds(binary(2000), {2}, false));
    fixtures.push_back(withLineEnds(binary(2000), {1022}, true));
    fixtures.push_back(withLineEnds(binary(2000), {1023}, false));
    fixtures.push_back(withLineEnds(binary(2000), {4}, true));
    fixtures.push_back(withLineEnds(binary(2000), {300, 900}, false));
    fixtures.push_back(withLineEnds(binary(2000), {100, 400, 1000}, true));
    {
        // Good lines, then a line end, then noise: the line end's verdict still counts.
        Bytes b = times(2, kGood) + binary(1500);
        fixtures.push_back(b);
        fixtures.push_back(withLineEnds(times(2, kGood) + Ws("a^ b") + binary(1500), {kGood.size() * 2 + 4}, false));
    }
    // Long runs of letters with no plain break yet, where the line's verdict rests on one byte
    // inside the run: a soft or a plain space after a letter (a plain break, so no good line),
    // a CR with letters on both sides (the line end that makes the line good), and a stray
    // mark FF amid letters (no good line).
    fixtures.push_back(times(8, bytes("abcdefghijklmnopqrstuvwxyz\xA0") + Ws("word^ next^ ") + bytes("\r\n")));
    fixtures.push_back(times(8, bytes("abcdefghijklmnopqrst") + Ws("wor^ ") + bytes("abcdefghijklmnopqrstuvwxyz\r\n")));
    fixtures.push_back(times(8, Ws("wor^ ") + bytes("abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz\r\n")));
    fixtures.push_back(times(8, Ws("wor^ ") + bytes("abcdefghijklmnopqrs\xFFtuvwxyzabcdefghijklmnopqrstuvwxyz\r\n")));
    const std::vector<unsigned char> telling = {0x20, 0x0D, 0x0A, 0x0F, 0x1E, 0x1B, 0x1C, 0xA0, 0x8D, 0x8A,
                                                0xE4, 0xE5, 0xF2, 'a', 'e'};
    expectSameAsReference(FIWordstar4, Wordstar4Stepwise, fixtures, telling, 120);
}

}  // namespace
