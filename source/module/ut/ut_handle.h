// What every handle of the host layer shares: the record behind an IOHandle, the table of
// operations that all kinds use, and the small helpers of opening.
//
// A kind of handle (a file or descriptor, a block of memory, a stream inside a compound
// file) is one source file that defines a record deriving from Handle, one HandleKind
// saying where its bytes come from, and its open function, which ut_io.cpp dispatches to.
#ifndef UT_HANDLE_H
#define UT_HANDLE_H

#include <cstddef>
#include <cstdint>

#include "vykio.h"

namespace ut {

struct Handle;

// Where the bytes of one kind of handle come from.
struct HandleKind {
    // Reads up to size bytes at an absolute offset without moving the handle's position;
    // a short count at end of data, IOERR_READ (with the bytes got so far) on failure.
    IOERR (*readAt)(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got);
    // The current size of the data, for seeks from the end; -1 when it cannot be known.
    int64_t (*size)(Handle *h);
    // Frees what the kind holds, and the record itself.
    void (*destroy)(Handle *h);
    // A stream inside a compound file is never one itself.
    bool mayBeStorage;
};

}  // namespace ut

namespace cfb {
struct Storage;  // ut_cfb.h
}

namespace ut {

struct Handle {
    IOHandleRec rec;  // must stay first: an IOHandle points here
    const HandleKind *kind = nullptr;
    uint64_t pos = 0;
    // The size learnt at open, for IOGETINFO_SIZE without asking the system again; -1 unknown
    int64_t openSize = -1;
    // The last modification learnt at open (seconds since the epoch), for IOGETINFO_MTIME
    int64_t openMtime = 0;
    bool hasMtime = false;
    // The name selector 3 reports
    bool hasName = false;
    char name[IO_NAME_MAX] = {};
    // Compound-file state, decided on first demand
    enum class Storage : uint8_t { Unknown, No, Yes } storage = Storage::Unknown;
    bool hasClassId = false;
    unsigned char classId[16] = {};
    int64_t storageBytes = -1;              // the size the compound-file reader works with
    cfb::Storage *storageReader = nullptr;  // the directory, parsed when a stream is first opened
    bool storageTried = false;
    // The caller's reference and one per stream opened inside: a storage outlives its streams.
    uint32_t refs = 1;
};

// The first bytes of a file, read once when it is opened and served from memory after: the
// table walk, the storage test and nearly every recogniser look only there, so a small file
// is read by one system call however many reads and seeks identification makes.
constexpr uint32_t kWindowSize = 64 * 1024;

struct Window {
    unsigned char *data = nullptr;  // kWindowSize bytes, from TakeWindowBuffer
    uint32_t len = 0;               // bytes held, from offset 0
    bool complete = false;          // the data ended inside the window: nothing lies past len
};

// A window buffer, reused across the handles of one thread; null when memory is short.
unsigned char *TakeWindowBuffer();
void GiveWindowBuffer(unsigned char *buf);

// Serves a read from the window as far as it reaches and the rest through beyond (the
// kind's own read at an absolute offset), unless the window holds all there is.
IOERR ReadThroughWindow(const Window &w, Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got,
                        IOERR (*beyond)(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got));

// The operations of every host handle (ut_io.cpp).
extern const IOHandleProcs kProcs;

inline Handle *of(IOHandle h) { return reinterpret_cast<Handle *>(h); }
inline bool IsHostHandle(IOHandle h) { return h && h->procs == &kProcs; }

inline void InitHandle(Handle *h, const HandleKind *kind)
{
    h->rec.procs = &kProcs;
    h->kind = kind;
}

// Drops a reference; the last one closes the handle (ut_io.cpp).
void ReleaseHandle(Handle *h);

// The name as the caller spelled it; a name longer than the buffer keeps its end.
void SetName(Handle *h, const char *name);
// The IOERR for an errno of open, stat or read.
IOERR ErrnoToErr(int e);

// The open functions of the kinds, each in its own file.
IOERR OpenPath(IOHandle *out, const char *path, uint32_t flags);      // ut_file.cpp
IOERR OpenFd(IOHandle *out, const IOSpecFd *spec, uint32_t flags);    // ut_file.cpp
IOERR OpenPathAt(IOHandle *out, const IOSpecPathAt *spec, uint32_t flags);  // ut_file.cpp
IOERR OpenMemory(IOHandle *out, const IOSpecMemory *spec, uint32_t flags);       // ut_memory.cpp
IOERR OpenReader(IOHandle *out, const IOSpecReader *spec, uint32_t flags);       // ut_reader.cpp
IOERR OpenMemorySparse(IOHandle *out, const IOSpecMemorySparse *spec, uint32_t flags);  // ut_sparse.cpp
IOERR OpenSubStream(IOHandle *out, const IOSpecSubStream *spec, uint32_t flags); // ut_substream.cpp

// Compound files (ut_substream.cpp): whether the handle holds one, decided once, and the
// release of its parsed directory when the handle closes.
bool IsStorage(Handle *h);
void ReleaseStorage(Handle *h);

}  // namespace ut

#endif  // UT_HANDLE_H
