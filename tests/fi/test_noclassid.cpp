// Storages with an all-zero class identifier, identified by the streams under their root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memfile.h"
#include "ole2_fixture.h"
#include "vykfi.h"
#include "vykio.h"
#include "vsio.h"

using vytest::MakeOle2;
using vytest::OleStream;

namespace {

const unsigned char kZero[16] = {};

FileId IdentifyOle(const std::vector<unsigned char> &ole)
{
    IOSpecMemory spec = {ole.data(), ole.size(), "storage.bin"};
    FileId id = 0;
    EXPECT_EQ(FIIdFile(IOTYPE_MEMORY, &spec, 0, &id), 0);
    return id;
}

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
    for (const Case &c : cases) EXPECT_EQ(IdentifyOle(MakeOle2(kZero, c.streams)), c.want) << c.what;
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

// A storage handle that records what the library asks of it: every open names its stream,
// and only the stream called `present` exists (its data: four bytes of no known magic).
struct Recorder {
    IOHandleRec rec;
    bool storage = false;
    const char *present = "";
    std::vector<std::string> opened;
    int fileOps = 0;
    vytest::MemFile subData{vytest::bytes({1, 2, 3, 4})};
};
Recorder *recorder;

IOERR RecFileOp(IOHandle) { recorder->fileOps++; return IOERR_READ; }
IOERR RecRead(IOHandle h, void *, uint32_t, uint32_t *n) { *n = 0; return RecFileOp(h); }
IOERR RecWrite(IOHandle h, const void *, uint32_t, uint32_t *) { return RecFileOp(h); }
IOERR RecSeek(IOHandle h, uint16_t, int32_t) { return RecFileOp(h); }
IOERR RecTell(IOHandle h, uint32_t *) { return RecFileOp(h); }
IOERR RecInfo(IOHandle, uint32_t sel, void *) { return sel == IOGETINFO_ISSTORAGE && recorder->storage ? 0 : IOERR_BADSELECTOR; }
IOERR RecOpen(IOHandle *out, uint32_t type, const void *spec, uint32_t flags)
{
    const auto *sub = static_cast<const IOSpecSubStream *>(spec);
    EXPECT_EQ(type, 11u);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(sub->parent, &recorder->rec);
    recorder->opened.push_back(sub->name);
    *out = nullptr;
    if (std::string(sub->name) != recorder->present) return IOERR_NOSTREAM;
    *out = recorder->subData.handle();
    return 0;
}
const IOHandleProcs kRecProcs = {RecFileOp, RecRead, RecWrite, RecSeek, RecTell, RecInfo, RecOpen};

}  // namespace

// The storage question comes first: a plain file has no streams to open.  In a storage the
// names are tried in turn up to the first that opens, which is closed again; the file's own
// bytes are never touched.
TEST(NoClassId, OpensOnlyInsideAStorage)
{
    const std::vector<std::string> all = {"PP40", "PowerPoint Document", "WordDocument", "NOVELL_MAIN",
                                          "PerfectOffice_MAIN", "Book"};
    struct {
        bool storage;
        const char *present;
        FileId want;
        std::vector<std::string> tried;
        int closes;
    } cases[] = {
        {false, "PP40", 0, {}, 0},
        {true, "", 0, all, 0},
        {true, "WordDocument", 1082, {all[0], all[1], all[2]}, 1},
        {true, "Book", 1424, all, 1},
    };
    for (const auto &c : cases) {
        Recorder r;
        recorder = &r;
        r.rec.procs = &kRecProcs;
        r.storage = c.storage;
        r.present = c.present;
        VwCharStream *s = VwBlockToChar(&r.rec);
        EXPECT_EQ(FINoClassID(s), c.want) << c.present;
        VwCharToBlock(s);
        EXPECT_EQ(r.opened, c.tried) << c.present;
        EXPECT_EQ(r.fileOps, 0) << c.present;
        EXPECT_EQ(r.subData.closes, c.closes) << c.present;
    }
    recorder = nullptr;
}
