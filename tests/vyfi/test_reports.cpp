// What reports carry beyond the answer: digests, DROID's columns, the report header, errors in
// the system's words, exact names in JSON, and libmagic as a second opinion.
#include <string>

#include "cli_run.h"

using vytest::kGif;
using vytest::Output;

namespace {

class Reports : public vytest::CliTest {};

}  // namespace

TEST_F(Reports, DigestsAreThoseOfTheSystemsTools)
{
    if (run("$V --hash sha256 $S/picture.gif").status == 2) GTEST_SKIP() << "built without libcrypto";
    // Past the window and past one block of the digest's reads, and an empty file.
    Output o = run("head -c 700000 /dev/urandom > big.bin && : > empty && "
                   "for a in md5 sha1 sha256; do $V --format csv --hash $a $S/picture.gif big.bin empty | "
                   "tail -n +2 | cut -d, -f1,15; done");
    Output want = run("for a in md5 sha1 sha256; do ${a}sum $S/picture.gif big.bin empty | "
                      "awk '{ print $2 \",\" $1 }'; done");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, want.out);
    // In every format; a FIFO or a directory has none.
    Output j = run("mkfifo fifo && $V --format json --hash sha256 big.bin fifo . | $PY -c "
                   "'import json,sys; [print(json.loads(l)[\"hash\"]) for l in sys.stdin]'");
    EXPECT_EQ(j.out, "{'sha256': '" + run("sha256sum big.bin | cut -d' ' -f1 | tr -d '\\n'").out + "'}\nNone\nNone\n");
    Output t = run("$V --hash sha256 empty");
    EXPECT_EQ(t.out, "empty: empty (sha256 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855)\n");
    EXPECT_EQ(run("$V --hash sha512 empty").status, 2);
}

TEST_F(Reports, DroidColumns)
{
    file("a.gif", kGif);
    file("pic.tga", kGif);
    file("notes.tga", "plain words\n");
    Output o = run("$V --format droid -k a.gif pic.tga notes.tga missing $S/page.ps");
    EXPECT_EQ(o.status, 1);
    const std::string head =
        "\"ID\",\"PARENT_ID\",\"URI\",\"FILE_PATH\",\"NAME\",\"METHOD\",\"STATUS\",\"SIZE\",\"TYPE\",\"EXT\","
        "\"LAST_MODIFIED\",\"EXTENSION_MISMATCH\",\"HASH\",\"FORMAT_COUNT\",\"PUID\",\"MIME_TYPE\",\"FORMAT_NAME\","
        "\"FORMAT_VERSION\"\r\n";
    ASSERT_EQ(o.out.rfind(head, 0), 0u) << o.out;
    // Read back by Python's csv module: the fields that do not depend on where or when.
    Output f = run("$V --format droid -k a.gif pic.tga notes.tga missing $S/page.ps | $PY -c '"
                   "import csv,sys\n"
                   "for r in csv.reader(sys.stdin):\n"
                   "    print(\"|\".join([r[0], r[1], r[4], r[5], r[6], r[7], r[8], r[9], r[11], r[13]] + r[14:]))'");
    EXPECT_EQ(f.out,
              "ID|PARENT_ID|NAME|METHOD|STATUS|SIZE|TYPE|EXT|EXTENSION_MISMATCH|FORMAT_COUNT|PUID|MIME_TYPE|"
              "FORMAT_NAME|FORMAT_VERSION\n"
              "1||a.gif|Signature|Done|7|File|gif|false|1||image/gif|GIF image|\n"
              "2||pic.tga|Signature|Done|7|File|tga|true|2||image/gif|GIF image|||image/x-tga|Truevision TGA image|\n"
              "3||notes.tga|Extension|Done|12|File|tga|false|1||image/x-tga|Truevision TGA image|\n"
              "4||missing||Not found||File|||0||||\n"
              "5||page.ps|Signature|Done|" + std::to_string(vytest::Slurp(vytest::SourcePath("samples/page.ps")).size()) +
                  // The table has no PUID for PostScript; PRONOM's signature gives the first row's.
                  "|File|ps|false|2|x-fmt/408|application/postscript|PostScript document|||"
                  "application/postscript|PostScript document (%!PS-Adobe)|\n");
    Output uri = run("$V --format droid a.gif | tail -n 1 | cut -d, -f3,4");
    EXPECT_EQ(uri.out, "\"file://" + dir + "/a.gif\",\"" + dir + "/a.gif\"\n");
}

TEST_F(Reports, HeaderSaysWhatMadeTheReport)
{
    file("a.gif", kGif);
    Output csv = run("$V --format csv --header -j 2 a.gif");
    EXPECT_EQ(csv.out.rfind("# vyfi ", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find("; signatures ; "), std::string::npos) << csv.out;  // none read yet
    EXPECT_NE(csv.out.find("; options --format=csv --header -j=2; started 20"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("\r\npath,size,id,"), std::string::npos) << csv.out;
    Output json = run("$V --format json --header a.gif | head -n 1 | $PY -c "
                      "'import json,sys; h=json.load(sys.stdin)[\"header\"]; print(sorted(h), h[\"signatures\"])'");
    EXPECT_EQ(json.out, "['hash', 'host', 'libmagic', 'library', 'options', 'signatures', 'started', 'table', "
                        "'tool'] \n");
    // The options carry names, which may hold line ends: the '#' line stays one line.
    Output nl = run("printf GIF89a | $V --format csv --header --stdin-name \"$(printf 'x\\ny\\r.gif')\" - | "
                    "$PY -c 'import csv,sys; print(next(csv.reader(l for l in sys.stdin if l[0] != \"#\"))[0])'");
    EXPECT_EQ(nl.out, "path\n") << nl.err;
    EXPECT_NE(run("printf GIF89a | $V --format csv --header --stdin-name \"$(printf 'x\\ny.gif')\" -").out.find(
                  " --stdin-name=x\\ny.gif; started "),
              std::string::npos);
    // Without --header the report starts with its columns, as before.
    EXPECT_EQ(run("$V --format csv a.gif | head -c 5").out, "path,");
}

TEST_F(Reports, ErrorsInTheSystemsWordsAndNamesGivenBackExactly)
{
    file("latin\xE9.gif", kGif);
    Output o = run("$V --format json missing 'latin\xE9.gif' | $PY -c '"
                   "import base64,json,sys\n"
                   "for l in sys.stdin:\n"
                   "    r = json.loads(l)\n"
                   "    print(r[\"error\"], base64.b64decode(r[\"path_bytes\"]) if \"path_bytes\" in r else None)'");
    EXPECT_EQ(o.out, "{'code': 'ENOENT', 'errno': 2, 'library_code': 2, 'message': 'No such file or directory'} None\n"
                     "None b'latin\\xe9.gif'\n");
    // A directory and a file that cannot be read: as root, the run drops to an unprivileged user.
    std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (!as.empty() && run("command -v setpriv").status != 0) GTEST_SKIP() << "no setpriv to drop root's rights";
    Output denied = run("chmod 755 . && mkdir -p d/x && : > secret && chmod 000 d secret && " + as +
                        "$V --format csv -r d secret >o.csv; echo $?; cut -d, -f1,8,9,16,17 o.csv; chmod 700 d");
    // (PRONOM's columns follow, so the line ends are not in the fields cut out.)
    EXPECT_EQ(denied.out, "1\npath,error_code,error_message,errno,library_code\nd,EACCES,Permission denied,13,3\n"
                          "secret,EACCES,Permission denied,13,3\n");
}

// libmagic answers what no row claims and is a second opinion on what one does.
TEST_F(Reports, MagicDisagreementIsAWarning)
{
    if (run("$V --magic $S/picture.gif").status == 2) GTEST_SKIP() << "built without libmagic";
    file("page.xml", "<?xml version=\"1.0\"?>\n<html><body>not quite</body></html>\n");
    Output o = run("$V --magic --format csv page.xml $S/picture.gif | cut -d, -f4,5,13");
    EXPECT_EQ(o.out, "name,mime,warnings\nHTML document,text/html,weak-heuristic;disagreement\n"
                     "GIF image,image/gif,\n");
    // Its answer for an unclaimed file is the name and MIME type in every format (PRONOM's, which
    // comes before it, is turned off here).
    Output gz = run("printf x | gzip >x.gz && $V --magic --no-pronom --format csv x.gz | $PY -c '"
                    "import csv,sys\n"
                    "r = list(csv.DictReader(sys.stdin))[0]\n"
                    "print(r[\"name\"].split(\",\")[0], r[\"mime\"], r[\"table_name\"], r[\"basis\"].split(\",\")[0])'");
    EXPECT_EQ(gz.out, "gzip compressed data application/gzip Unknown format no row; libmagic: gzip compressed data\n");
}
