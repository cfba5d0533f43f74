// WordPerfect 4.2 and its Macintosh form: code shapes, length-framed blocks, the two form
// flags, the byte budget, groups that run to the next code, and termination at end of data.
#include <gtest/gtest.h>

#include <string>

#include "fi_int.h"
#include "family_files.h"
#include "endless.h"
#include "memfile.h"
#include "scan_check.h"
#include "wp42_stepwise.h"

using namespace vytest;
using namespace vytest::family::wp42;

namespace {

FileId RecogniseWithReads(const Bytes &data, uint32_t maxRead)
{
    MemFile f(data);
    f.maxRead = maxRead;
    Stream s(f);
    return FIWordPerfect42(s);
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"Empty", {}, 0},
        {"PlainTextToEnd", text(100), 0},
        {"PlainTextPastBudget", text(5000) + kSixC7, 0},
        {"SixC7Groups", kSixC7, kWp42},
        {"FiveC7Groups", times(5, kC7), 0},
        {"C7GroupsAfterText", text(200) + kSixC7, kWp42},
        {"LastGroupStartsInsideBudget", text(3041) + kSixC7, kWp42},
        {"LastGroupStartsAtBudget", text(3042) + kSixC7, 0},

        // Length-framed blocks.
        {"F5ValidBlock", bytes({0xF5}) + block(16) + text(20), kWpMac},
        {"FAValidBlock", bytes({0xFA}) + block(1), kWpMac},
        {"FEValidBlock", bytes({0xFE}) + block(200), kWpMac},
        {"F5LongestBlock", bytes({0xF5}) + block(3071), kWpMac},
        {"F5LengthZero", bytes({0xF5}) + block(0) + kSixC7, 0},
        {"F5Length3072", bytes({0xF5}) + block(3072) + kSixC7, 0},
        {"F5LengthsDiffer", bytes({0xF5}) + block(16, 17) + kSixC7, 0},
        {"F5BlockPastEnd", bytes({0xF5}) + be32(100) + fill(50, 'm'), 0},
        {"F5TrailerCutShort", bytes({0xF5}) + be32(16) + fill(16, 'm') + bytes({0, 0, 0}), 0},
        {"C9Block", bytes({0xC9}) + block(40), kWpMac},
        {"C9Wp42ShapeWorthFive", group(0xC9, 40) + kC7, kWp42},
        {"C9Wp42ShapeAlone", group(0xC9, 40), 0},
        {"C9NeitherShape", group(0xC9, 39) + text(1) + kSixC7, 0},
        {"D1Block", bytes({0xD1}) + block(8), kWpMac},
        {"DFBlock", bytes({0xDF}) + block(8), kWpMac},
        {"E2Block", bytes({0xE2}) + block(8), kWpMac},

        // Codes that reject wherever the scan meets them.
        {"F6Rejects", times(5, kC7) + bytes({0xF6}) + kC7, 0},
        {"FCRejects", times(5, kC7) + bytes({0xFC}) + kC7, 0},
        {"FDRejects", times(5, kC7) + bytes({0xFD}) + kC7, 0},
        {"RejectCodeAfterScanEnded", kSixC7 + bytes({0xFC}), kWp42},

        // The two form flags.
        {"Wp42ShapesOnly", times(3, kC0Wp42), kWp42},
        {"MacShapesOnly", times(3, kC0Mac), kWpMac},
        {"BothFlags", kC0Wp42 + group(0xF9, 6) + times(3, kC7), 0},
        {"D8AfterMacShape", kC0Mac + group(0xD8, 2) + kSixC7, 0},
        {"D2AfterMacShape", kC0Mac + bytes({0xD2, 1, 2, 0xFF, 3, 4}) + kSixC7, 0},
        {"D7AfterMacShape", kC0Mac + group(0xD7, 6) + kSixC7, 0},
        {"F2AfterMacShape", kC0Mac + bytes({0xF2, 1, 2, 3, 0}) + kSixC7, 0},
        {"F4AfterWp42Shape", kC0Wp42 + group(0xF4, 2) + kSixC7, 0},
        {"F4BeforeWp42Shape", group(0xF4, 2) + kC0Wp42 + times(3, kC7), 0},

        // 0xFF and the D1 groups it closes.
        {"FFBeforeD1EndsScan", times(3, kC7) + bytes({0xFF}) + times(3, kC7), 0},
        {"FFClosesOpenD1", kD1Open + text(10) + kFFClose, kWp42},
        {"FFClosingWithoutD1Rejects", kD1Open + bytes({0xFF, 1, 2, 'x'}) + kSixC7, 0},
        {"D1ClosesItselfThenFFEnds", bytes({0xD1, 1, 2, 0xFF, 0xFF, 0xFF, 6, 7, 0xD1, 0xFF}) + kSixC7, 0},
        {"D1SelfCloseMissingD1", bytes({0xD1, 1, 2, 0xFF, 0xFF, 0xFF, 6, 7, 'x'}) + kSixC7, 0},
        {"D1WithoutFFFF", bytes({0xD1, 1, 2, 0xFF, 0x00, 5, 6}) + kSixC7, 0},
        {"D1ThenMacBlockCloses", kD1Open + bytes({0xD1}) + block(4), kWpMac},

        // Pairs.
        {"D2Pair", bytes({0xD2, 1, 2, 0xFF, 3, 4}) + text(10) + bytes({0xD2}), kWp42},
        {"D2WithoutFF", bytes({0xD2, 1, 2, 0x00, 3, 4}) + kSixC7, 0},
        {"F2Pair", bytes({0xF2, 1, 2, 3, 0}) + text(10) + bytes({0xF2}), kWp42},
        {"F2WithoutZero", bytes({0xF2, 1, 2, 3, 1}) + kSixC7, 0},
        {"E2Pair", bytes({0xE2}) + text(6) + bytes({0xFF, 1, 2}) + text(10) + bytes({0xE2}), kWp42},
        {"E2QBelowP", bytes({0xE2}) + text(6) + bytes({0xFF, 2, 1}) + kSixC7, 0},
        {"E2SearchFindsFF15th", bytes({0xE2}) + text(7) + text(14) + bytes({0xFF, 1, 1, 0xE2}), kWp42},
        {"E2SearchGivesUpAt16th", bytes({0xE2}) + text(7) + text(15) + bytes({0xFF, 1, 1, 0xE2}) + kSixC7, 0},

        // Groups that run to the next occurrence of their code.
        {"D7Groups", times(3, group(0xD7, 6)), kWp42},
        {"D7GroupTooShort", group(0xD7, 5) + kSixC7, 0},
        {"D7Unclosed", times(5, kC7) + bytes({0xD7}) + text(40), 0},
        {"DCFollowedByMark", group(0xDC, 6) + bytes({0x0B}) + times(2, kC7), kWp42},
        {"DCFollowedByText", group(0xDC, 6) + bytes({'x'}) + times(2, kC7), 0},
        {"DCStepsBackOverCode", group(0xDC, 6) + kC7 + times(3, kC7), kWp42},
        {"DCStepsBackOverRejectCode", group(0xDC, 6) + bytes({0xFC}) + kSixC7, 0},
        {"DCAtEndOfData", times(4, kC7) + group(0xDC, 6), kWp42},
        {"DFGroupEmpty", bytes({0xDF, 0xDF}) + kSixC7, kWp42},
        {"DFGroupSetsWp42Flag", group(0xDF, 10) + times(3, kC0Mac), 0},
        {"EDGroup", group(0xED, 30) + kSixC7, kWp42},
        {"EDAfterMacShape", kC0Mac + group(0xED, 3) + kSixC7, 0},
        {"E9Closed", times(3, group(0xE9, 6)), kWp42},
        {"E9LongGroupClosed", group(0xE9, 200) + kSixC7, kWp42},
        {"E9GroupPastBudget", group(0xE9, 3100) + kSixC7, 0},
        {"EAMacMark", times(3, bytes({0xEA, 'a', 0xFF, 'b', 0xEA})), kWpMac},
        {"EAFirstMarkDecides", times(3, bytes({0xEA, 0xFF, 0x00, 0xEA})), kWpMac},
        {"EAWp42Mark", bytes({0xEA, 'a', 0x00, 0xFF, 0xEA}) + kSixC7, kWp42},
        {"EAEmpty", bytes({0xEA, 0xEA}) + kSixC7, kWp42},
        {"EAUnclosed", times(4, group(0xF9, 6)) + bytes({0xEA, 'a', 0xFF}) + text(50), 0},
        {"EAOverrunClosesGroup", times(4, group(0xF9, 6)) + text(3000) + bytes({0xEA, 0xFF}) + text(100), kWpMac},

        // Codes that charge or prove nothing.
        {"BEChargesNothing", text(3041) + fill(1000, 0xBE) + kSixC7, kWp42},
        {"BFChargesNothing", text(3041) + fill(1000, 0xBF) + kSixC7, kWp42},
        {"BCPairs", times(6, bytes({0xBC, 'a', 0xBC})), kWp42},
        {"BDPairs", times(6, bytes({0xBD, 'a', 0xBD})), kWp42},
        {"BCUnpairedDoesNotReject", times(6, bytes({0xBC, 'a', 'b'})) + kSixC7, kWp42},
        {"BCSwallowsCodeByte", bytes({0xBC, 'a', 0xFC}) + kSixC7, kWp42},
        {"C4HighChargesNothing", text(3041) + times(10, bytes({0xC4, 0x80, 1, 2, 3})) + kSixC7, kWp42},
        {"C4HighScoresNothing", times(10, bytes({0xC4, 0x80, 1, 2, 3})), 0},
        {"C3SmallValueWorthFour", times(2, bytes({0xC3, 1, 'a', 'b', 0xC3})), kWp42},
        {"C3LargeValueWorthTwo", times(2, bytes({0xC3, 9, 'a', 'b', 0xC3})) + text(10), 0},
        {"C3LargeValueThreeTimes", times(3, bytes({0xC3, 9, 'a', 'b', 0xC3})), kWp42},
        {"CDValueIsCode", times(6, bytes({0xCD, 0xCD, 0xCD})), 0},
        {"CDValue", times(6, bytes({0xCD, 'v', 0xCD})), kWp42},
        {"DASmallValue", times(6, bytes({0xDA, 'a', 3, 0xDA})), kWp42},
        {"DALargeValue", times(6, bytes({0xDA, 'a', 4, 0xDA})), 0},
    };
    return all;
}

class WordPerfect42Cases : public ::testing::TestWithParam<uint32_t> {};

TEST_P(WordPerfect42Cases, Table)
{
    for (const Case &c : cases())
        EXPECT_EQ(RecogniseWithReads(c.data, GetParam()), c.expected) << c.name;
}

// Whole reads, and reads cut short so that groups straddle buffer refills.
INSTANTIATE_TEST_SUITE_P(Reads, WordPerfect42Cases, ::testing::Values(0u, 1u, 7u),
                         [](const auto &info) { return "MaxRead" + std::to_string(info.param); });

// Fixed shapes of every code that has one: the exact group scores, a group one byte short
// rejects, and a code with a Macintosh shape reaches 1035 through it.
struct Shape {
    int code;
    int wp42;   // length of the 4.2 (or only) shape, both code bytes included
    int mac;    // length of the Macintosh shape, or 0
    int score;    // per group
    FileId form;  // what a document of this code (and enough others) is
};

TEST(WordPerfect42, EveryFixedShape)
{
    const Shape shapes[] = {
        {0xC1, 4, 0, 0, kWp42}, {0xC6, 4, 0, 0, kWp42}, {0xD3, 4, 0, 0, kWp42}, {0xD4, 4, 0, 0, kWp42},
        {0xD5, 4, 0, 0, kWp42}, {0xD9, 4, 0, 0, kWp42}, {0xDB, 4, 0, 0, kWp42}, {0xE0, 4, 0, 0, kWp42},
        {0xC7, 6, 0, 1, kWp42}, {0xCB, 6, 0, 1, kWp42}, {0xD0, 6, 0, 1, kWp42}, {0xD6, 6, 0, 1, kWp42},
        {0xF0, 6, 0, 1, kWp42}, {0xC8, 8, 0, 1, kWp42}, {0xDD, 24, 0, 1, kWp42}, {0xE3, 150, 0, 1, kWp42},
        {0xE5, 23, 0, 1, kWp42}, {0xE6, 11, 0, 1, kWp42}, {0xEB, 32, 0, 1, kWp42}, {0xEE, 44, 0, 1, kWp42},
        {0xEF, 18, 0, 1, kWp42}, {0xF1, 106, 0, 1, kWp42}, {0xD8, 4, 0, 1, kWp42},
        {0xF4, 4, 0, 1, kWpMac}, {0xF7, 4, 0, 1, kWpMac}, {0xF8, 4, 0, 1, kWpMac}, {0xFB, 4, 0, 1, kWpMac},
        {0xF9, 8, 0, 1, kWpMac},
        {0xC0, 6, 10, 2, kWp42}, {0xC5, 6, 10, 2, kWp42}, {0xC2, 3, 4, 1, kWp42}, {0xCA, 3, 4, 1, kWp42},
        {0xCC, 4, 6, 2, kWp42}, {0xCE, 4, 6, 2, kWp42}, {0xDE, 4, 6, 2, kWp42}, {0xE4, 6, 7, 1, kWp42},
        {0xEC, 4, 5, 1, kWp42}, {0xF3, 100, 196, 1, kWp42},
        {0xC3, 5, 7, 2, kWp42}, {0xC4, 5, 7, 2, kWp42},  // parameter 'a': at least 4, below 0x80
    };
    for (const Shape &sh : shapes) {
        const int needed = sh.score ? (6 + sh.score - 1) / sh.score : 6;
        const std::string name = "code " + std::to_string(sh.code);
        Bytes exact = group(sh.code, size_t(sh.wp42 - 2));
        EXPECT_EQ(Recognise(FIWordPerfect42, times(needed, exact)), sh.score ? sh.form : 0) << name;
        EXPECT_EQ(Recognise(FIWordPerfect42, exact + kSixC7), sh.form) << name;
        Bytes shortGroup = group(sh.code, size_t(sh.wp42 - 3));
        EXPECT_EQ(Recognise(FIWordPerfect42, shortGroup + text(1) + kSixC7), 0) << name << " one byte short";
        if (sh.mac) {
            // The byte where the shorter shape would close is something else.
            Bytes mac = bytes({sh.code}) + fill(size_t(sh.wp42 - 2), 'a') + bytes({'o'}) +
                        fill(size_t(sh.mac - sh.wp42 - 1), 'a') + bytes({sh.code});
            EXPECT_EQ(Recognise(FIWordPerfect42, times(needed, mac)), kWpMac) << name << " Macintosh shape";
            Bytes badMac = mac;
            badMac.back() = 'z';
            EXPECT_EQ(Recognise(FIWordPerfect42, badMac + kSixC7), 0) << name << " Macintosh shape unclosed";
        }
    }
}

// Whatever the code, end of data inside it or after it ends the call, and neither a run of
// zeros nor a run of text makes any single code look like a document.
TEST(WordPerfect42, EndOfDataAfterEveryCode)
{
    for (int x = 0xBC; x <= 0xFF; ++x) {
        for (int content : {0x00, int('a')}) {
            for (size_t n = 0; n <= 220; ++n) {
                Bytes data = bytes({x}) + fill(n, content);
                EXPECT_EQ(Recognise(FIWordPerfect42, data), 0) << "code " << x << " + " << n;
                EXPECT_EQ(RecogniseWithReads(data, 3), 0) << "code " << x << " + " << n << ", short reads";
            }
        }
    }
}

// A file of nothing but bytes that charge nothing is read to its end, then given up.
TEST(WordPerfect42, ManyUnchargedBytesAreReadToTheEnd)
{
    MemFile f(fill(200000, 0xBE));
    Stream s(f);
    EXPECT_EQ(FIWordPerfect42(s), 0);
    EXPECT_EQ(VwCharTell(s), 200000u);

    EXPECT_EQ(Recognise(FIWordPerfect42, fill(20000, 0xBE) + kSixC7), kWp42);
    EXPECT_EQ(Recognise(FIWordPerfect42, times(20000, bytes({0xC4, 0xF0, 1, 2, 3})) + kSixC7), kWp42);
}

// An unclosed 0xE9 group stops where the budget is spent: the code, six bytes and the first
// content byte charge 8, and 3064 more bytes spend the rest.  Closed there or later, or never,
// the answer is the same.
TEST(WordPerfect42, UnclosedE9StopsOnceTheBudgetIsSpent)
{
    MemFile f(bytes({0xE9}) + text(100000));
    Stream s(f);
    EXPECT_EQ(FIWordPerfect42(s), 0);
    EXPECT_EQ(VwCharTell(s), 3072u);

    const Case edges[] = {
        {"ClosedWithRoomForSixGroups", group(0xE9, 3040) + kSixC7, kWp42},
        {"ClosedOneByteTooLate", group(0xE9, 3041) + kSixC7, 0},
        {"ClosedAsTheBudgetIsSpent", group(0xE9, 3070) + kSixC7, 0},
        {"ClosedJustAfter", group(0xE9, 3071) + kSixC7, 0},
        {"UnclosedShort", bytes({0xE9}) + text(3000), 0},
        {"UnclosedToTheBudget", bytes({0xE9}) + text(3071), 0},
    };
    for (const Case &c : edges) EXPECT_EQ(Recognise(FIWordPerfect42, c.data), c.expected) << c.name;
}

// Codes that charge nothing may fill a file, but no code is read from 256 KiB on: the file is
// no match there, whatever follows.  Each unit below charges nothing and proves nothing.
TEST(WordPerfect42, NoCodeIsReadFromTheCapOn)
{
    constexpr size_t kCap = 256 * 1024;
    const Bytes units[] = {
        bytes({0xBE}),
        bytes({0xBF}),
        bytes({0xBC, 'a', 'b'}),
        bytes({0xBD, 'a', 'b'}),
        bytes({0xC4, 0xF0, 1, 2, 3}),
        bytes({0xDF, 0xDF}),
        bytes({0xED, 0xED}),
        bytes({0xEA, 0xEA}),
        bytes({0xD1, 1, 2, 0xFF, 0xFF, 0xFF, 6, 7, 0xD1}),
    };
    for (const Bytes &u : units) {
        const std::string name = "unit " + std::to_string(u[0]) + " of " + std::to_string(u.size());
        // As many units as leave the sixth group's code byte (30 bytes into kSixC7) inside the
        // cap; one unit more puts it at or past the cap.
        const size_t n = (kCap - 31) / u.size();
        Bytes run;
        run.reserve((n + 1) * u.size());
        for (size_t i = 0; i < n; ++i) run.insert(run.end(), u.begin(), u.end());
        EXPECT_EQ(Recognise(FIWordPerfect42, run + kSixC7), kWp42) << name;
        EXPECT_EQ(Recognise(FIWordPerfect42, run + u + kSixC7), 0) << name;
    }
    // The exact edge: the sixth group's code byte at offset kCap - 1, then at kCap.
    EXPECT_EQ(Recognise(FIWordPerfect42, fill(kCap - 31, 0xBE) + kSixC7), kWp42);
    EXPECT_EQ(Recognise(FIWordPerfect42, fill(kCap - 30, 0xBE) + kSixC7), 0);
}

// Four gigabytes of what would once have been read to the end: each is given up before the
// handle's deadline, having read nothing beyond the cap (plus a group and a buffer).
TEST(WordPerfect42, HugeFilesAreGivenUpWithinTheCap)
{
    constexpr uint64_t kMost = 256 * 1024 + 8 * 1024;
    const struct {
        const char *name;
        Bytes prefix, pattern;
    } files[] = {
        {"UnclosedE9", bytes({0xE9, 1, 2, 3, 4, 5, 6}), bytes("text ")},
        {"BE", {}, bytes({0xBE})},
        {"BFAfterText", text(3000), bytes({0xBF})},
        {"BCPairs", {}, bytes({0xBC, 'a', 'b'})},
        {"C4High", {}, bytes({0xC4, 0x80, 1, 2, 3})},
        {"EmptyDF", kC7, bytes({0xDF, 0xDF})},
        {"SelfClosingD1", {}, bytes({0xD1, 1, 2, 0xFF, 0xFF, 0xFF, 6, 7, 0xD1})},
    };
    for (const auto &c : files) {
        EndlessFile f(c.prefix, c.pattern);
        EXPECT_EQ(RecogniseEndless(FIWordPerfect42, f), 0) << c.name;
        EXPECT_FALSE(f.timedOut) << c.name;
        EXPECT_LE(f.furthest, kMost) << c.name;
    }
}

// A group longer than the 16-bit budget can count must not wrap the budget round and restart
// the scan beyond it.
TEST(WordPerfect42, BudgetDoesNotWrapInLongE9Group)
{
    // The group charges one more than its content: 65536 wraps to 0, 65636 to 100.
    EXPECT_EQ(Recognise(FIWordPerfect42, group(0xE9, 65535) + kSixC7), 0);
    EXPECT_EQ(Recognise(FIWordPerfect42, group(0xE9, 65635) + kSixC7), 0);
    EXPECT_EQ(Recognise(FIWordPerfect42, group(0xE9, 3000) + kSixC7), kWp42);
}

// Where reading stops shows the overrun rule: a group that runs past the budget is closed
// where it stands, not read to its code.
TEST(WordPerfect42, OverrunClosesGroupWhereItStands)
{
    for (int x : {0xD7, 0xDC, 0xDF, 0xED}) {
        MemFile f(text(3000) + bytes({x}) + text(500) + bytes({x}));
        Stream s(f);
        EXPECT_EQ(FIWordPerfect42(s), 0) << x;
        // 73 bytes take the budget from 3000 to 3073; 0xDC then reads its trailing byte.
        EXPECT_EQ(VwCharTell(s), x == 0xDC ? 3075u : 3074u) << x;
    }
}

TEST(WordPerfect42, E2SearchReadsSixteenBytesAtMost)
{
    MemFile f(bytes({0xE2}) + text(7) + text(40) + bytes({0xFF, 1, 1}));
    Stream s(f);
    EXPECT_EQ(FIWordPerfect42(s), 0);
    EXPECT_EQ(VwCharTell(s), 1u + 7u + 16u);
}

// A code whose form the other flag excludes rejects before reading anything of its own.
TEST(WordPerfect42, FlagConflictRejectsBeforeReading)
{
    for (int x : {0xD8, 0xD2, 0xD7, 0xDC, 0xF2, 0xED}) {
        MemFile f(kC0Mac + bytes({x}) + text(40));
        Stream s(f);
        EXPECT_EQ(FIWordPerfect42(s), 0) << x;
        EXPECT_EQ(VwCharTell(s), kC0Mac.size() + 1) << x;
    }
    for (int x : {0xF4, 0xF7, 0xF8, 0xFB}) {
        MemFile f(kC0Wp42 + bytes({x}) + text(40));
        Stream s(f);
        EXPECT_EQ(FIWordPerfect42(s), 0) << x;
        EXPECT_EQ(VwCharTell(s), kC0Wp42.size() + 1) << x;
    }
}

// A failed block check puts the stream back, so the same bytes are parsed as the 4.2 shape.
TEST(WordPerfect42, FailedBlockCheckRereadsTheBytes)
{
    // The first four content bytes read as L = 40, but the second length is missing.
    Bytes c9 = bytes({0xC9}) + be32(40) + fill(36, 'q') + bytes({0xC9});
    EXPECT_EQ(Recognise(FIWordPerfect42, c9 + kC7), kWp42);
    EXPECT_EQ(RecogniseWithReads(c9 + kC7, 5), kWp42);
}

// Headerless documents as the table walk meets them, after every earlier row has had its go.
TEST(WordPerfect42, ThroughTheTable)
{
    // Attribute on and off groups around words of a letter.
    const Bytes letter = bytes("Dear Ms Morgan,\r\n\r\nThank you for the ") + bytes({0xC3, 0x01, 0x01, 0x01, 0xC3}) +
                         bytes("quarterly report") + bytes({0xC4, 0x01, 0x01, 0x01, 0xC4}) +
                         bytes(" you sent us last week.\r\n") + bytes({0xC3, 0x0E, 0x02, 0x02, 0xC3}) +
                         bytes("Yours sincerely") + bytes({0xC4, 0x0E, 0x02, 0x02, 0xC4}) + bytes("\r\n");
    EXPECT_EQ(Recognise(FIWordPerfect42, letter), kWp42);
    EXPECT_EQ(identify(letter, "letter.doc"), kWp42);

    // The Macintosh form: a length-framed block among the text.
    const Bytes agenda = bytes("Agenda for Monday\r") + bytes({0xF5}) + block(24) + bytes("Item one\rItem two\r");
    EXPECT_EQ(Recognise(FIWordPerfect42, agenda), kWpMac);
    EXPECT_EQ(identify(agenda, "agenda"), kWpMac);

    // The same text without its codes is claimed by nobody.
    EXPECT_EQ(identify(bytes("Dear Ms Morgan,\r\n\r\nThank you for the quarterly report."), "letter.doc"),
              FI_UNKNOWN);
}

// The scan that passes over runs of text and of uncharged codes in the buffer, and searches
// the buffer for the end of an 0xE9 group, against the byte-by-byte one: every case of the
// table, text and codes long enough to spend the budget across refills, codes placed where the
// budget runs out, a group longer than 64K, damaged and random variants, through handles that
// misbehave.
TEST(WordPerfect42Fast, SameAsTheStepwiseScan)
{
    std::vector<Bytes> fixtures;
    for (const Case &c : cases()) fixtures.push_back(c.data);
    fixtures.push_back(text(5000));
    fixtures.push_back(text(3070) + kSixC7);
    fixtures.push_back(text(2040) + kSixC7 + text(100));
    fixtures.push_back(text(1000) + bytes({0xE9}) + fill(6) + text(3000) + bytes({0xE9}) + kSixC7);
    fixtures.push_back(text(300) + bytes({0xF5}) + block(24) + text(300));
    fixtures.push_back(fill(5000, 0xBE) + kSixC7);
    fixtures.push_back(text(3068) + fill(40, 0xBF) + text(3) + kSixC7);
    fixtures.push_back(text(2000) + bytes({0xE9}) + fill(6) + fill(9000, 'e') + bytes({0xE9}) + kSixC7);
    fixtures.push_back(bytes({0xE9}) + fill(6) + fill(70000, 0xBE) + bytes({0xE9}) + kSixC7);
    std::vector<unsigned char> telling;
    for (int c = 0xBC; c <= 0xFF; ++c) telling.push_back((unsigned char)c);
    for (int c : {0x00, 0x01, 0x03, 0x0B, 0x0C, 0x18, 0xAF, 0xB0}) telling.push_back((unsigned char)c);
    expectSameAsReference(FIWordPerfect42, wp42_stepwise::WordPerfect42Stepwise, fixtures, telling, 60);
}

}  // namespace
