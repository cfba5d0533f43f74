// IGES and ASCII DXF: 80-column lines told by their section letter and sequence number, with
// every kind of line end, and DXF group pairs read as text lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fi_int.h"
#include "family_files.h"
#include "endless.h"
#include "memfile.h"

using namespace vytest;
using namespace vytest::family::cad;

namespace {

std::string CaseName(const ::testing::TestParamInfo<Case> &info)
{
    std::string n = info.param.name;
    for (char &c : n) if (!isalnum((unsigned char)c)) c = '_';
    return n;
}

}  // namespace

class IgesTest : public ::testing::TestWithParam<Case> {};

TEST_P(IgesTest, Recognises)
{
    EXPECT_EQ(Recognise(FIIGES, GetParam().data), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Iges, IgesTest,
    ::testing::Values(
        Case{"start then global", Igs('S', 1) + Igs('S', 2) + Igs('G', 1) + Igs('G', 2), 1569},
        Case{"lines ending LF", Igs('S', 1, "\n") + Igs('S', 2, "\n") + Igs('G', 1, "\n"), 1569},
        Case{"lines ending LF CR", Igs('S', 1, "\n\r") + Igs('S', 2, "\n\r") + Igs('G', 1, "\n\r"), 1569},
        Case{"lines ending CR", Igs('S', 1, "\r") + Igs('S', 2, "\r") + Igs('G', 1, "\r"), 1569},
        Case{"lines without line ends", Igs('S', 1, "") + Igs('S', 2, "") + Igs('G', 1, ""), 1569},
        Case{"line ends mixed", Igs('S', 1, "\n") + Igs('S', 2, "") + Igs('S', 3, "\r\n") + Igs('G', 1, ""), 1569},
        Case{"no start section", Igs('G', 1) + Igs('G', 2), 1569},
        Case{"sequence with leading spaces", Igs('S', "      1") + Igs('S', "      2") + Igs('G', "      1"), 1569},
        Case{"start lines only", Igs('S', 1) + Igs('S', 2) + Igs('S', 3), 1569},
        Case{"start lines only, no line ends", Igs('S', 1, "") + Igs('S', 2, ""), 1569},
        Case{"start lines only, last ends LF", Igs('S', 1, "\n") + Igs('S', 2, "\n"), 1569},
        Case{"one start line", Igs('S', 1, ""), 1569},
        Case{"start lines then a cut-short line", Igs('S', 1) + Igs('S', 2) + bytes("G0000001"), 1569},
        Case{"start numbered 1, 2, 4", Igs('S', 1) + Igs('S', 2) + Igs('S', 4) + Igs('G', 1), 0},
        Case{"start numbered 1, 1", Igs('S', 1) + Igs('S', 1) + Igs('G', 1), 0},
        Case{"start then directory", Igs('S', 1) + Igs('S', 2) + Igs('D', 1), 0},
        Case{"start then global 2", Igs('S', 1) + Igs('G', 2), 0},
        Case{"start from 2", Igs('S', 2) + Igs('S', 3) + Igs('G', 1), 0},
        Case{"global from 2", Igs('G', 2) + Igs('G', 3), 0},
        Case{"trailing space counts as a zero", Igs('S', "000001 ") + Igs('G', 1), 0},
        Case{"lower-case letter", Igs('s', 1) + Igs('g', 1), 0},
        Case{"first line cut short", bytes(std::string(72, ' ') + "G000000"), 0},
        Case{"empty", Bytes{}, 0}),
    CaseName);

TEST(Iges, LineReaderFollowsEveryLineEnd)
{
    for (const char *eol : {"\r\n", "\n\r", "\n", "\r", ""}) {
        size_t len = 80 + std::strlen(eol);
        MemFile f(Igs('S', 7, eol) + Igs('G', 8, eol) + bytes("G000"));
        Stream s(f);
        uint32_t seq = 0;
        ASSERT_EQ(imsTypeGetNextIgsLineFixed(s, &seq), 1) << "eol " << std::strlen(eol);
        EXPECT_EQ(seq, 7u);
        EXPECT_EQ(gFaxBuf[72], 'S');
        EXPECT_EQ(f.pos, len) << "eol " << std::strlen(eol);
        ASSERT_EQ(imsTypeGetNextIgsLineFixed(s, &seq), 1);
        EXPECT_EQ(seq, 8u);
        EXPECT_EQ(gFaxBuf[72], 'G');
        EXPECT_EQ(f.pos, 2 * len);
        EXPECT_EQ(imsTypeGetNextIgsLineFixed(s, &seq), 0);  // four bytes are no line
    }
}

TEST(Iges, LastLineEndsAlike)
{
    // The last line of the file: a line end, part of one, or nothing; the next read fails.
    for (const char *eol : {"\r\n", "\n", "\r", ""}) {
        MemFile f(Igs('S', 1, eol));
        Stream s(f);
        uint32_t seq = 0;
        ASSERT_EQ(imsTypeGetNextIgsLineFixed(s, &seq), 1);
        EXPECT_EQ(seq, 1u);
        EXPECT_EQ(imsTypeGetNextIgsLineFixed(s, &seq), 0);
        EXPECT_EQ(seq, 1u);  // untouched by the failed read
    }
}

TEST(Iges, SequenceFieldConversion)
{
    const struct {
        const char *field;
        uint32_t value;
    } cases[] = {
        {"0000001", 1},
        {"      1", 1},
        {"1      ", 1000000},
        {"12 3   ", 1203000},
        {"9999999", 9999999},
        {"000000A", 17},        // any character adds its code less '0'
        {"000000/", 0xFFFFFFFFu},  // and one below '0' subtracts
        {"12\0" "4567", 12},    // a NUL ends the field
        {"\0" "000001", 0},
    };
    for (const auto &c : cases) {
        std::string line(72, ' ');
        line += 'S';
        line.append(c.field, 7);
        MemFile f(bytes(line));
        Stream s(f);
        uint32_t seq = 12345;
        ASSERT_EQ(imsTypeGetNextIgsLineFixed(s, &seq), 1);
        EXPECT_EQ(seq, c.value) << std::string(c.field, 7);
    }
}

TEST(Iges, LineReaderGivesNoLineOnAFailedRead)
{
    MemFile f(Igs('S', 1) + Igs('G', 1));
    f.failReads = true;
    Stream s(f);
    uint32_t seq = 0;
    EXPECT_EQ(imsTypeGetNextIgsLineFixed(s, &seq), 0);
}

// What an earlier file left in gFaxBuf past the bytes read must not decide.
TEST(Iges, ShortFileAnswerDoesNotDependOnAnEarlierFile)
{
    const struct {
        const char *name;
        Bytes primer;
        Bytes file;
        FileId expected;
    } cases[] = {
        // The G 1 line left behind would complete a first line cut short: a Global section.
        {"first line of 50 bytes", Igs('G', 1), bytes(std::string(50, ' ')), 0},
        {"first line one byte short", Igs('G', 1), bytes(std::string(79, ' ')), 0},
        {"start line cut short", Igs('S', 1) + Igs('G', 1), bytes(std::string(72, ' ') + "S00000"), 0},
    };
    for (const auto &c : cases) {
        FileId alone = Recognise(FIIGES, c.file);
        Recognise(FIIGES, c.primer);
        FileId after = Recognise(FIIGES, c.file);
        EXPECT_EQ(alone, c.expected) << c.name;
        EXPECT_EQ(after, alone) << c.name;
    }
}

class DxfTest : public ::testing::TestWithParam<Case> {};

TEST_P(DxfTest, Recognises)
{
    EXPECT_EQ(Recognise(FIDxfa, GetParam().data), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dxf, DxfTest,
    ::testing::Values(
        Case{"0 SECTION", bytes("0\nSECTION\n2\nHEADER\n"), 1544},
        Case{"0 section", bytes("0\nsection\n"), 1544},
        Case{"mixed case", bytes("0\nSeCtIoN\n"), 1544},
        Case{"leading blank lines", bytes("\n\r\n\n  0\nSECTION\n"), 1544},
        Case{"leading spaces and tabs", bytes("  \t  0\r\n\t SECTION\r\n"), 1544},
        Case{"CR line ends", bytes("0\rSECTION\r"), 1544},
        Case{"value line without a line end", bytes("  0\nSECTION"), 1544},
        Case{"trailing blanks after SECTION", bytes("0\nSECTION  \t \n"), 1544},
        Case{"text after the code is not examined", bytes("0 a comment\nSECTION\n"), 1544},
        Case{"comment group first", bytes("999\nwritten by hand\n  0\nSECTION\n"), 1544},
        Case{"two comment groups", bytes("999\na\n999\nb\n0\nSECTION\n"), 1544},
        Case{"comment code with leading zeros", bytes("0999\na\n0\nSECTION\n"), 1544},
        Case{"empty code line after a comment is code 0", bytes("999\na\n\nSECTION\n"), 1544},
        Case{"blank code line after a comment is code 0", bytes("999\na\n \t \nSECTION\n"), 1544},
        Case{"code of many zeros", bytes(std::string(100, '0') + "\nSECTION\n"), 1544},
        Case{"0 EOF", bytes("0\nEOF\n"), 0},
        Case{"2 HEADER", bytes("2\nHEADER\n"), 0},
        Case{"SECTION XYZ", bytes("0\nSECTION XYZ\n"), 0},
        Case{"SECTIONS", bytes("0\nSECTIONS\n"), 0},
        Case{"SECT", bytes("0\nSECT\n"), 0},
        Case{"no value line", bytes("0\n"), 0},
        Case{"code 0abc", bytes("0abc\nSECTION\n"), 0},
        Case{"code with a sign", bytes("-0\nSECTION\n"), 0},
        Case{"code line at end of data", bytes("0"), 0},
        Case{"comment value at end of data", bytes("999\nno end"), 0},
        Case{"comment without value", bytes("999\n"), 0},
        // 65536 and 4294967296 must not wrap round to code 0.
        Case{"code 65536", bytes("65536\nSECTION\n"), 0},
        Case{"code 4294967296", bytes("4294967296\nSECTION\n"), 0},
        Case{"code 66535 is not 999", bytes("66535\na\n0\nSECTION\n"), 0},
        Case{"word begins the file", bytes("SECTION\n"), 0},
        Case{"white space only", bytes(" \n\t\r\n  "), 0},
        Case{"empty", Bytes{}, 0},
        // A code line longer than 128 characters is read in pieces.
        Case{"long code line", bytes(std::string(130, '0') + "\nSECTION\n"), 0},
        Case{"128-character value line", bytes("0\nSECTION" + std::string(121, ' ') + "\n"), 1544},
        // The put-back of the first byte after the white space, at a refill.
        Case{"white space fills the first buffer", bytes(std::string(2048, '\n') + "0\nSECTION\n"), 1544},
        Case{"white space past the first buffer", bytes(std::string(5000, ' ') + "0\nSECTION\n"), 1544}),
    CaseName);

TEST(Dxf, OneByteReadsEverywhere)
{
    // Every refill delivers one byte, so every put-back follows a refill.
    for (const std::string &text : {std::string("  \n 0\r\nSECTION\r\n"), std::string("999\nx\n0\nsection")}) {
        MemFile f(bytes(text));
        f.maxRead = 1;
        Stream s(f);
        EXPECT_EQ(FIDxfa(s), 1544) << text;
    }
}

// A Start section of up to 1024 lines, with or without the Global section after it; one line
// more and the file is no match.
TEST(Iges, StartSectionBoundedAt1024Lines)
{
    constexpr int kCap = 1024;
    Bytes start;
    for (int i = 1; i <= kCap; ++i) start = start + Igs('S', i);
    const Bytes more = start + Igs('S', kCap + 1);
    EXPECT_EQ(Recognise(FIIGES, start + Igs('G', 1)), 1569);
    EXPECT_EQ(Recognise(FIIGES, start), 1569);
    EXPECT_EQ(Recognise(FIIGES, more + Igs('G', 1)), 0);
    EXPECT_EQ(Recognise(FIIGES, more), 0);

    // Start lines that count on for ever, made as they are read.
    EndlessFile f(IgesStartLineByte);
    EXPECT_EQ(RecogniseEndless(FIIGES, f), 0);
    EXPECT_FALSE(f.timedOut);
    EXPECT_LE(f.furthest, (kCap + 2) * 82u);
}

// Blanks and 999 comments before the first group: the group that is not a comment must begin
// within the first 256 KiB.
TEST(Dxf, PreambleBoundedAt256KiB)
{
    constexpr size_t kCap = 256 * 1024;
    const Bytes section = bytes("0\nSECTION\n");
    Bytes blanks(kCap);
    for (size_t i = 0; i < kCap; ++i) blanks[i] = " \t\r\n"[i % 4];
    EXPECT_EQ(Recognise(FIDxfa, blanks + section), 1544);
    EXPECT_EQ(Recognise(FIDxfa, blanks + bytes("\n") + section), 0);

    // Four blanks and 43690 comment groups of six bytes: the section's group at offset kCap.
    Bytes comments = fill(kCap % 6, ' ');
    const Bytes comment = bytes("999\nx\n");
    comments.reserve(kCap + 16);
    while (comments.size() < kCap) comments.insert(comments.end(), comment.begin(), comment.end());
    ASSERT_EQ(comments.size(), kCap);
    EXPECT_EQ(Recognise(FIDxfa, comments + section), 1544);
    EXPECT_EQ(Recognise(FIDxfa, bytes(" ") + comments + section), 0);

    for (const Bytes &pattern : {bytes("\r\n"), bytes(" \t"), bytes("999\ncomment\n"), bytes("  999\r\n\r\n")}) {
        EndlessFile f({}, pattern);
        EXPECT_EQ(RecogniseEndless(FIDxfa, f), 0);
        EXPECT_FALSE(f.timedOut);
        EXPECT_LE(f.furthest, kCap + 4096);
    }
}

TEST(CadEndToEnd, TableRowsClaimTheirFiles)
{
    EXPECT_EQ(identify(bytes("  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  0\r\nENDSEC\r\n"
                             "  0\r\nEOF\r\n")),
              1544);
    EXPECT_EQ(identify(Igs('S', 1) + Igs('S', 2) + Igs('G', 1) + Igs('G', 2) + Igs('D', 1) + Igs('T', 1)), 1569);
    EXPECT_EQ(identify(Igs('G', 1, "\n") + Igs('G', 2, "\n") + Igs('D', 1, "\n")), 1569);
}
