// Identifying a handle or a file: the extension taken from the name, the handle left open at
// offset 0, open failures, names, and the enumeration of known file IDs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fi_int.h"
#include "memfile.h"
#include "vykut.h"

using namespace vytest;

namespace {

// Runs a handle with the given name through the EXT rows: a one-row-per-extension probe is
// not available from outside, so watch what the extension-only rows make of it.
FileId byName(const std::string &name) { return identify(bytes("plain words, no signature"), name); }

}  // namespace

// The extension is taken from the name's last component alone: the characters after its last
// '.', up to a ';' version suffix (ISO 9660), and only when there are at most three of them.
// Longer extensions that merely begin with one a row compares (.command, .tgaxyz) and dots in
// directory names match nothing.
TEST(Identify, ExtensionOfTheLastComponent)
{
    struct Case {
        const char *name;
        const char ext[4];  // as the rows see it, 0 for missing characters
        FileId id;          // what the extension-only rows make of a file nothing else claims
    } cases[] = {
        {"picture.tga", "TGA", 1512},
        {"PICTURE.TGA", "TGA", 1512},
        {"dir/picture.TgA", "TGA", 1512},
        {"PICTURE.TGA;1", "TGA", 1512},          // ISO 9660 version suffix
        {"prog.com;12", "COM", 1801},
        {"PROG.COM", "COM", 1801},
        {".tga", "TGA", 1512},                   // a leading dot starts an extension
        {"x.tg", "TG", FI_UNKNOWN},
        {"x.tg;1", "TG", FI_UNKNOWN},
        {"report.doc", "DOC", FI_UNKNOWN},
        {"archive.tar.gz", "GZ", FI_UNKNOWN},
        {"a.command", "", FI_UNKNOWN},           // longer than three characters: no extension
        {"b.commander", "", FI_UNKNOWN},
        {"c.commit", "", FI_UNKNOWN},
        {"d.tgaxyz", "", FI_UNKNOWN},
        {"picture.tgax", "", FI_UNKNOWN},
        {"page.html", "", FI_UNKNOWN},
        {".profile", "", FI_UNKNOWN},
        {"www.example.com/index", "", FI_UNKNOWN},  // a dot in a directory does not count
        {"dir.tga/picture", "", FI_UNKNOWN},
        {"dir.tga/picture.x", "X", FI_UNKNOWN},
        {"dir.d/", "", FI_UNKNOWN},
        {"picture.tga.", "", FI_UNKNOWN},        // ends in '.': no extension
        {"picture.;1", "", FI_UNKNOWN},
        {"FILE;1", "", FI_UNKNOWN},
        {"picturetga", "", FI_UNKNOWN},
        {"", "", FI_UNKNOWN},
    };
    for (const Case &c : cases) {
        unsigned char ext[3] = {0x55, 0x55, 0x55};
        FITakeExtension(c.name, ext);
        const unsigned char want[3] = {(unsigned char)c.ext[0], (unsigned char)c.ext[1], (unsigned char)c.ext[2]};
        EXPECT_EQ(Bytes(ext, ext + 3), Bytes(want, want + 3)) << c.name;
        EXPECT_EQ(byName(c.name), c.id) << c.name;
    }
}

TEST(Identify, HandleStaysOpenAtOffsetZero)
{
    for (const Bytes &data : {bytes("GIF89a"), bytes("nothing known here"), Bytes{}}) {
        MemFile f(data, "a.bin");
        FileId id = 0;
        EXPECT_EQ(FIIdHandle(f.handle(), &id), 0);
        EXPECT_NE(id, 0);
        EXPECT_EQ(f.pos, 0u);
        EXPECT_EQ(f.closes, 0);
    }
}

TEST(Identify, StorageWithoutReadableClassIdIsAPlainFile)
{
    // Word 97's class identifier, but the storage flag is off: no class id row may match.
    MemFile f(bytes("plain"), "x");
    const unsigned char word97[16] = {0x06, 0x09, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    std::memcpy(f.classId, word97, 16);
    FileId id = 0;
    FIIdHandle(f.handle(), &id);
    EXPECT_EQ(id, FI_UNKNOWN);
    f.storage = true;
    f.resetCounts();
    FIIdHandle(f.handle(), &id);
    EXPECT_EQ(id, 1126);
    EXPECT_EQ(f.reads, 0);  // settled by the class identifier alone
}

TEST(Identify, FileSpecifications)
{
    FileId id = 77;
    EXPECT_EQ(FIIdFile(IOTYPE_PATH, "/nonexistent/file", 0, &id), FI_OPENFAILED);
    EXPECT_EQ(id, 0);
    char name[64] = "untouched";
    EXPECT_EQ(FIIdFileEx(IOTYPE_PATH, "/nonexistent/file", 0, &id, name, sizeof name), FI_OPENFAILED);
    EXPECT_STREQ(name, "untouched");

    const unsigned char png[] = {0x89, 'P', 'N', 'G', 13, 10, 0x1A, 10, 0, 0};
    IOSpecMemory mem = {png, sizeof png, "x.png"};
    EXPECT_EQ(FIIdFile(IOTYPE_MEMORY, &mem, 0, &id), 0);
    EXPECT_EQ(id, 1574);
    EXPECT_EQ(FIIdFileEx(IOTYPE_MEMORY, &mem, 0, &id, nullptr, 0), 0);
    EXPECT_EQ(id, 1574);

    const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    IOSpecMemory unknown = {junk, sizeof junk, nullptr};
    EXPECT_EQ(FIIdFileEx(IOTYPE_MEMORY, &unknown, 0, &id, name, sizeof name), 0);
    EXPECT_EQ(id, FI_UNKNOWN);
    char want[64];
    UTGetString(FI_UNKNOWN + FI_NAME_BASE, want, sizeof want, 0);
    EXPECT_STREQ(name, want);
    EXPECT_GT(std::strlen(name), 0u);
}

TEST(Enumeration, WalksEveryNamedIdOnceAndEndsAt9999)
{
    uint16_t cursor = 0;
    FileId id = 0, last = 0;
    char name[128];
    int found = 0;
    bool sawUnknown = false;
    for (uint16_t more = FIGetFirstId(&cursor, &id, name, sizeof name); more;
         more = FIGetNextId(&cursor, &id, name, sizeof name)) {
        EXPECT_GT(id, last);
        EXPECT_GE(id, FI_FIRSTID);
        EXPECT_GT(std::strlen(name), 0u) << id;
        char check[128];
        EXPECT_EQ(UTGetString(id + FI_NAME_BASE, check, sizeof check, 0), 0);
        EXPECT_STREQ(name, check);
        sawUnknown |= id == FI_UNKNOWN;
        last = id;
        ++found;
    }
    EXPECT_EQ(id, 9999);
    EXPECT_TRUE(sawUnknown);
    EXPECT_GT(found, 0);
    // Asking again past the end stays at the end instead of counting on from 10000.
    EXPECT_EQ(FIGetNextId(&cursor, &id, name, sizeof name), 0);
    EXPECT_EQ(id, 9999);
}

TEST(Enumeration, IdStringRange)
{
    char buf[128] = "x";
    EXPECT_EQ(FIGetIDString(999, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "x");
    EXPECT_EQ(FIGetIDString(5015, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(FIGetIDString(1999, nullptr, 10), 0);
    uint16_t n = FIGetIDString(1999, buf, sizeof buf);
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_GT(n, 0);
    // A small buffer gets a cut, terminated name.
    char small[5];
    EXPECT_EQ(FIGetIDString(1999, small, sizeof small), 4);
}
