// Handles over the two ends of a larger block: offsets, seeks from the end and the size are
// the whole block's; the missing middle fails a read; identification through them answers as
// for the whole block wherever the table reads only near the ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vykfi.h"
#include "vykio.h"

namespace {

struct Closer {
    IOHandle h = nullptr;
    ~Closer()
    {
        if (h) h->procs->close(h);
    }
};

TEST(SparseHandle, ReadsBothEndsAndFailsInTheGap)
{
    std::vector<unsigned char> whole(300000);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = (unsigned char)(i * 7 + i / 251);
    const size_t head = 1000, tail = 500;
    IOSpecMemorySparse spec = {whole.data(), head, whole.data() + whole.size() - tail, tail, whole.size(), "x.bin"};
    Closer c;
    ASSERT_EQ(IOOpen(&c.h, IOTYPE_MEMORY_SPARSE, &spec, IOOPEN_READ), IOERR_OK);
    uint64_t size = 0;
    ASSERT_EQ(c.h->procs->getinfo(c.h, IOGETINFO_SIZE, &size), IOERR_OK);
    EXPECT_EQ(size, whole.size());

    unsigned char buf[2000];
    uint32_t n = 0;
    // Inside the head, up to its end and a read that runs into the gap.
    ASSERT_EQ(c.h->procs->seek(c.h, 0, 10), IOERR_OK);
    EXPECT_EQ(c.h->procs->read(c.h, buf, 100, &n), IOERR_OK);
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(0, std::memcmp(buf, whole.data() + 10, 100));
    ASSERT_EQ(c.h->procs->seek(c.h, 0, 900), IOERR_OK);
    EXPECT_EQ(c.h->procs->read(c.h, buf, 200, &n), IOERR_READ);
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(0, std::memcmp(buf, whole.data() + 900, 100));
    // Wholly inside the gap.
    ASSERT_EQ(c.h->procs->seek(c.h, 0, 150000), IOERR_OK);
    EXPECT_EQ(c.h->procs->read(c.h, buf, 10, &n), IOERR_READ);
    EXPECT_EQ(n, 0u);
    // From the end: the tail, then end of data.
    ASSERT_EQ(c.h->procs->seek(c.h, 2, -7), IOERR_OK);
    EXPECT_EQ(c.h->procs->read(c.h, buf, 100, &n), IOERR_OK);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(0, std::memcmp(buf, whole.data() + whole.size() - 7, 7));
    EXPECT_EQ(c.h->procs->read(c.h, buf, 100, &n), IOERR_OK);
    EXPECT_EQ(n, 0u);
}

TEST(SparseHandle, RefusesPartsThatDoNotFit)
{
    unsigned char b[8] = {};
    const IOSpecMemorySparse bad[] = {
        {b, 8, b, 8, 15, nullptr},           // the parts overlap
        {b, 9, nullptr, 0, 8, nullptr},      // a head past the end
        {nullptr, 4, b, 4, 100, nullptr},    // a head without bytes
        {b, 4, nullptr, 4, 100, nullptr},    // a tail without bytes
    };
    for (const IOSpecMemorySparse &s : bad) {
        IOHandle h = nullptr;
        EXPECT_EQ(IOOpen(&h, IOTYPE_MEMORY_SPARSE, &s, IOOPEN_READ), IOERR_BADSPEC) << s.headSize << "+" << s.tailSize;
        EXPECT_EQ(h, nullptr);
    }
}

// A GIF header at the start of a block larger than both parts together: the answer
// and the size are those of the whole block, and no read failed for it.
TEST(SparseHandle, IdentifiesAsTheWholeBlock)
{
    std::vector<unsigned char> whole(200000, 'x');
    std::memcpy(whole.data(), "GIF89a", 6);
    IOSpecMemorySparse spec = {whole.data(), 65536, whole.data() + whole.size() - 65536, 65536, whole.size(), "a.gif"};
    IOSpecMemory full = {whole.data(), whole.size(), "a.gif"};
    FIResult a{}, b{};
    a.size = b.size = sizeof a;
    ASSERT_EQ(FIIdentify(IOTYPE_MEMORY_SPARSE, &spec, IOOPEN_READ, &a), IOERR_OK);
    ASSERT_EQ(FIIdentify(IOTYPE_MEMORY, &full, IOOPEN_READ, &b), IOERR_OK);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.row, b.row);
    EXPECT_EQ(a.fileSize, whole.size());
    EXPECT_EQ(a.flags & FI_RESULT_READERROR, 0u);
}

}  // namespace
