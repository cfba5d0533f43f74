// HTML documents: the accepted first tags, white space between tags, the 256-byte budget,
// the 120-byte tag limit, and what end of data does inside a tag.
#include <gtest/gtest.h>

#include <string>

#include "fi_int.h"
#include "memfile.h"

using namespace vytest;

namespace {

struct HtmlCase {
    const char *name;
    Bytes data;
    FileId expected;
};

std::string Spaces(size_t n) { return std::string(n, ' '); }

const HtmlCase kHtmlCases[] = {
    {"HtmlInCapitals", bytes("<HTML>\r\n<BODY>"), 1101},
    {"HeadMixedCase", bytes("<HeAd>"), 1101},
    {"Title", bytes("<Title>x</title>"), 1101},
    {"Pre", bytes("<PRE>"), 1101},
    {"HtmlPlus", bytes("<HtmlPlus>"), 1101},
    {"TagWithAttributeIsNotWholeText", bytes("<html lang=en>"), 0},
    {"TagWithAttributeThenHead", bytes("<html lang=en>\r\n<head>"), 1101},
    {"OtherTagsPassedOver", bytes("<b> \t<i>\r\n<html>"), 1101},
    {"HtmlPrefixIsNotHtml", bytes("<htmlx>"), 0},
    {"DoctypeWithPublicId", bytes("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">"), 1101},
    {"DoctypeShortFormAlone", bytes("<!DOCTYPE html>"), 0},
    {"DoctypeShortFormThenHtml", bytes("<!doctype html>\n<html>"), 1101},
    {"DoctypeShortFormThenText", bytes("<!doctype html>\nHello"), 0},
    {"ClosedComment", bytes("<!-- made by hand -->"), 1101},
    {"CommentOpenerOnly", bytes("<!--"), 1101},
    {"LongCommentCutOff", bytes("<!--" + std::string(130, 'x') + "-->"), 1101},
    {"ShortOpenerAtEndOfData", bytes("<!-"), 0},
    {"ParagraphThenText", bytes("<p>Hello"), 0},
    {"TextFirst", bytes("Hello <html>"), 0},
    {"ByteOrderMarkFirst", bytes({0xEF, 0xBB, 0xBF}) + bytes("<html>"), 0},
    {"LoneBracket", bytes("<"), 0},
    {"EmptyFile", Bytes{}, 0},
    {"OnlyWhiteSpace", bytes(Spaces(256)), 0},
    {"WhiteSpaceThenHtmlWithin256", bytes(Spaces(200) + "\r\n\t<html>"), 1101},
    // The closing bracket is the 256th byte read: still inside the budget.
    {"CloseBracketIsLastByteOfBudget", bytes(Spaces(250) + "<html>"), 1101},
    {"CloseBracketPastBudget", bytes(Spaces(251) + "<html>"), 0},
    {"OpenBracketIsLastByteOfBudget", bytes(Spaces(255) + "<html>"), 0},
    // A tag cut off at 120 bytes that is no comment leaves the scan inside it.
    {"LongTagCutOff", bytes("<" + std::string(125, 'a') + "><html>"), 0},
    {"Tag119BytesPassedOver", bytes("<" + std::string(119, 'a') + "><html>"), 1101},
    {"Tag120BytesCutBeforeBracket", bytes("<" + std::string(120, 'a') + "><html>"), 0},
    // Only the 26 capital letters fold; a byte of 128 or above stays as it is.
    {"HighBytesNotFolded", bytes({'<', 0xC8, 'T', 'M', 'L', '>'}), 0},
    // The whole text must be the name: a zero byte inside the tag is part of it.
    {"ZeroByteInsideTag", bytes({'<', 'h', 't', 'm', 'l', 0, 'x', '>'}), 0},
    // A real 0xFF reads like end of data: neither white space nor a bracket.
    {"FFBetweenTags", bytes({'<', 'b', '>', 0xFF, '<', 'h', 't', 'm', 'l', '>'}), 0},
    {"FFInsideCommentCutOff", bytes("<!--") + fill(200, 0xFF), 1101},
};

class HtmlTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlTest, Recognises)
{
    const HtmlCase &c = GetParam();
    EXPECT_EQ(Recognise(FIHtml, c.data), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlTest, ::testing::ValuesIn(kHtmlCases),
                         [](const ::testing::TestParamInfo<HtmlCase> &i) { return std::string(i.param.name); });

}  // namespace

// Never more than 256 bytes are taken from the file, however many tags it holds.
TEST(Html, ReadsNoMoreThan256Bytes)
{
    std::string many;
    while (many.size() < 4000) many += "<a>";
    MemFile f(bytes(many));
    Stream s(f);
    EXPECT_EQ(FIHtml(s), 0);
    EXPECT_EQ(VwCharTell(s), 256u);
}

// Reads past the end are charged to the budget like any other, so the scan of a file that
// ends inside a tag stops: each such read costs one read call on the handle.
TEST(Html, EndOfDataInsideTagEnds)
{
    for (const char *text : {"<", "<!-", "<abc", "<!--"}) {
        MemFile f(bytes(text));
        Stream s(f);
        f.resetCounts();
        FIHtml(s);
        EXPECT_LE(f.reads, 257) << text;
    }
}

TEST(Html, ThroughTheTable)
{
    EXPECT_EQ(identify(bytes("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">\r\n"
                             "<html>\r\n<head><title>Minutes</title></head>\r\n<body><p>Hi</p></body></html>\r\n"),
                       "minutes.htm"),
              1101);
    EXPECT_EQ(identify(bytes("<HTML>\n<HEAD>\n<TITLE>Index</TITLE>\n</HEAD>\n<BODY>\n</BODY>\n</HTML>\n")), 1101);
}
