// X bitmaps and pixmaps (C source, told by their first words) and X window dumps.
#include <gtest/gtest.h>

#include <cstring>

#include "fi_int.h"
#include "family_files.h"
#include "memfile.h"
#include "scan_check.h"

using namespace vytest;
using namespace vytest::family::xwindow;

namespace {

const FileId kXBitmap = 1571;
const FileId kXPixmap = 1572;
const FileId kXDump = 1575;

struct XCase {
    const char *name;
    FileId (*fn)(VwCharStream *);
    Bytes data;
    FileId expected;
};

class XWindowTest : public ::testing::TestWithParam<XCase> {};

TEST_P(XWindowTest, Identifies)
{
    EXPECT_EQ(Recognise(GetParam().fn, GetParam().data), GetParam().expected);
}

// Bitmap text whose fourteenth word (the third array value) ends at byte end, padded with
// spaces before the array values.
Bytes BitmapEndingAt(size_t end)
{
    std::string head = "#define b_width 8\n#define b_height 1\nstatic char b_bits[] = {";
    std::string tail = "0x01, 0x02, 0x03,";
    return bytes(head + std::string(end - head.size() - tail.size(), ' ') + tail);
}

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, XWindowTest,
    ::testing::Values(
        XCase{"FormA", FIXBitmap, bytes(kFormA), kXBitmap},
        XCase{"FormB", FIXBitmap, bytes(kFormB), kXBitmap},
        XCase{"FormAWithCrLf", FIXBitmap,
              bytes("#define m_width 2\r\n#define m_height 2\r\nstatic short m_bits[] = {\r\n 0x01, 0x02, 0x03, 0x04};\r\n"),
              kXBitmap},
        XCase{"TabsBetweenWords", FIXBitmap,
              bytes("#define\tt_width\t8\n#define\tt_height\t8\nstatic\tchar\tt_bits[]\t=\t{\t0x00,\t0x01\t};\n"),
              kXBitmap},
        XCase{"LeadingComment", FIXBitmap, bytes("/* drawn by hand */\n" + kFormA), kXBitmap},
        XCase{"LeadingLineComment", FIXBitmap, bytes("// cursor\n" + kFormB), kXBitmap},
        XCase{"CommentWithoutDefine", FIXBitmap, bytes("/* just a comment, nothing else at all here */\n"), 0},
        XCase{"CommentWithoutSecondSlash", FIXBitmap, bytes("/" + std::string(60, '*') + "\n" + kFormA), 0},
        XCase{"LeadingBlankLine", FIXBitmap, bytes("\n" + kFormA), 0},
        XCase{"LeadingSpace", FIXBitmap, bytes(" " + kFormA), 0},
        // With a hot spot all four lines before the array are #defines; an #undef in the third
        // place is neither form.
        XCase{"HotSpotFormWithUndef", FIXBitmap,
              bytes("#define u_width 8\n#define u_height 8\n#undef u_x_hot 1\n#define u_y_hot 1\n"
                    "static char u_bits[] = { 0x00, 0x01 };\n"),
              0},
        XCase{"NotStatic", FIXBitmap,
              bytes("#define c_width 16\n#define c_height 16\nconst char c_bits[] = { 0x00, 0x00, 0x00 };\n"), 0},
        // Words are compared by their first six characters.
        XCase{"DefinePrefix", FIXBitmap,
              bytes("#definex a_width 16\n#defines a_height 16\nstatically char a_bits[] = { 0x00, 0x00, 0 };\n"),
              kXBitmap},
        // A word of 48 characters is one word; one of 49 is cut, and its last character
        // becomes the next word, shifting the #define out of place.
        XCase{"NameOf48", FIXBitmap,
              bytes("#define " + std::string(48, 'n') + " 16\n#define h 16\nstatic char b[] = { 0, 0, 0 };\n"),
              kXBitmap},
        XCase{"NameOf49", FIXBitmap,
              bytes("#define " + std::string(49, 'n') + " 16\n#define h 16\nstatic char b[] = { 0, 0, 0 };\n"),
              0},
        // All fourteen words must end before the end of the data.
        XCase{"FourteenthWordAtEndOfFile", FIXBitmap, BitmapEndingAt(200), 0},
        XCase{"FourteenthWordThenLineEnd", FIXBitmap, BitmapEndingAt(200) + bytes("\n"), kXBitmap},
        XCase{"FourteenthWordAtEndOfBuffer", FIXBitmap, BitmapEndingAt(4096) + bytes(" 0x04 };\n"), 0},
        XCase{"FourteenthWordBeforeEndOfBuffer", FIXBitmap, BitmapEndingAt(4095) + bytes(" 0x04 };\n"), kXBitmap},
        XCase{"WhiteSpaceToEndOfBuffer", FIXBitmap, bytes("#define w 1 #define") + fill(4200, ' '), 0},
        XCase{"Empty", FIXBitmap, Bytes{}, 0}),
    [](const ::testing::TestParamInfo<XCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Pixmaps, XWindowTest,
    ::testing::Values(
        XCase{"Pixmap", FIXPixmap, bytes(kPixmap), kXPixmap},
        XCase{"OnlyTheComment", FIXPixmap, bytes("/* XPM */"), kXPixmap},
        XCase{"CrLf", FIXPixmap, bytes("/*\tXPM\t*/\r\n"), kXPixmap},
        XCase{"NoSpaces", FIXPixmap, bytes("/*XPM*/\n"), 0},
        XCase{"Xpm2", FIXPixmap, bytes("/** XPM2 */\n! XPM2\n"), kXPixmap},
        XCase{"LeadingBlankLine", FIXPixmap, bytes("\n" + kPixmap), 0},
        XCase{"LowerCase", FIXPixmap, bytes("/* xpm */\n"), 0},
        XCase{"CommentNotClosed", FIXPixmap, bytes("/* XPM"), 0},
        XCase{"CommentNotClosedTrailingSpace", FIXPixmap, bytes("/* XPM  \n\n"), 0},
        XCase{"WhiteSpaceToEndOfBuffer", FIXPixmap, bytes("/*") + fill(4500, ' ') + bytes("XPM */"), 0},
        XCase{"Empty", FIXPixmap, Bytes{}, 0}),
    [](const ::testing::TestParamInfo<XCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Dumps, XWindowTest,
    ::testing::Values(
        XCase{"TrueColor24", FIXDump, Xwd(7, 2, 24, 32, 4), kXDump},
        XCase{"PseudoColor8", FIXDump, Xwd(7, 2, 8, 8, 3), kXDump},
        XCase{"StaticGrayXYPixmap", FIXDump, Xwd(7, 1, 8, 16, 0), kXDump},
        XCase{"XYBitmap", FIXDump, Xwd(7, 0, 24, 32, 4), kXDump},
        XCase{"Version6", FIXDump, Xwd(6, 2, 24, 32, 4), 0},
        XCase{"Format3", FIXDump, Xwd(7, 3, 24, 32, 4), 0},
        XCase{"Depth1", FIXDump, Xwd(7, 2, 1, 32, 4), 0},
        XCase{"Depth16", FIXDump, Xwd(7, 2, 16, 32, 4), 0},
        XCase{"Unit24", FIXDump, Xwd(7, 2, 24, 24, 4), 0},
        XCase{"DirectColor", FIXDump, Xwd(7, 2, 24, 32, 5), 0},
        XCase{"GrayScale", FIXDump, Xwd(7, 2, 8, 8, 1), 0},
        // Only the low byte of each field is read.
        XCase{"HighBytesIgnored", FIXDump, [] { Bytes b = Xwd(7, 2, 24, 32, 4); b[4] = b[12] = b[52] = 0x01; return b; }(),
              kXDump},
        XCase{"EndsBeforeVisualClass", FIXDump, [] { Bytes b = Xwd(7, 2, 24, 32, 4); b.resize(55); return b; }(), 0},
        XCase{"EndsAfterVisualClass", FIXDump, [] { Bytes b = Xwd(7, 2, 24, 32, 4); b.resize(56); return b; }(), kXDump},
        XCase{"Empty", FIXDump, Bytes{}, 0}),
    [](const ::testing::TestParamInfo<XCase> &info) { return std::string(info.param.name); });

// gFaxBuf keeps the bytes of the previous file past the end of a short read.  A file that
// ends in white space must give the same answer alone and after a file whose bytes would
// continue it into a match.
TEST(XWindowStaleBuffer, ShortBitmapAfterLongerOne)
{
    const std::string full =
        "#define s_width 8\n#define s_height 8\nstatic  char s_bits[] = { 0x01, 0x02, 0x03 };\n";
    const Bytes shortFile = bytes(full.substr(0, full.find("static") + 7));  // ends "static "
    ASSERT_GE(shortFile.size(), 42u);

    const FileId alone = Recognise(FIXBitmap, shortFile);
    EXPECT_EQ(alone, 0);
    ASSERT_EQ(Recognise(FIXBitmap, bytes(full)), kXBitmap);
    ASSERT_EQ(std::memcmp(gFaxBuf, full.data(), full.size()), 0);
    EXPECT_EQ(Recognise(FIXBitmap, shortFile), alone);
}

TEST(XWindowStaleBuffer, ShortPixmapAfterLongerOne)
{
    const std::string full = "/*   XPM */\nstatic char *p[] = {};\n";
    const Bytes shortFile = bytes("/*  ");

    const FileId alone = Recognise(FIXPixmap, shortFile);
    EXPECT_EQ(alone, 0);
    ASSERT_EQ(Recognise(FIXPixmap, bytes(full)), kXPixmap);
    EXPECT_EQ(Recognise(FIXPixmap, shortFile), alone);
}

// A read that delivers fewer bytes than the file holds: the words stop at what was read,
// even though the rest of a match lies in the buffer from the previous file.
TEST(XWindowStaleBuffer, ShortReadAfterLongerFile)
{
    ASSERT_EQ(Recognise(FIXPixmap, bytes("/* XPM */\n")), kXPixmap);
    MemFile f(bytes("/* XPM */\n"));
    f.maxRead = 4;
    Stream s(f);
    EXPECT_EQ(FIXPixmap(s), 0);
}

TEST(XWindowEndToEnd, TableWalkReachesTheRecognisers)
{
    EXPECT_EQ(identify(bytes(kFormA), "cross.xbm"), kXBitmap);
    EXPECT_EQ(identify(bytes("/* XBM, hand made */\n" + kFormB)), kXBitmap);
    EXPECT_EQ(identify(bytes(kPixmap), "dot.xpm"), kXPixmap);
    EXPECT_EQ(identify(Xwd(7, 2, 24, 32, 4) + fill(256, 0x40), "shot.xwd"), kXDump);
    EXPECT_EQ(identify(Xwd(7, 2, 8, 8, 3) + fill(64, 0x10)), kXDump);
}

// The bitmap check as first written, which splits all fourteen words before it compares any:
// the reference for the library's, which stops at the first or fourth word when it is no
// #define.
bool StepwiseWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool StepwiseWord(const unsigned char *buf, uint16_t n, uint16_t *p, char word[49])
{
    uint16_t len = 0;
    while (*p < n && !StepwiseWhite(buf[*p]) && len < 48) word[len++] = (char)buf[(*p)++];
    bool atEnd = *p >= n;
    word[len] = '\0';
    while (*p < n && StepwiseWhite(buf[*p])) (*p)++;
    return atEnd;
}

FileId XBitmapStepwise(VwCharStream *s)
{
    uint16_t n = 0;
    if (VwBlockSeek(s->handle, 0, 0) != 0 || VwBlockRead(s->handle, gFaxBuf, FI_FAXBUF_SIZE, &n) != 0 || n < 42)
        return 0;
    const unsigned char *buf = gFaxBuf;
    uint16_t p = 0;
    if (buf[0] == '/') {
        p = 1;
        while (p < n && buf[p] != '/') p++;
        if (p >= n) return 0;
        while (p < n && buf[p] != '#') p++;
        if (p >= n) return 0;
    }
    char words[14][49];
    for (int i = 0; i < 14; ++i)
        if (StepwiseWord(buf, n, &p, words[i])) return 0;
    for (int i = 0; i <= 12; i += 3)
        if (std::strlen(words[i]) > 6) words[i][6] = '\0';
    if (std::strcmp(words[0], "#defin") == 0 && std::strcmp(words[3], "#defin") == 0) {
        if (std::strcmp(words[6], "static") == 0) return kXBitmap;
        if (std::strcmp(words[6], "#defin") == 0 && std::strcmp(words[9], "#defin") == 0 &&
            std::strcmp(words[12], "static") == 0)
            return kXBitmap;
    }
    return 0;
}

// Bitmaps of both forms, with comments, cut and damaged, and random text, through handles
// that misbehave: same answer, same reads.
TEST(XBitmapFast, SameAsTheStepwiseCheck)
{
    const std::vector<Bytes> fixtures = {
        bytes(kFormA), bytes(kFormB), bytes("/* drawn by hand */\n" + kFormA), BitmapEndingAt(200) + bytes("\n"),
        BitmapEndingAt(4095) + bytes(" 0x04 };\n"),
        bytes("#define u_width 8\n#define u_height 8\n#undef u_x_hot 1\n#define u_y_hot 1\nstatic char u[] = {0};\n"),
    };
    const std::vector<unsigned char> telling = {'#', 'd', 'e', 'f', 'i', 'n', 's', 't', 'a', 'c', ' ', '\t', '\n', '\r', '/', '*'};
    expectSameAsReference(FIXBitmap, XBitmapStepwise, fixtures, telling, 150);
}

}  // namespace
