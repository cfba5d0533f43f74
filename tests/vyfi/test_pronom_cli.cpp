// PRONOM in the tool's records: the lead PUID and the basis of each match, on files of the
// kinds an archive holds (gzip's output, this build's ELF, a DOCX-shaped ZIP written by
// Python's zipfile, a Word 97 storage without a class id, a WordStar file).
#include "cli_run.h"

using vytest::Output;

namespace {

class PronomCli : public vytest::CliTest {};

}  // namespace

TEST_F(PronomCli, JsonGivesEachItsPuidWithBasis)
{
    Output o = run(
        "printf 'words' | gzip -c > x.gz && "
        "$PY -c \"import zipfile; z = zipfile.ZipFile('r.docx', 'w'); "
        "z.writestr('[Content_Types].xml', '<Types><Override ContentType=\\\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\\\"/></Types>'); "
        "z.writestr('word/document.xml', '<w:document/>'); z.close()\" && "
        "$V -b --format json x.gz $V r.docx $S/no-class-id.doc $S/notes.ws5 | "
        "$PY -c \"import json, sys\n"
        "for line in sys.stdin:\n"
        "    r = json.loads(line); p = r['pronom'][0]\n"
        "    print(r['puid'], p['puid'], p['basis']['kind'], p['basis']['text'])\"");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "x-fmt/266 x-fmt/266 signature signature 201 at 0 (3 bytes)\n"
              "fmt/690 fmt/690 signature signature 1017 at 0 (7 bytes)\n"
              // The table claims the ZIP archive and has its PUID; PRONOM's container says DOCX.
              "x-fmt/263 fmt/412 container container 1030: [Content_Types].xml\n"
              "fmt/40 fmt/609 container container 1090: WordDocument\n"
              "x-fmt/205 x-fmt/205 signature signature 610 at 0 (128 bytes)\n");
}

// JSON's pronom_warnings: those of the answer as a whole, which no one match carries.
TEST_F(PronomCli, JsonWarningsOfTheWholeAnswer)
{
    file("notes.txt", "plain words\n");
    Output o = run("$V -b --format json notes.txt $S/picture.png | "
                   "$PY -c \"import json, sys\n"
                   "for line in sys.stdin:\n"
                   "    r = json.loads(line); print(len(r['pronom']), r['pronom_warnings'])\"");
    ASSERT_EQ(o.status, 0) << o.err;
    // Three formats claim the extension .txt.
    EXPECT_EQ(o.out, "3 ['extension only', 'several formats match']\n1 []\n");
}

// The text record: PRONOM's name where no row claims the file, the table's name where one does;
// --no-pronom gives the records of before; a signature file that cannot be used is a usage error.
TEST_F(PronomCli, TextNamesAndOptions)
{
    Output o = run("printf 'words' | gzip -c > x.gz && $V x.gz $S/picture.png && $V --no-pronom x.gz && "
                   "$V --format csv $S/picture.png | tail -n 1");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, o.out.find("\n", o.out.find("x.gz: data")) + 1),
              "x.gz: GZIP Format\n" + std::string(VYFI_SAMPLES) + "/picture.png: PNG image\nx.gz: data\n");
    EXPECT_NE(o.out.find(",,,,fmt/11,\"fmt/11: signature 58 at 0 (16 bytes), 58 (12 bytes)\",\r\n"), std::string::npos) << o.out;

    file("bad.xml", "<FFSignatureFile>\n<InternalSignatureCollection>\n</FFSignatureFile>\n");
    Output bad = run("$V --signature bad.xml $S/picture.png");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad.xml: line 3"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
    // Under a long name, the line and the reason still follow it.
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
    Output longName =
        run("mkdir -p " + deep + " && cp bad.xml " + deep + "/ && $V --signature " + deep + "/bad.xml $S/picture.png");
    EXPECT_EQ(longName.status, 2);
    EXPECT_NE(longName.err.find(deep + "/bad.xml: line 3: end tag"), std::string::npos) << longName.err;
}
