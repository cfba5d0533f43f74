// Mail messages and vCards: header lines, field names, line ends and limits of the mail
// header scan; the opening line of a vCard.
#include <gtest/gtest.h>

#include <string>

#include "fi_int.h"
#include "endless.h"
#include "memfile.h"
#include "scan_check.h"

using namespace vytest;

namespace {

struct TextCase {
    const char *name;
    Bytes data;
    FileId expected;
};

std::string NameOf(const ::testing::TestParamInfo<TextCase> &i) { return i.param.name; }

// n header lines that are no field lines.
std::string Filler(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "X-Note: line\r\n";
    return s;
}

const TextCase kMailCases[] = {
    {"FromThenTo", bytes("From: alice@example.org\r\nTo: bob@example.org\r\n") + fill(40, 0) + fill(10, 0xFF), 1132},
    {"ToThenFrom", bytes("To: bob@example.org\r\nFrom: alice@example.org\r\n"), 1132},
    {"TwoToLines", bytes("To: a\r\nTo: b\r\n"), 1132},
    {"NamesInAnyCase", bytes("TO:x\r\nfrom:y\r\n"), 1132},
    {"FieldsAfterOtherLines", bytes("Received: by host\r\nfrom: a\r\nSubject: s\r\nTO: b\r\n"), 1132},
    {"LfLineEnds", bytes("From: a\nTo: b\n"), 0},
    {"BareCr", bytes("From: a\rTo: b\r\n"), 0},
    {"TabContinuation", bytes("From: a\r\n\tb\r\nTo: c\r\n"), 0},
    {"SpaceContinuation", bytes("From: a\r\n b\r\nTo: c\r\n"), 1132},
    {"EmptyLineBeforeSecondField", bytes("From: a\r\n\r\nTo: b\r\n"), 0},
    {"EmptyLineAfterSecondField", bytes("From: a\r\nTo: b\r\n\r\nbody\r\n"), 1132},
    {"LoneTBeforeLineEnd", bytes("From: a\r\nT\r\nTo: b\r\n"), 0},
    {"BlankBeforeColon", bytes("To : a\r\nFrom : b\r\n"), 0},
    {"NameNotAtLineStart", bytes(" From: a\r\n To: b\r\n"), 0},
    {"PartialNames", bytes("Tx: a\r\nFro: b\r\nFrox\r\nTo: c\r\nFrom: d\r\n"), 1132},
    {"DelIsPrintable", bytes("From: \x7f\r\nTo: b\r\n"), 1132},
    {"HighByteInHeader", bytes("From: \xe9\r\nTo: b\r\n"), 0},
    {"SecondFieldNotEnded", bytes("From: a\r\nTo: b"), 0},
    {"EmptyFile", Bytes{}, 0},
    {"OneFieldOnly", bytes("From: a\r\nSubject: b\r\n"), 0},
    {"SecondFieldAtLine15", bytes("From: a\r\n" + Filler(13) + "To: b\r\n"), 1132},
    {"SecondFieldAtLine16", bytes("From: a\r\n" + Filler(14) + "To: b\r\n"), 0},
    // A line is taken as ended after 1000 bytes, so its CR LF then stands as an empty line.
    {"Line999ThenCrLf", bytes("From: a\r\n" + std::string(999, 'x') + "\r\nTo: b\r\n"), 1132},
    {"Line1000ThenCrLf", bytes("From: a\r\n" + std::string(1000, 'x') + "\r\nTo: b\r\n"), 0},
    {"Line1000RunsIntoField", bytes("From: a\r\n" + std::string(1000, 'x') + "To: b\r\n"), 1132},
    // The bytes of a name attempt count towards the 1000.
    {"Line1000StartingWithFr", bytes("From: a\r\nFr" + std::string(998, 'x') + "\r\nTo: b\r\n"), 0},
};

class MailTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(MailTest, Recognises)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(Recognise(FITextMail, c.data), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, MailTest, ::testing::ValuesIn(kMailCases), NameOf);

const TextCase kCardCases[] = {
    {"Capitals", bytes("BEGIN:VCARD\r\nVERSION:3.0\r\n"), 1141},
    {"LowerCase", bytes("begin:vcard\n"), 1141},
    {"MixedCase", bytes("Begin:vCard"), 1141},
    {"BlanksAroundColon", bytes("BEGIN\t:  VCARD\r\n"), 1141},
    {"AnythingAfterCard", bytes("BEGIN:VCARDX"), 1141},
    {"LeadingBlank", bytes(" BEGIN:VCARD"), 0},
    {"ByteOrderMark", bytes({0xEF, 0xBB, 0xBF}) + bytes("BEGIN:VCARD"), 0},
    {"LineEndIsNoBlank", bytes("BEGIN:\r\nVCARD"), 0},
    {"Semicolon", bytes("BEGIN;VCARD"), 0},
    {"OtherObject", bytes("BEGIN:VCALENDAR"), 0},
    {"EndsInsideCard", bytes("BEGIN:VCAR"), 0},
    {"EndsAfterColon", bytes("BEGIN: \t"), 0},
    {"EndsInsideBegin", bytes("BEGI"), 0},
    {"EmptyFile", Bytes{}, 0},
    // End of data reads as 255; a real 255 is no letter either.
    {"FFForLetter", bytes("BEGIN:VCAR\xff"), 0},
};

class VCardTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(VCardTest, Recognises)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(Recognise(FIvCard, c.data), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VCardTest, ::testing::ValuesIn(kCardCases), NameOf);

}  // namespace

// Up to 64 KiB of blanks on either side of the colon; one more on either side and the file is
// no card.
TEST(VCard, BlanksBoundedAt64KiB)
{
    constexpr size_t kCap = 64 * 1024;
    const Bytes spaces = fill(kCap, ' '), tabs = fill(kCap, '\t');
    EXPECT_EQ(Recognise(FIvCard, bytes("BEGIN") + spaces + bytes(":") + tabs + bytes("VCARD")), 1141);
    EXPECT_EQ(Recognise(FIvCard, bytes("BEGIN ") + spaces + bytes(":") + tabs + bytes("VCARD")), 0);
    EXPECT_EQ(Recognise(FIvCard, bytes("BEGIN") + spaces + bytes(":\t") + tabs + bytes("VCARD")), 0);

    for (const Bytes &prefix : {bytes("BEGIN"), bytes("begin:")}) {
        EndlessFile f(prefix, bytes(" \t"));
        EXPECT_EQ(RecogniseEndless(FIvCard, f), 0);
        EXPECT_FALSE(f.timedOut);
        EXPECT_LE(f.furthest, kCap + 4096);
    }
}

// Nothing after the second field line is read.
TEST(Mail, StopsAfterSecondFieldLine)
{
    Bytes header = bytes("From: a\r\nTo: b\r\n");
    MemFile f(header + fill(100, 0));
    Stream s(f);
    EXPECT_EQ(FITextMail(s), 1132);
    EXPECT_EQ(VwCharTell(s), header.size());
}

TEST(MailAndCard, ThroughTheTable)
{
    EXPECT_EQ(identify(bytes("From: Alice Example <alice@example.org>\r\n"
                             "To: Bob Example <bob@example.org>\r\n"
                             "Subject: Minutes of the meeting\r\n"
                             "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\n"
                             "\r\n"
                             "The minutes are attached.\r\n")),
              1132);
    EXPECT_EQ(identify(bytes("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Example;Alice;;;\r\nFN:Alice Example\r\n"
                             "EMAIL:alice@example.org\r\nEND:VCARD\r\n"),
                       "alice.vcf"),
              1141);
}

namespace {

// The header scan as it reads byte by byte, kept as the reference for the library's.
bool StepwiseLetter(int c, char lower) { return c == lower || c == lower - 32; }

FileId TextMailStepwise(VwCharStream *s)
{
    uint16_t fieldCount = 0, lineCount = 0, linePos = 0;
    int16_t c;
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    while (fieldCount < 2) {
        linePos = 0;
        for (;;) {
            c = (int16_t)vxgetc(s);
            if (!(c >= 32 && c <= 127)) {
                if (c != 13 || vxgetc(s) != 10 || linePos == 0) return 0;
                break;
            }
            if (linePos != 0) {
                linePos++;
            } else {
                linePos = 1;
                if (StepwiseLetter(c, 't')) {
                    linePos++;
                    if (StepwiseLetter(vxgetc(s), 'o')) {
                        linePos++;
                        if (vxgetc(s) == ':') fieldCount++;
                    }
                } else if (StepwiseLetter(c, 'f')) {
                    linePos++;
                    if (StepwiseLetter(vxgetc(s), 'r')) {
                        linePos++;
                        if (StepwiseLetter(vxgetc(s), 'o')) {
                            linePos++;
                            if (StepwiseLetter(vxgetc(s), 'm')) {
                                linePos++;
                                if (vxgetc(s) == ':') fieldCount++;
                            }
                        }
                    }
                }
            }
            if (linePos >= 1000) break;
        }
        lineCount++;
        if (lineCount >= 15) break;
    }
    return fieldCount == 2 ? 1132 : 0;
}

}  // namespace

// The scan that counts a line's printable run in the buffer at once against the byte-by-byte
// one: the table's cases, long lines around the 1000-byte limit and across refills, damaged and
// random variants, through handles that misbehave.
TEST(MailFast, SameAsTheStepwiseScan)
{
    std::vector<Bytes> fixtures;
    for (const TextCase &c : kMailCases) fixtures.push_back(c.data);
    fixtures.push_back(bytes("Received: " + std::string(2030, 'r') + "\r\nFrom: a\r\n" + Filler(3) + "To: b\r\n"));
    fixtures.push_back(bytes("From: " + std::string(994, 'x') + "To: b\r\n"));
    fixtures.push_back(bytes(Filler(12) + "From: a\r\nTo: b\r\n"));
    const std::vector<unsigned char> telling = {'\r', '\n', 'T', 't', 'o', 'O', ':', 'F', 'f', 'r', 'm', ' ', '\t', 0x7F, 0x80};
    expectSameAsReference(FITextMail, TextMailStepwise, fixtures, telling, 100);
}
