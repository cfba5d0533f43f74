// A read-only reader of OLE2 compound files, as much of them as identification needs: the
// header, the allocation tables, the directory, the streams directly under the root storage.
//
// It reads through a callback, so it serves any kind of handle.  Every walk over the file's
// chains and trees is iterative and bounded by what the file can hold, with loops detected;
// a damaged file gives fewer streams or fewer bytes, never a hang, a crash or a large
// allocation.  Internal to libvy_ut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cfb {

// Reads up to size bytes at absolute offset at; 0 on success with *got bytes (short at end of data).
using ReadAt = int (*)(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got);
struct Source {
    ReadAt read;
    void *ctx;
    uint64_t size;
};

// D0 CF 11 E0 A1 B1 1A E1 at offset 0.
bool HasSignature(const Source &src);

// The class identifier of the root entry (offset 0x50 of the first directory entry), read
// straight from the file: it needs only a sound signature, sector shift and first directory
// sector, so a storage damaged elsewhere or cut short keeps its identity.
bool RootClassId(const Source &src, unsigned char out[16]);

// An opened storage: the header, the directory and the caches of the chains read so far.
// Not safe for concurrent use; the caller serialises.
struct Storage;
Storage *OpenStorage(const Source &src);  // null when the header or the root entry is unsound
void CloseStorage(Storage *);

// The bytes the storage holds now (its caches, chains and directory), for tests of its bounds.
size_t StorageBytes(const Storage *);

struct StreamRef {
    uint32_t entry;  // directory entry number
    uint32_t start;  // first sector (a mini sector when mini)
    uint64_t size;   // bytes, as the directory entry says
    bool mini;       // held in the mini stream (smaller than 4,096 bytes)
};

// A stream (not a storage) of exactly this name directly under the root.  The name is
// UTF-8; directory names are compared as UTF-16 units, case and all.
bool FindRootStream(Storage *, const char *name, StreamRef *out);

// Names of the root's children (streams and storages), in directory order, as UTF-8; the
// list stops short only when memory runs out.
std::vector<std::string> RootChildren(Storage *);

// Reads up to size bytes at offset at of the stream: 0 with *got bytes, fewer than asked at
// the end of the stream or where its chain breaks (0 bytes from there on); -1 on bad
// arguments, or when nothing could be read because the source failed.
int ReadStream(Storage *, const StreamRef &, uint64_t at, void *dst, uint32_t size, uint32_t *got);

}  // namespace cfb
