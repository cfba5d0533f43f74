// Compound files (OLE2 structured storage) and the handles over the streams inside them,
// read by the host's own compound-file reader (ut_cfb.cpp).
//
// A compound file starts with the signature D0 CF 11 E0 A1 B1 1A E1.  The class identifier
// reported is the one in the root storage's directory entry, read straight from the file (the
// header's own class id field is kept zero by the applications that write these files): it
// needs only a sound header, so a storage cut short or damaged elsewhere keeps its identity.
// The directory is parsed only when a stream is opened, at most once per handle.
//
// A storage and its streams belong to the identification that opened them, so nothing here
// is shared between threads and nothing takes a lock.
#include <algorithm>
#include <cstring>
#include <new>

#include "ut_cfb.h"
#include "ut_handle.h"

namespace ut {
namespace {

// The storage's bytes, as the compound-file reader asks for them.
int ReadParent(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    auto *h = static_cast<Handle *>(ctx);
    return h->kind->readAt(h, at, dst, size, got) == IOERR_OK ? 0 : -1;
}

// The storage's size is taken once: the header test, the class identifier and the directory
// all see the same file.
cfb::Source SourceOf(Handle *h)
{
    if (h->storageBytes < 0) h->storageBytes = std::max<int64_t>(h->kind->size(h), 0);
    return cfb::Source{ReadParent, h, uint64_t(h->storageBytes)};
}

struct SubStreamHandle : Handle {
    Handle *parent = nullptr;  // holds a reference: the storage outlives its streams
    cfb::StreamRef ref{};
    Window window;
};

SubStreamHandle *AsSubStream(Handle *h) { return static_cast<SubStreamHandle *>(h); }

IOERR SubBeyondWindow(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    SubStreamHandle *s = AsSubStream(h);
    return cfb::ReadStream(s->parent->storageReader, s->ref, at, dst, size, got) == 0 ? IOERR_OK : IOERR_READ;
}

// A stream's bytes are scattered over the storage's sectors, each one read on its own, so its
// window is filled as far as reads have needed it (in steps of 4 KiB, up to the window's
// size) rather than all at once: learning a stream's first four bytes costs a few sectors.
constexpr uint32_t kStreamStep = 4096;

void ExtendWindow(SubStreamHandle *s, uint64_t end)
{
    Window &w = s->window;
    const uint64_t cap = std::min<uint64_t>(s->ref.size, kWindowSize);
    const uint32_t to = uint32_t(std::min<uint64_t>(cap, (end + kStreamStep - 1) / kStreamStep * kStreamStep));
    if (w.complete || to <= w.len) return;
    uint32_t got = 0;
    // A read that fails leaves the window as it was: the reads that follow report the error.
    if (cfb::ReadStream(s->parent->storageReader, s->ref, w.len, w.data + w.len, to - w.len, &got) != 0) return;
    w.len += got;
    if (w.len == s->ref.size) {
        w.complete = true;
    } else if (w.len < to) {
        // Short of what was asked: the chain breaks here and nothing lies beyond, or the
        // storage's read failed part way, which a read from here reports (so the window is
        // not closed on it).
        unsigned char next;
        uint32_t more = 0;
        if (cfb::ReadStream(s->parent->storageReader, s->ref, w.len, &next, 1, &more) == 0 && more == 0)
            w.complete = true;
    }
}

IOERR SubReadAt(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    *got = 0;
    SubStreamHandle *s = AsSubStream(h);
    if (at < kWindowSize) ExtendWindow(s, at + size);
    return ReadThroughWindow(s->window, h, at, dst, size, got, SubBeyondWindow);
}

// The size the directory entry gives, as a seek from the end sees it, also when the
// stream's chain breaks before it.
int64_t SubSize(Handle *h) { return int64_t(AsSubStream(h)->ref.size); }

void SubDestroy(Handle *h)
{
    SubStreamHandle *s = AsSubStream(h);
    GiveWindowBuffer(s->window.data);
    Handle *parent = s->parent;
    delete s;
    if (parent) ReleaseHandle(parent);
}

const HandleKind kSubStream = {SubReadAt, SubSize, SubDestroy, false};

}  // namespace

bool IsStorage(Handle *h)
{
    if (h->storage != Handle::Storage::Unknown) return h->storage == Handle::Storage::Yes;
    h->storage = Handle::Storage::No;
    if (!h->kind->mayBeStorage) return false;
    const cfb::Source src = SourceOf(h);
    if (!cfb::HasSignature(src)) return false;
    // A compound file is recognised by its header; the class identifier it reports is what
    // tells the formats apart, so a header too damaged to locate the root entry is none.
    if (!cfb::RootClassId(src, h->classId)) return false;
    h->hasClassId = true;
    h->storage = Handle::Storage::Yes;
    return true;
}

void ReleaseStorage(Handle *h)
{
    cfb::CloseStorage(h->storageReader);
    h->storageReader = nullptr;
}

// A stream of exactly this name directly under the root storage; storages do not count.
IOERR OpenSubStream(IOHandle *out, const IOSpecSubStream *spec, uint32_t /*flags*/)
{
    if (!spec || !IsHostHandle(spec->parent)) return IOERR_BADSPEC;
    if (!memchr(spec->name, '\0', sizeof spec->name)) return IOERR_BADSPEC;
    Handle *parent = of(spec->parent);
    if (!IsStorage(parent)) return IOERR_NOTSTORAGE;
    if (!parent->storageReader && !parent->storageTried) {
        parent->storageTried = true;
        parent->storageReader = cfb::OpenStorage(SourceOf(parent));
    }
    cfb::StreamRef ref{};
    if (!parent->storageReader || !cfb::FindRootStream(parent->storageReader, spec->name, &ref)) return IOERR_NOSTREAM;

    auto *s = new (std::nothrow) SubStreamHandle;
    unsigned char *buf = s ? TakeWindowBuffer() : nullptr;
    if (!buf) {
        delete s;
        return IOERR_NOMEM;
    }
    InitHandle(s, &kSubStream);
    s->ref = ref;
    s->openSize = int64_t(ref.size);
    s->window.data = buf;
    s->window.complete = ref.size == 0;
    ++parent->refs;
    s->parent = parent;
    SetName(s, spec->name);
    *out = &s->rec;
    return IOERR_OK;
}

}  // namespace ut
