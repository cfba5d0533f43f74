// Handles over a caller's read function (IOTYPE_READER): the same bytes, positions and answers
// as a memory handle over the same data, few and bounded calls to the caller, nothing asked
// past the end, and a failing or unsized source.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vykfi.h"
#include "vykio.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string SourceDir() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string(); }

struct Source {
    const Bytes *data;
    int calls = 0;
    uint64_t bytes = 0;
    bool pastEnd = false;  // asked for a byte at or past the size
    int failFrom = -1;     // this call and every later one fails
    uint32_t extra = 0;    // claims this many bytes more than it stored (a careless caller)

    static int32_t read(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got)
    {
        auto *s = static_cast<Source *>(ctx);
        if (s->failFrom >= 0 && s->calls >= s->failFrom) return -1;
        ++s->calls;
        if (size == 0 || at + size > s->data->size()) s->pastEnd = true;
        uint32_t n = at < s->data->size() ? uint32_t(std::min<uint64_t>(size, s->data->size() - at)) : 0;
        if (n) std::memcpy(dst, s->data->data() + at, n);
        s->bytes += n;
        *got = n + s->extra;
        return 0;
    }
};

struct Handle {
    IOHandle h = nullptr;
    ~Handle()
    {
        if (h) h->procs->close(h);
    }
};

IOSpecReader ReaderOf(Source &s, const char *name, bool sized = true)
{
    return IOSpecReader{Source::read, &s, sized ? uint64_t(s.data->size()) : UINT64_MAX, name};
}

Bytes Pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto &c : b) c = static_cast<unsigned char>(rng());
    return b;
}

FIResult identify(uint32_t type, const void *spec)
{
    FIResult r{};
    r.size = sizeof r;
    EXPECT_EQ(FIIdentify(type, spec, IOOPEN_READ, &r), IOERR_OK);
    return r;
}

void ExpectSameResult(const FIResult &a, const FIResult &b, const std::string &what)
{
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.row, b.row) << what;
    EXPECT_EQ(a.basis, b.basis) << what;
    EXPECT_EQ(a.contentClass, b.contentClass) << what;
    EXPECT_EQ(a.flags, b.flags) << what;
    EXPECT_STREQ(a.recogniserName, b.recogniserName) << what;
    EXPECT_STREQ(a.rowText, b.rowText) << what;
    EXPECT_EQ(a.fileSize, b.fileSize) << what;
}

TEST(ReaderHandle, SameBytesAndPositionsAsMemory)
{
    // Sizes either side of the head's steps, the head's end and the block's size beyond it.
    for (size_t n : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(9000), size_t(65535), size_t(65536),
                     size_t(65537), size_t(81920), size_t(81921), size_t(300000)}) {
        const Bytes data = Pattern(n, unsigned(n));
        Source src{&data};
        IOSpecReader rspec = ReaderOf(src, "x.bin");
        IOSpecMemory mspec = {data.data(), data.size(), "x.bin"};
        Handle r, m;
        ASSERT_EQ(IOOpen(&r.h, IOTYPE_READER, &rspec, IOOPEN_READ), IOERR_OK);
        ASSERT_EQ(IOOpen(&m.h, IOTYPE_MEMORY, &mspec, IOOPEN_READ), IOERR_OK);
        std::mt19937 rng(unsigned(n) + 1);
        for (int step = 0; step < 400; ++step) {
            const std::string where = "size " + std::to_string(n) + " step " + std::to_string(step);
            const uint16_t origin = uint16_t(rng() % 3);
            const int32_t off = int32_t(rng() % (n + 40000)) - (origin == 0 ? 0 : 20000);
            ASSERT_EQ(r.h->procs->seek(r.h, origin, off), m.h->procs->seek(m.h, origin, off)) << where;
            uint32_t rp = 1, mp = 2;
            ASSERT_EQ(r.h->procs->tell(r.h, &rp), m.h->procs->tell(m.h, &mp)) << where;
            ASSERT_EQ(rp, mp) << where;
            const uint32_t size = rng() % 4 == 0 ? uint32_t(rng() % 40000) : uint32_t(rng() % 2100);
            Bytes a(size + 1, 0xAA), b(size + 1, 0xAA);
            uint32_t ga = 7, gb = 8;
            ASSERT_EQ(r.h->procs->read(r.h, a.data(), size, &ga), m.h->procs->read(m.h, b.data(), size, &gb)) << where;
            ASSERT_EQ(ga, gb) << where;
            ASSERT_EQ(a, b) << where;
        }
        uint64_t bytes = 0;
        ASSERT_EQ(r.h->procs->getinfo(r.h, IOGETINFO_SIZE, &bytes), IOERR_OK);
        EXPECT_EQ(bytes, n);
        char name[IO_NAME_MAX];
        ASSERT_EQ(r.h->procs->getinfo(r.h, IOGETINFO_FILENAME, name), IOERR_OK);
        EXPECT_STREQ(name, "x.bin");
        EXPECT_FALSE(src.pastEnd) << "size " << n;
    }
}

TEST(ReaderHandle, SamplesIdentifyAsFromMemoryInFewCalls)
{
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(SourceDir() + "/samples")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = entry.path().filename().string();
        Source src{&data};
        IOSpecReader rspec = ReaderOf(src, name.c_str());
        IOSpecMemory mspec = {data.data(), data.size(), name.c_str()};
        ExpectSameResult(identify(IOTYPE_READER, &rspec), identify(IOTYPE_MEMORY, &mspec), name);
        EXPECT_FALSE(src.pastEnd) << name;
        ++files;

        // The same start in a file of 32 MiB: the caller is asked for a bounded part of it.
        Bytes big(32u << 20);
        std::copy(data.begin(), data.end(), big.begin());
        Source bigSrc{&big};
        IOSpecReader bspec = ReaderOf(bigSrc, name.c_str());
        IOSpecMemory bmspec = {big.data(), big.size(), name.c_str()};
        ExpectSameResult(identify(IOTYPE_READER, &bspec), identify(IOTYPE_MEMORY, &bmspec), name + " in 32 MiB");
        EXPECT_LE(bigSrc.bytes, 512u * 1024) << name << ": " << bigSrc.calls << " calls";
        EXPECT_LE(bigSrc.calls, 40) << name;
    }
    EXPECT_GE(files, 40);
}

TEST(ReaderHandle, FailingCarelessOrUnsizedSources)
{
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
    const Bytes big = [] {
        Bytes b = Pattern(200000, 3);
        b[0] = 'G', b[1] = 'I', b[2] = 'F', b[3] = '8', b[4] = '9', b[5] = 'a';
        return b;
    }();

    // Every read fails: no row can match, and the record says a read failed.
    Source failing{&gif};
    failing.failFrom = 0;
    IOSpecReader f = ReaderOf(failing, "a.gif");
    FIResult r = identify(IOTYPE_READER, &f);
    EXPECT_EQ(r.id, FI_UNKNOWN);
    EXPECT_TRUE(r.flags & FI_RESULT_READERROR);

    // Reads fail beyond the first: the head is read, what lies past it is not.
    Source later{&big};
    later.failFrom = 1;
    IOSpecReader l = ReaderOf(later, "a.gif");
    Handle lh;
    ASSERT_EQ(IOOpen(&lh.h, IOTYPE_READER, &l, IOOPEN_READ), IOERR_OK);
    unsigned char buf[16];
    uint32_t got = 0;
    ASSERT_EQ(lh.h->procs->read(lh.h, buf, 6, &got), IOERR_OK);
    EXPECT_EQ(got, 6u);
    ASSERT_EQ(lh.h->procs->seek(lh.h, 0, 150000), IOERR_OK);
    EXPECT_EQ(lh.h->procs->read(lh.h, buf, sizeof buf, &got), IOERR_READ);

    // A caller that claims more than it was asked for is held to what was asked.
    Source careless{&gif};
    careless.extra = 100000;
    IOSpecReader c = ReaderOf(careless, "a.gif");
    EXPECT_EQ(identify(IOTYPE_READER, &c).id, 1503);

    // Size not known: no seek from the end, no size to report, the start still identifies.
    Source unsized{&big};
    IOSpecReader u = ReaderOf(unsized, "a.gif", false);
    Handle uh;
    ASSERT_EQ(IOOpen(&uh.h, IOTYPE_READER, &u, IOOPEN_READ), IOERR_OK);
    EXPECT_EQ(uh.h->procs->seek(uh.h, 2, -7), IOERR_SEEK);
    uint64_t bytes = 0;
    EXPECT_EQ(uh.h->procs->getinfo(uh.h, IOGETINFO_SIZE, &bytes), IOERR_BADSELECTOR);
    r = identify(IOTYPE_READER, &u);
    EXPECT_EQ(r.id, 1503);
    EXPECT_EQ(r.fileSize, UINT64_MAX);

    // A specification without a read function is refused.
    IOSpecReader none{};
    Handle nh;
    EXPECT_EQ(IOOpen(&nh.h, IOTYPE_READER, &none, IOOPEN_READ), IOERR_BADSPEC);
    EXPECT_EQ(IOOpen(&nh.h, IOTYPE_READER, nullptr, IOOPEN_READ), IOERR_BADSPEC);
}

}  // namespace
