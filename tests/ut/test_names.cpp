// Every file ID the library can return has a readable name and a decided MIME type; names
// are cut safely; PRONOM identifiers are well formed and where they belong.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "table_rows.h"
#include "vykut.h"

using namespace vytest;

TEST(Names, EveryPossibleResultHasAName)
{
    // Fixed results and recogniser numbers; the other answers of each recogniser are checked
    // with the recogniser contract, which lists them.
    const std::vector<Row> rows = ParseRows();
    ASSERT_FALSE(rows.empty());
    std::set<FileId> ids = {FI_UNKNOWN};
    for (const Row &r : rows) ids.insert(r.result);
    for (FileId id : ids) {
        char name[256];
        ASSERT_EQ(UTGetString(id + UT_FILEID_STRING_BASE, name, sizeof name, 0), 0) << id;
        EXPECT_GT(std::strlen(name), 3u) << id;
        EXPECT_EQ(std::strstr(name, "File ID"), nullptr) << id;
        const char *mime = UTGetMimeType(id);
        if (mime) {
            EXPECT_NE(std::strchr(mime, '/'), nullptr) << id;
        }
    }
}

// A MIME type is type "/" subtype in the registry's characters, never empty: a format
// without one answers null.  A PUID is PRONOM's "fmt/" or "x-fmt/" and a number.  Both
// belong only to named file IDs.
TEST(Names, MimeTypesAndPuidsAreWellFormed)
{
    const std::regex mime("[a-z]+/[A-Za-z0-9][A-Za-z0-9.+_-]*");
    const std::regex puid("(x-)?fmt/[1-9][0-9]*");
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const bool hasName = UTGetString(id + UT_FILEID_STRING_BASE, nullptr, 0, 0) == 0;
        const char *m = UTGetMimeType(id);
        const char *p = UTGetPuid(id);
        if (m) {
            EXPECT_TRUE(hasName) << id;
            EXPECT_TRUE(std::regex_match(m, mime)) << id << ": \"" << m << '"';
        }
        if (p) {
            EXPECT_TRUE(hasName) << id;
            EXPECT_TRUE(std::regex_match(p, puid)) << id << ": \"" << p << '"';
        }
    }
}

// A few identifications as a preservation tool reports them: the same format and version,
// PRONOM's generic record where the version is not pinned, and none where PRONOM splits what
// one file ID covers or has no record.
TEST(Names, PuidsOfKnownFormats)
{
    const struct {
        uint32_t id;
        const char *puid;
    } cases[] = {
        {1126, "fmt/40"},     // Word 97-2003
        {1082, "fmt/39"},     // Word 6.0/95
        {1802, "x-fmt/263"},  // ZIP
        {1101, "fmt/96"},     // HTML, generic record
        {5000, "x-fmt/119"},  // plain and placeable metafiles share one record
        {1508, "x-fmt/119"},
        {1503, nullptr},      // GIF: 87a and 89a are two records
        {1999, nullptr},      // no format
        {4999, nullptr},      // no file ID
    };
    for (const auto &c : cases) {
        const char *p = UTGetPuid(c.id);
        if (c.puid) {
            ASSERT_NE(p, nullptr) << c.id;
            EXPECT_STREQ(p, c.puid) << c.id;
        } else {
            EXPECT_EQ(p, nullptr) << c.id << ": " << p;
        }
    }
}

TEST(Names, UnknownNumbersAndSmallBuffers)
{
    char buf[8] = "xxxxxxx";
    EXPECT_NE(UTGetString(1234, buf, sizeof buf, 0), 0);  // not a file-ID string number
    EXPECT_STREQ(buf, "");
    EXPECT_NE(UTGetString(UT_FILEID_STRING_BASE + 4999, buf, sizeof buf, 0), 0);
    EXPECT_EQ(UTGetString(UT_FILEID_STRING_BASE + 1503, buf, sizeof buf, 0), 0);
    EXPECT_EQ(std::strlen(buf), sizeof buf - 1);  // cut and terminated
    EXPECT_EQ(UTGetString(UT_FILEID_STRING_BASE + 1503, nullptr, 0, 0), 0);
    EXPECT_EQ(UTGetMimeType(4999), nullptr);
    EXPECT_STREQ(UTGetMimeType(1503), "image/gif");
    EXPECT_EQ(UTGetMimeType(1018), nullptr);  // WordMARC: no type registered or in use
}
