// Handles over a block of memory that the caller owns: nothing is copied and nothing is
// read from outside the block.
#include <algorithm>
#include <cstring>
#include <new>

#include "ut_handle.h"

namespace ut {
namespace {

struct MemoryHandle : Handle {
    const unsigned char *data = nullptr;
    size_t size = 0;
};

MemoryHandle *Mem(Handle *h) { return static_cast<MemoryHandle *>(h); }

IOERR MemReadAt(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    MemoryHandle *m = Mem(h);
    *got = 0;
    if (at >= m->size) return IOERR_OK;
    size_t n = std::min<size_t>(size, m->size - size_t(at));
    std::memcpy(dst, m->data + at, n);
    *got = uint32_t(n);
    return IOERR_OK;
}

int64_t MemSize(Handle *h) { return int64_t(Mem(h)->size); }

void MemDestroy(Handle *h) { delete Mem(h); }

const HandleKind kMemory = {MemReadAt, MemSize, MemDestroy, true};

}  // namespace

IOERR OpenMemory(IOHandle *out, const IOSpecMemory *spec, uint32_t /*flags*/)
{
    if (!spec || (!spec->data && spec->size)) return IOERR_BADSPEC;
    auto *m = new (std::nothrow) MemoryHandle;
    if (!m) return IOERR_NOMEM;
    InitHandle(m, &kMemory);
    m->data = static_cast<const unsigned char *>(spec->data);
    m->size = spec->size;
    m->openSize = int64_t(spec->size);
    SetName(m, spec->name);
    *out = &m->rec;
    return IOERR_OK;
}

}  // namespace ut
