// Handles over the two ends of a block that is larger than what the caller kept: a member of
// an archive read as a stream, of which the first and the last bytes are held.  Offsets and
// the size are those of the whole block, so a row that reads near either end sees what it
// would see in the file itself; the bytes between are absent, and a read of them fails.
#include <algorithm>
#include <cstring>
#include <new>

#include "ut_handle.h"

namespace ut {
namespace {

struct SparseHandle : Handle {
    const unsigned char *head = nullptr, *tail = nullptr;
    uint64_t headSize = 0, tailSize = 0, size = 0;
};

SparseHandle *AsSparse(Handle *h) { return static_cast<SparseHandle *>(h); }

IOERR SparseReadAt(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    SparseHandle *m = AsSparse(h);
    *got = 0;
    auto *out = static_cast<unsigned char *>(dst);
    const uint64_t tailAt = m->size - m->tailSize;
    uint64_t end = std::min<uint64_t>(m->size, at + size);
    uint32_t done = 0;
    if (at < m->headSize) {
        const uint64_t n = std::min<uint64_t>(end, m->headSize) - at;
        std::memcpy(out, m->head + at, size_t(n));
        done = uint32_t(n);
        at += n;
    }
    if (at < end && at < tailAt) {  // the missing middle
        *got = done;
        return IOERR_READ;
    }
    if (at < end) {
        const uint64_t n = end - at;
        std::memcpy(out + done, m->tail + (at - tailAt), size_t(n));
        done += uint32_t(n);
    }
    *got = done;
    return IOERR_OK;
}

int64_t SparseSize(Handle *h) { return int64_t(AsSparse(h)->size); }

void SparseDestroy(Handle *h) { delete AsSparse(h); }

const HandleKind kSparse = {SparseReadAt, SparseSize, SparseDestroy, true};

}  // namespace

IOERR OpenMemorySparse(IOHandle *out, const IOSpecMemorySparse *spec, uint32_t /*flags*/)
{
    if (!spec || (!spec->head && spec->headSize) || (!spec->tail && spec->tailSize)) return IOERR_BADSPEC;
    if (spec->headSize > spec->size || spec->tailSize > spec->size - spec->headSize || spec->size > uint64_t(INT64_MAX))
        return IOERR_BADSPEC;
    auto *m = new (std::nothrow) SparseHandle;
    if (!m) return IOERR_NOMEM;
    InitHandle(m, &kSparse);
    m->head = static_cast<const unsigned char *>(spec->head);
    m->tail = static_cast<const unsigned char *>(spec->tail);
    m->headSize = spec->headSize;
    m->tailSize = spec->tailSize;
    m->size = spec->size;
    m->openSize = int64_t(spec->size);
    SetName(m, spec->name);
    *out = &m->rec;
    return IOERR_OK;
}

}  // namespace ut
