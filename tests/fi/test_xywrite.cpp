// XyWrite, FFT and Sprint: the three kinds of evidence, their thresholds and tie order, the
// embedded command names, and the 4096 bytes examined.
#include <gtest/gtest.h>

#include <string>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"
#include "scan_check.h"

using namespace vytest;
using namespace vytest::family::xywrite;

namespace {

// The scan as it reads byte by byte with vxgetc, kept as the reference for the library's.
const char kCommandNames[] = "ALBBBTCOCTDAECELFCFDFLFMFNFRFSIPJULBLDLLLMLSMDNBNJNSOFPAPGPLPNPSPTRFRHRMRTSFSNSPSSTMTPTRTSUSNFDFUL";

bool IsCommandName(int w)
{
    for (const char *p = kCommandNames; *p; p += 2)
        if ((p[0] << 8 | p[1]) == w) return true;
    return false;
}

FileId XyWriteStepwise(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) == -1) return 0;
    uint16_t commandCount = 0, controlCount = 0, lineMarkCount = 0;
    int16_t previous = 0, beforePrevious = 0, remaining = 4096;
    int16_t c = (int16_t)vxgetc(s);
    if (c == -1) remaining = 0;
    if (c == 0x2B) controlCount = 30;
    bool firstByteNonZero = (c != 0);
    while (remaining > 0) {
        if (c >= 0x10 && c < 0xAE) {
            if (c == 0x52 && previous == 0x0B && beforePrevious == 0x0A) ++lineMarkCount;
        } else if (c == 0x0A) {
            if (previous == 0x0D && beforePrevious == 0x0E) ++lineMarkCount;
        } else if (c == 0x0F) {
            if (previous == 0x0A && beforePrevious == 0x0D) ++lineMarkCount;
        } else if (c == 0xAE) {
            int w = readhbfword(s);
            if (w == -1)
                remaining = 1;
            else if (IsCommandName(w))
                ++commandCount;
            else if (VwCharSeek(s, -2, 1) == -1)
                remaining = 1;
        } else if (c == 0xD1 || c == 0xD2 || c == 0xD4) {
            if (previous == 0x2B) ++controlCount;
        }
        beforePrevious = previous;
        previous = c;
        c = (int16_t)vxgetc(s);
        if (c == -1) remaining = 1;
        --remaining;
    }
    if (controlCount >= 32 && controlCount >= lineMarkCount && controlCount >= commandCount) return 1034;
    if (lineMarkCount >= 3 && lineMarkCount >= controlCount && lineMarkCount >= commandCount) return 1022;
    if (firstByteNonZero && commandCount >= 3 && commandCount >= controlCount && commandCount >= lineMarkCount)
        return 1033;
    return 0;
}


class XyWrite : public ::testing::TestWithParam<Case> {};

TEST_P(XyWrite, Verdict)
{
    EXPECT_EQ(Recognise(FIXyWrite_Fft_Sprint, GetParam().data), GetParam().expected);
}

const Case kCases[] = {
    {"Empty", Bytes{}, 0},
    {"PlainText", times(100, bytes("Nothing but words here.\r\n")), 0},

    // FFT
    {"LeadingControlAndOneMore", kControl + bytes(" text ") + kControl, 1034},
    {"LeadingPlusAndTwoMore", bytes("+ text ") + kControl + bytes(" ") + kControl, 1034},
    {"ControlCount31NeverDecides", kControl + bytes(" text"), 0},
    {"ControlCount31BeatsThreeLineMarks", kControl + times(3, kSprintLine), 0},
    {"ControlCount31BeatsThreeCommands", kControl + times(3, command("PG")), 0},
    {"ThirtyTwoControls", bytes("x") + times(32, kControl), 1034},
    {"ThirtyOneControls", bytes("x") + times(31, kControl), 0},
    {"EachClassByteCounts",
     bytes("x") + times(11, bytes({0x2B, 0xD1})) + times(11, bytes({0x2B, 0xD2})) + times(10, bytes({0x2B, 0xD4})),
     1034},
    {"OtherClassBytesDoNot", bytes("x") + times(32, bytes({0x2B, 0xD3})), 0},

    // XyWrite
    {"ThreeCommands", bytes("Text ") + times(3, command("PG") + bytes(" more ")), 1033},
    {"FirstAndLastNamesOfTheTable", bytes("T") + command("AL") + command("UL") + command("UL"), 1033},
    {"FirstByteZero", bytes({0x00}) + times(3, command("PG")), 0},
    {"TwoCommandsAreTooFew", bytes("Text ") + times(2, command("PG")), 0},
    {"NamesAreUpperCase", bytes("Text ") + times(3, command("pg")), 0},
    {"UnknownNames", bytes("Text ") + times(3, command("QQ")), 0},
    // The end entry of the table is no command name.
    {"ZeroWordIsNoCommand", bytes("Text ") + times(3, bytes({0xAE, 0x00, 0x00})), 0},
    // An unknown name is looked at again as ordinary bytes: here it holds FFT pairs.
    {"UnknownNameBytesAreExaminedAgain", bytes("+") + times(2, bytes({0xAE}) + kControl), 1034},
    {"CommandAtEndOfFile", bytes("Text ") + times(3, command("PG")) + bytes({0xAE, 'P'}), 1033},
    {"LoneCommandByteAtEndOfFile", bytes("Text ") + bytes({0xAE}), 0},

    // Sprint
    {"ThreeLineMarks", times(3, kSprintLine), 1022},
    {"ShiftOutLineMarks", times(3, bytes({0x0E, 0x0D, 0x0A})), 1022},
    {"ShiftInLineMarks", times(3, bytes({0x0D, 0x0A, 0x0F})), 1022},
    {"MixedLineMarks", kSprintLine + bytes({0x0E, 0x0D, 0x0A, 0x0F}), 1022},
    {"TwoLineMarksAreTooFew", times(2, kSprintLine), 0},
    {"LineMarkNeedsAllThreeBytes",
     times(3, bytes({'x', 0x0B, 'R'})) + times(3, bytes({'x', 0x0D, 0x0A})) + times(3, bytes({'x', 0x0A, 0x0F})), 0},

    // Ties: FFT before Sprint before XyWrite.
    {"LineMarksWinATieWithCommands", bytes("T") + times(3, kSprintLine + command("PG")), 1022},
    {"MoreCommandsThanLineMarks", bytes("T") + times(3, kSprintLine + command("PG")) + command("PG"), 1033},
    {"ControlsWinATieWithCommands", bytes("T") + times(32, kControl + command("PG")), 1034},
    {"ControlsWinATieWithLineMarks", bytes("T") + times(32, kControl + kSprintLine), 1034},
    {"MoreLineMarksThanControls", bytes("T") + times(32, kControl + kSprintLine) + kSprintLine, 1022},
    {"MoreCommandsThanControls", bytes("T") + times(32, kControl + command("PG")) + command("PG"), 1033},

    // 4096 bytes are examined, the two bytes of a found command name not among them.
    {"PairEndingAt4095", PadTo(kControl, 4094) + kControl, 1034},
    {"PairEndingAt4096", PadTo(kControl, 4095) + kControl, 0},
    {"CommandNameIsNotCounted", PadTo(kControl + command("PG"), 4096) + kControl, 1034},
    {"UnknownNameIsCounted", PadTo(kControl + command("QQ"), 4096) + kControl, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, XyWrite, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(XyWriteStream, UnknownNameAcrossARefillIsExaminedAgain)
{
    // The name's two bytes straddle the end of the first 2048 buffered bytes, so the step back
    // over them leaves the buffer; short reads make every refill a partial one.
    const Bytes data = PadTo(kControl, 2046) + bytes({0xAE}) + kControl;
    for (uint32_t maxRead : {0u, 7u, 1u}) {
        MemFile f(data);
        f.maxRead = maxRead;
        Stream s(f);
        EXPECT_EQ(FIXyWrite_Fft_Sprint(s), 1034) << "maxRead " << maxRead;
    }
}

TEST(XyWriteEndToEnd, EachKindSurvivesTheRowsBeforeIt)
{
    const Bytes xywrite = bytes("Quarterly report") + command("PG") + bytes("1\r\n") + command("LM") + bytes("10") +
                          command("RM") + bytes("70\r\nSales rose in every region.\r\n");
    const Bytes fft = kControl + bytes("Chapter one\r\n") + bytes({0x2B, 0xD1}) + bytes("Body text follows.\r\n");
    const Bytes sprint = bytes("Title line") + kSprintLine + bytes("eport body") + kSprintLine +
                         bytes("ow more text") + kSprintLine + bytes("est of it\r\n");
    EXPECT_EQ(Recognise(FIXyWrite_Fft_Sprint, xywrite), 1033);
    EXPECT_EQ(Recognise(FIXyWrite_Fft_Sprint, fft), 1034);
    EXPECT_EQ(Recognise(FIXyWrite_Fft_Sprint, sprint), 1022);
    EXPECT_EQ(identify(xywrite, "report.doc"), 1033);
    EXPECT_EQ(identify(fft, "chapter.doc"), 1034);
    EXPECT_EQ(identify(sprint, "draft.spr"), 1022);
}

// The scan that passes over uneventful bytes in the buffer against the byte-by-byte one: the
// table's cases, documents of each kind long enough to cross refills, damaged and random
// variants, evidence placed around the 4096-byte limit, through handles that misbehave.
TEST(XyWriteFast, SameAsTheStepwiseScan)
{
    std::vector<Bytes> fixtures;
    for (const Case &c : kCases) fixtures.push_back(c.data);
    fixtures.push_back(times(300, command("PG") + bytes("12 ") + kControl + kSprintLine + bytes({0x0E, 0x0D, 0x0A})));
    fixtures.push_back(PadTo(times(31, kControl), 4093) + kControl + command("LM"));
    fixtures.push_back(PadTo(bytes("x"), 4094) + command("PG") + command("PG"));
    fixtures.push_back(PadTo(bytes("+"), 2046) + bytes({0xAE, 'Q'}) + kControl + kControl);
    const std::vector<unsigned char> telling = {0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x52, 0xAE, 0x2B, 0xD1, 0xD2, 0xD4,
                                                'P', 'G', 'U', 'L', 0x00};
    expectSameAsReference(FIXyWrite_Fft_Sprint, XyWriteStepwise, fixtures, telling, 120);
}

// Long quiet text with evidence, or one byte that evidence needs, at every place of the first
// kilobyte and at the same places further on: where the fast scan passes over quiet runs in
// blocks, each such byte must stop it at the block that holds it, or two bytes before.
TEST(XyWriteFast, EveryPlaceOfALongQuietRunSameAsTheStepwiseScan)
{
    Bytes quiet;
    while (quiet.size() < 4200) {
        const Bytes line = bytes("Plain words of a letter, written without any of the marks.\n");
        quiet.insert(quiet.end(), line.begin(), line.end());
    }
    const std::vector<Bytes> pieces = {command("PG"), kControl,       kSprintLine,           bytes({0x0E, 0x0D, 0x0A}),
                                       bytes({0x0D, 0x0A, 0x0F}), bytes({0x0E}), bytes({0x0F}), bytes({0x0B}),
                                       bytes({0x2B}),             bytes({0xAE})};
    int matched = 0;
    for (size_t at = 0; at < 1100; ++at)
        for (const Bytes &piece : pieces) {
            Bytes data = quiet;
            // Three copies, so that the counts can reach a verdict and each copy is found
            // after a long run of its own.
            for (size_t copy = 0; copy < 3; ++copy)
                std::copy(piece.begin(), piece.end(), data.begin() + long(at + copy * 900));
            const ScanOutcome a = RunScan(FIXyWrite_Fft_Sprint, data, 1, 0, Entry::Fresh);
            const ScanOutcome b = RunScan(XyWriteStepwise, data, 1, 0, Entry::Fresh);
            ASSERT_TRUE(a == b) << piece.size() << "-byte piece at " << at << ": fast gave " << a.id << ", the reference "
                                << b.id;
            matched += a.id != 0;
        }
    EXPECT_GT(matched, 0);
}

}  // namespace
