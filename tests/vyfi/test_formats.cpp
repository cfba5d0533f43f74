// The machine formats read back by Python's csv and json modules, on names that break naive
// quoting and encoding; and the JSON string encoder against a strict UTF-8 decoder.
#include <string>
#include <vector>

#include <vyfi/vykut.h>

#include "../../source/tools/vyfi/utf8.h"
#include "cli_run.h"

using vytest::kGif;
using vytest::Output;

namespace {

std::string Hex(const std::string &s)
{
    static const char *d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

class Formats : public vytest::CliTest {};

// Names with a tab, a line feed, a quote, a comma, a backslash, and bytes that are no UTF-8.
const std::vector<std::string> kOdd = {"tab\there.gif", "line\nfeed.gif", "say \"hi\".gif", "a,b.gif",
                                       "back\\slash.gif", "latin\xE9\xFF.gif", "sp ace.gif"};

}  // namespace

TEST_F(Formats, CsvGivesBackEveryNameExactly)
{
    std::string list, expected;
    for (const std::string &n : kOdd) {
        file(n, kGif);
        list += n + '\0';
        expected += Hex(n) + "|1503|GIF image|-\n";
    }
    list += std::string("gone,\"x\"\0", 9);
    expected += Hex("gone,\"x\"") + "|-|-|No such file or directory\n";
    file("names", list);
    Output o = run("$V --format csv --files0-from names | $PY $P csv");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, expected);
}

// TSV escapes the bytes that would end a field or a line, and the backslash, C-style, at
// either end of a name and in runs; every other byte of a path is written as it stands.
TEST_F(Formats, TsvEscapesTabsLineEndsAndBackslashes)
{
    const struct {
        const char *name, *shown;
    } cases[] = {
        {"tab\there.gif", "tab\\there.gif"},
        {"line\nfeed.gif", "line\\nfeed.gif"},
        {"\rcr.gif", "\\rcr.gif"},
        {"back\\slash.gif", "back\\\\slash.gif"},
        {"all\t\n\r\\", "all\\t\\n\\r\\\\"},
        {"latin\xE9\xFF \"q\",c.gif", "latin\xE9\xFF \"q\",c.gif"},
        {"0123456\\", "0123456\\\\"},
        {"01234567\r", "01234567\\r"},
        {"a name that runs on for some way\tand on.gif", "a name that runs on for some way\\tand on.gif"},
        {"a name that runs on for some way and on.gif", "a name that runs on for some way and on.gif"},
    };
    std::string list, expected;
    for (const auto &c : cases) {
        file(c.name, kGif);
        list += std::string(c.name) + '\0';
        expected += std::string("1503\tGIF image\t") + c.shown + "\n";
    }
    list += std::string("gone\t\\x\0", 8);
    expected += "65535\terror: No such file or directory\tgone\\t\\\\x\n";
    file("names", list);
    Output o = run("$V --format tsv --files0-from names");
    EXPECT_EQ(o.out, expected);
}

TEST_F(Formats, JsonIsStrictUtf8AndGivesBackEveryName)
{
    std::string list, expected;
    for (const std::string &n : kOdd) {
        file(n, kGif);
        list += n + '\0';
        std::string shown = n == "latin\xE9\xFF.gif" ? "latin\xEF\xBF\xBD\xEF\xBF\xBD.gif" : n;
        expected += Hex(shown) + "|1503|GIF image|-\n";
    }
    file("names", list);
    Output o = run("$V --format json --files0-from names | $PY $P json");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, expected);
}

// Every lead byte, followed by each pattern of continuation bytes that sits on an edge of the
// encoding (the lowest and highest continuation, the edges of overlong forms and surrogates,
// the end of Unicode, bytes that are no continuation), through Python's strict decoder.
TEST_F(Formats, JsonNamesOfEveryLeadByteDecodeStrictly)
{
    const unsigned char edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    std::string list;
    size_t names = 0;
    for (int lead = 1; lead < 256; ++lead) {
        if (lead == '/') continue;
        for (unsigned char c1 : edges)
            for (unsigned char c2 : {0x80, 0xBF, 0x41}) {
                list += std::string("n") + char(lead) + char(c1) + char(c2) + char(0x80) + '\0';
                ++names;
            }
    }
    file("names", list);
    Output o = run("$V --format json -j 4 --files0-from names | $PY $P json | wc -l");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, std::to_string(names) + "\n");
}

// The encoder itself on every lead byte with every continuation pattern, checked against a
// decoder written from the table of well-formed sequences: the output must be well formed,
// every well-formed input sequence must pass unchanged, and every other byte become U+FFFD.
namespace {

// Decodes strictly; false when s is not well-formed UTF-8.
bool StrictUtf8(const std::string &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (!len || i + len > n) return false;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace

TEST(JsonString, EveryLeadAndContinuationPatternGivesWellFormedText)
{
    // The bytes that sit on an edge of the encoding: ASCII, each end of the continuation range
    // and of the ranges that make overlong forms, surrogates and code points past U+10FFFF,
    // the leads of each length, bytes that are never UTF-8, and what JSON escapes.
    const unsigned char follow[] = {0x00, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                    0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xF5, 0xFF};
    for (int lead = 0; lead < 256; ++lead) {
        std::vector<std::string> tails = {""};
        for (size_t len = 0; len <= 3; ++len) {
            for (const std::string &t : tails) {
                std::string in = std::string(1, char(lead)) + t;
                std::string js = vyfi::jsonString(in);
                ASSERT_TRUE(StrictUtf8(js)) << Hex(in);
                ASSERT_EQ(js.front(), '"');
                ASSERT_EQ(js.back(), '"');
                // Well-formed input (without characters JSON escapes) passes unchanged.
                bool plain = true;
                for (unsigned char c : in) plain &= c >= 0x20 && c != '"' && c != '\\' && c != 0x7F;
                if (plain && StrictUtf8(in)) {
                    EXPECT_EQ(js, "\"" + in + "\"") << Hex(in);
                }
            }
            if (len == 3) break;
            std::vector<std::string> next;
            for (const std::string &t : tails)
                for (unsigned char f : follow) next.push_back(t + char(f));
            tails.swap(next);
        }
    }
}

TEST(JsonString, IllFormedSequencesBecomeReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"\xC0\xAF", r + r},                      // overlong '/'
        {"\xE0\x80\xAF", r + r + r},              // overlong, three bytes
        {"\xED\xA0\x80", r + r + r},              // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},      // past U+10FFFF
        {"\xF5\x80\x80", r + r + r},              // a lead above F4 with two continuations
        {"\xFF\xBF\xBF", r + r + r},
        {"\xE2\x82", r + r},                      // cut short
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // the euro sign
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // beyond the BMP
        {"a\"b\\c\x01\x7F", "a\\\"b\\\\c\\u0001\\u007f"},
    };
    for (const auto &c : cases) EXPECT_EQ(vyfi::jsonString(c.in), "\"" + c.out + "\"") << Hex(c.in);
}

// The PRONOM identifier goes with the table's answer; file ID 1999 has none.
TEST_F(Formats, PuidOfTheTablesAnswer)
{
    const char *puid = UTGetPuid(1126);  // the Word 97-2003 storage among the samples
    ASSERT_NE(puid, nullptr);
    Output json = run("$V --format json $S/letter.doc $S/noise.bin");
    EXPECT_NE(json.out.find("\"id\":1126,\"name\":\"Microsoft Word 97-2003 document\",\"mime\":\"application/msword\","
                            "\"puid\":\"" + std::string(puid) + "\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"id\":1999,\"name\":\"data\",\"mime\":\"application/octet-stream\",\"puid\":null"),
              std::string::npos)
        << json.out;
    Output csv = run("$V --format csv $S/letter.doc | tail -n 1 | cut -d, -f3,6");
    EXPECT_EQ(csv.out, "1126," + std::string(puid) + "\n");
}

// A caller's signature file may name a format with any characters, line ends among them (as
// the character references &#10; and &#13;), and so its PUID, version and MIME type.
namespace {

const char kOddSignatures[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<FFSignatureFile DateCreated="2026-01-19T10:53:18" Version="7" xmlns="http://www.nationalarchives.gov.uk/pronom/SignatureFile">
  <InternalSignatureCollection>
    <InternalSignature ID="1" Specificity="Specific">
      <ByteSequence Reference="BOFoffset">
        <SubSequence MinFragLength="0" Position="1" SubSeqMaxOffset="0" SubSeqMinOffset="0">
          <Sequence>5A5A5131</Sequence>
        </SubSequence>
      </ByteSequence>
    </InternalSignature>
  </InternalSignatureCollection>
  <FileFormatCollection>
    <FileFormat ID="1" MIMEType="a/b&#10;c" Name="Bad&#10;Name&#9;&quot;x&quot;,y\&#13;z" PUID="x-fmt/1,&#10;2" Version="1&#10;0">
      <InternalSignatureID>1</InternalSignatureID>
    </FileFormat>
    <FileFormat ID="2" MIMEType="e/f" Name="Ext&#10;Only" PUID="x-fmt/2" Version="">
      <Extension>zzq</Extension>
    </FileFormat>
  </FileFormatCollection>
</FFSignatureFile>
)";

class OddSignatures : public vytest::CliTest {
protected:
    void SetUp() override
    {
        vytest::CliTest::SetUp();
        file("sig.xml", kOddSignatures);
        file("a.bin", "ZZQ1 and more\x01");
        file("c.zzq", "nothing known\x01");
    }
};

}  // namespace

// Text output writes what follows the name as it writes the name, file(1)'s octal escapes for
// the bytes that are not printable, so every record stays one line; --raw writes it as it is.
TEST_F(OddSignatures, TextRecordsStayOneLine)
{
    Output o = run("$V --signature sig.xml a.bin && $V --signature sig.xml -k --explain c.zzq");
    EXPECT_EQ(o.out, "a.bin: Bad\\012Name\\011\"x\",y\\\\015z 1\\0120\n"
                     "c.zzq: data (no row; content: binary)\\012- Ext\\012Only [x-fmt/2] (extension zzq)\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(run("$V --signature sig.xml --raw -b a.bin").out, "Bad\nName\t\"x\",y\\\rz 1\n0\n");
    EXPECT_EQ(run("$V --signature sig.xml -b --mime-type a.bin").out, "a/b\\012c\n");
}

// The summary table's rows are one line each, whatever the format's name holds.
TEST_F(OddSignatures, SummaryRowsStayOneLine)
{
    Output o = run("$V --signature sig.xml -q --summary a.bin c.zzq");
    EXPECT_EQ(o.out, "  count   share  format\n"
                     "      1   50.0%  Bad\\012Name\\011\"x\",y\\\\015z 1\\0120 (x-fmt/1,\\0122)\n"
                     "      1   50.0%  data\n"
                     "2 files, 0 unreadable, 2 unclaimed, 28 bytes\n");
}

// The machine formats give back every field of such a format exactly, one record per file.
TEST_F(OddSignatures, MachineFormatsGiveBackEveryField)
{
    const std::string want = "a.bin|'Bad\\nName\\t\"x\",y\\\\\\rz 1\\n0'|'a/b\\nc'|'x-fmt/1,\\n2'\n"
                             "c.zzq|'data'|'application/octet-stream'|''\n";
    Output csv = run("$V --signature sig.xml --format csv a.bin c.zzq | $PY -c '"
                     "import csv,sys\n"
                     "for r in csv.DictReader(sys.stdin):\n"
                     "    assert None not in r and None not in r.values(), r\n"
                     "    print(r[\"path\"], repr(r[\"name\"]), repr(r[\"mime\"]), repr(r[\"puid\"]), sep=\"|\")'");
    EXPECT_EQ(csv.out, want) << csv.err;
    Output droid = run("$V --signature sig.xml --format droid a.bin c.zzq | $PY -c '"
                       "import csv,sys\n"
                       "for r in csv.DictReader(sys.stdin):\n"
                       "    assert None not in r and None not in r.values(), r\n"
                       "    print(r[\"NAME\"], repr(r[\"FORMAT_NAME\"]), repr(r[\"MIME_TYPE\"]), repr(r[\"PUID\"]), sep=\"|\")'");
    EXPECT_EQ(droid.out, want) << droid.err;
    Output json = run("$V --signature sig.xml --format json a.bin c.zzq | $PY -c '"
                      "import json,sys\n"
                      "for l in sys.stdin:\n"
                      "    r = json.loads(l)\n"
                      "    print(r[\"path\"], repr(r[\"name\"]), repr(r[\"mime\"]), repr(r[\"puid\"] or \"\"), sep=\"|\")'");
    EXPECT_EQ(json.out, want) << json.err;
    Output tsv = run("$V --signature sig.xml --format tsv a.bin");
    EXPECT_EQ(tsv.out, "1999\tBad\\nName\\t\"x\",y\\\\\\rz 1\\n0\ta.bin\n");
}
