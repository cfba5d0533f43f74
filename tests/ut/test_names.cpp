// Every file ID the library can return has a readable name, and names are cut safely.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "table_rows.h"
#include "vykut.h"

using namespace vytest;

TEST(Names, EveryPossibleResultHasAName)
{
    // Fixed results and recogniser numbers; the other answers of each recogniser are checked
    // with the recogniser contract, which lists them.
    const std::vector<Row> rows = parseRows();
    ASSERT_EQ(rows.size(), 305u);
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
}
