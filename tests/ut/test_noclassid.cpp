// Storages with an all-zero class identifier, identified by the streams under their root.
#include <gtest/gtest.h>

#include "ole2_fixture.h"
#include "vykfi.h"
#include "vykio.h"
#include "vsio.h"

using vytest::makeOle2;
using vytest::OleStream;

namespace {

const unsigned char kZero[16] = {};

FileId identifyOle(const std::vector<unsigned char> &ole)
{
    IOSpecMemory spec = {ole.data(), ole.size(), "storage.bin"};
    FileId id = 0;
    EXPECT_EQ(FIIdFile(IOTYPE_MEMORY, &spec, 0, &id), 0);
    return id;
}

}  // namespace

TEST(NoClassId, StreamNamesDecideInTableOrder)
{
    const std::vector<unsigned char> word97 = {0xEC, 0xA5, 0xC1, 0x00, 0x55};
    const std::vector<unsigned char> word97swapped = {0xA5, 0xEC, 0x00, 0xC1};
    const std::vector<unsigned char> word6 = {0xDC, 0xA5, 0x65, 0x00, 0x55};
    struct Case {
        const char *what;
        std::vector<OleStream> streams;
        FileId want;
    } cases[] = {
        {"PP40 before PowerPoint Document", {{"PowerPoint Document", {1}}, {"PP40", {1}}}, 1538},
        {"PowerPoint", {{"PowerPoint Document", {1}}}, 1543},
        {"Word 97 magic", {{"WordDocument", word97}}, 1126},
        {"Word 97 magic, other word order", {{"WordDocument", word97swapped}}, 1126},
        {"Word 6 magic", {{"WordDocument", word6}}, 1082},
        {"Word before Book", {{"Book", {1}}, {"WordDocument", word6}}, 1082},
        {"Novell", {{"NOVELL_MAIN", {1}}}, 1433},
        {"PerfectOffice", {{"PerfectOffice_MAIN", {1}}}, 1555},
        {"Book", {{"Book", {9, 8, 7}}}, 1424},
        // A WordDocument stream of three bytes settles nothing, and the later rows are not
        // tried: the walk goes on past the class id rows and no pattern claims the storage.
        {"short WordDocument", {{"WordDocument", {0xEC, 0xA5, 0xC1}}, {"Book", {1}}}, FI_UNKNOWN},
        {"no known stream", {{"Contents", {1, 2}}}, FI_UNKNOWN},
        {"names match exactly", {{"book", {1}}, {"wordDocument", word97}}, FI_UNKNOWN},
    };
    for (const Case &c : cases) EXPECT_EQ(identifyOle(makeOle2(kZero, c.streams)), c.want) << c.what;
}

TEST(NoClassId, NotAStorageOpensNothing)
{
    const unsigned char data[] = "plain text, not a compound file";
    IOSpecMemory spec = {data, sizeof data, nullptr};
    IOHandle h = nullptr;
    ASSERT_EQ(IOOpen(&h, IOTYPE_MEMORY, &spec, IOOPEN_READ), IOERR_OK);
    VwCharStream *s = VwBlockToChar(h);
    EXPECT_EQ(FINoClassID(s), 0);
    VwCharToBlock(s);
    h->procs->close(h);
}
