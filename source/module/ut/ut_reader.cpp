// Handles over bytes that the caller serves on demand through a read function: a blob in a
// browser read in slices, an object in a store read by ranges.  Each call to the caller may
// cost far more than a system call, so the handle asks for few, bounded ones:
//   - the head: the first 64 KiB, filled as far as reads have needed it, doubling each time
//     (4, 8, 16, 32, 64 KiB), since the table walk, the storage test and nearly every
//     recogniser read there, and the content class of an unclaimed file reads on to 64 KiB;
//   - one block of 16 KiB beyond the head, kept for the reads that follow: the end of the file
//     (its last 5.3 KiB), or the 2 KiB buffers that a file's own offset fields point to.  A
//     block that would run past the end is moved back to end there, so the whole tail is one.
// A read larger than the block goes to the caller as it is.  No byte past the size given at
// open is asked for.
#include <algorithm>
#include <cstring>
#include <new>

#include "ut_handle.h"

namespace ut {
namespace {

constexpr uint32_t kHeadStep = 4096;
constexpr uint32_t kBlockSize = 16 * 1024;

struct ReaderHandle : Handle {
    int32_t (*read)(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got) = nullptr;
    void *ctx = nullptr;
    uint64_t size = UINT64_MAX;  // UINT64_MAX: not known
    Window head;
    unsigned char block[kBlockSize];
    uint64_t blockAt = 0;
    uint32_t blockLen = 0;  // 0: no block held
};

ReaderHandle *Reader(Handle *h) { return static_cast<ReaderHandle *>(h); }

// The caller's read, held to the size given at open and to what it may store.
IOERR AskReader(ReaderHandle *r, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    *got = 0;
    if (r->size != UINT64_MAX) {
        if (at >= r->size) return IOERR_OK;
        size = uint32_t(std::min<uint64_t>(size, r->size - at));
    }
    if (size == 0) return IOERR_OK;
    uint32_t n = 0;
    if (r->read(r->ctx, at, dst, size, &n) != 0) return IOERR_READ;
    *got = std::min(n, size);
    return IOERR_OK;
}

void ExtendHead(ReaderHandle *r, uint64_t end)
{
    Window &w = r->head;
    if (w.complete || end <= w.len) return;
    uint64_t want = std::max<uint64_t>(uint64_t(w.len) * 2, (end + kHeadStep - 1) / kHeadStep * kHeadStep);
    const uint32_t to = uint32_t(std::min<uint64_t>(want, kWindowSize));
    uint32_t got = 0;
    // A failed read leaves the head as it was: the reads that follow ask again and report it.
    if (AskReader(r, w.len, w.data + w.len, to - w.len, &got) != IOERR_OK) return;
    w.len += got;
    if (w.len < to) w.complete = true;  // the data ended inside the head
}

IOERR ReaderBeyondHead(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    ReaderHandle *r = Reader(h);
    *got = 0;
    if (size > kBlockSize) return AskReader(r, at, dst, size, got);
    auto held = [r](uint64_t a, uint32_t n) { return r->blockLen && a >= r->blockAt && a + n <= r->blockAt + r->blockLen; };
    if (!held(at, size)) {
        uint64_t from = at / kHeadStep * kHeadStep;
        if (at + size > from + kBlockSize) from = at;  // the aligned block would not hold it all
        if (r->size != UINT64_MAX) {
            if (at >= r->size) return IOERR_OK;
            if (r->size - from < kBlockSize) from = r->size > kBlockSize ? r->size - kBlockSize : 0;
        }
        from = std::max<uint64_t>(from, kWindowSize);  // the head holds what lies before
        if (from > at) from = at;
        uint32_t n = 0;
        r->blockLen = 0;
        if (IOERR e = AskReader(r, from, r->block, kBlockSize, &n)) return e;
        r->blockAt = from;
        r->blockLen = n;
        // A short block is the end of the data: serve what lies in it.
        if (!held(at, size)) {
            if (at >= from + n) return IOERR_OK;
            size = uint32_t(from + n - at);
        }
    }
    std::memcpy(dst, r->block + (at - r->blockAt), size);
    *got = size;
    return IOERR_OK;
}

IOERR ReaderReadAt(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    ReaderHandle *r = Reader(h);
    if (at < kWindowSize) ExtendHead(r, at + size);
    return ReadThroughWindow(r->head, h, at, dst, size, got, ReaderBeyondHead);
}

int64_t ReaderSize(Handle *h)
{
    ReaderHandle *r = Reader(h);
    if (r->head.complete) return r->head.len;
    return r->size == UINT64_MAX || r->size > uint64_t(INT64_MAX) ? -1 : int64_t(r->size);
}

void ReaderDestroy(Handle *h)
{
    ReaderHandle *r = Reader(h);
    GiveWindowBuffer(r->head.data);
    delete r;
}

const HandleKind kReader = {ReaderReadAt, ReaderSize, ReaderDestroy, true};

}  // namespace

IOERR OpenReader(IOHandle *out, const IOSpecReader *spec, uint32_t /*flags*/)
{
    if (!spec || !spec->read) return IOERR_BADSPEC;
    auto *r = new (std::nothrow) ReaderHandle;
    unsigned char *buf = r ? TakeWindowBuffer() : nullptr;
    if (!buf) {
        delete r;
        return IOERR_NOMEM;
    }
    InitHandle(r, &kReader);
    r->read = spec->read;
    r->ctx = spec->ctx;
    r->size = spec->size;
    r->openSize = spec->size == UINT64_MAX || spec->size > uint64_t(INT64_MAX) ? -1 : int64_t(spec->size);
    r->head.data = buf;
    r->head.complete = spec->size == 0;
    SetName(r, spec->name);
    *out = &r->rec;
    return IOERR_OK;
}

}  // namespace ut
