// The host's I/O layer: IOOpen, the operations every handle shares, and the texts of the
// result codes.
//
// Each kind of handle lives in a file of its own and is reached from the dispatch below:
//   ut_file.cpp       IOTYPE_PATH, IOTYPE_FD,  files and descriptors
//                     IOTYPE_PATHAT
//   ut_memory.cpp     IOTYPE_MEMORY            a block of the caller's memory
//   ut_reader.cpp     IOTYPE_READER            bytes the caller serves through a read function
//   ut_sparse.cpp     IOTYPE_MEMORY_SPARSE     the first and last bytes of a larger block
//   ut_substream.cpp  IOTYPE_SUBSTREAM         a stream inside a compound file
// A new kind of handle touches:
//  1. its file, ut_<kind>.cpp: a record deriving from ut::Handle, its ut::HandleKind (the
//     operations) and an open function declared in ut_handle.h;
//  2. source/common/vykio.h: its IOTYPE_ value and its specification record, if any;
//  3. here: its case in IOOpen's dispatch and its line in the list above;
//  4. tests/ut/: its cases (test_io.cpp has those of the other kinds).
// Recognisers need nothing: they see only the handle's operations.
// A memory-only host (VYFI_HOST_MEMORY_ONLY, for a WebAssembly build, which has no file system
// to open) leaves out paths and descriptors.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <algorithm>

#include "ut_handle.h"

namespace ut {

void SetName(Handle *h, const char *name)
{
    if (!name) return;
    size_t len = std::strlen(name);
    const char *start = name;
    if (len >= IO_NAME_MAX) {
        // Keep the end, where the extension is, and split no UTF-8 character.
        start = name + (len - (IO_NAME_MAX - 1));
        while (*start && (static_cast<unsigned char>(*start) & 0xC0) == 0x80) ++start;
    }
    // What is left fits, its terminator included (the rest of the buffer stays zero).
    std::memcpy(h->name, start, len - size_t(start - name) + 1);
    h->hasName = true;
}

IOERR ErrnoToErr(int e)
{
    switch (e) {
    case ENOENT: return IOERR_NOFILE;
    case ENOTDIR: return IOERR_NOTDIR;
    case EACCES: case EPERM: return IOERR_ACCESS;
    case EISDIR: return IOERR_ISDIR;
    case ENXIO: case ENODEV: return IOERR_NOTREGULAR;
    case ENOMEM: return IOERR_NOMEM;
    case EFBIG: case EOVERFLOW: return IOERR_TOOBIG;
    case ELOOP: return IOERR_LOOP;
    case ENAMETOOLONG: return IOERR_NAMETOOLONG;
    default: return IOERR_UNKNOWN;
    }
}

void ReleaseHandle(Handle *h)
{
    if (--h->refs) return;
    ReleaseStorage(h);
    h->kind->destroy(h);
}

namespace {

// Two spare buffers per thread: a storage and the stream opened inside it hold one each.
struct WindowCache {
    unsigned char *spare[2] = {};
    ~WindowCache()
    {
        for (unsigned char *b : spare) delete[] b;
    }
};
thread_local WindowCache tWindows;

}  // namespace

unsigned char *TakeWindowBuffer()
{
    for (unsigned char *&b : tWindows.spare)
        if (b) return std::exchange(b, nullptr);
    return new (std::nothrow) unsigned char[kWindowSize];
}

void GiveWindowBuffer(unsigned char *buf)
{
    if (!buf) return;
    for (unsigned char *&b : tWindows.spare)
        if (!b) { b = buf; return; }
    delete[] buf;
}

IOERR ReadThroughWindow(const Window &w, Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got,
                        IOERR (*beyond)(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got))
{
    uint32_t done = 0;
    if (at < w.len && size) {
        done = std::min<uint32_t>(size, w.len - uint32_t(at));
        std::memcpy(dst, w.data + at, done);
    }
    if (done == size || w.complete) {
        *got = done;
        return IOERR_OK;
    }
    uint32_t more = 0;
    IOERR e = beyond(h, at + done, static_cast<unsigned char *>(dst) + done, size - done, &more);
    *got = done + more;
    return e;
}

namespace {

IOERR OpClose(IOHandle h)
{
    if (!h) return IOERR_BADSPEC;
    ReleaseHandle(of(h));
    return IOERR_OK;
}

IOERR OpRead(IOHandle h, void *dst, uint32_t size, uint32_t *count)
{
    Handle *u = of(h);
    uint32_t got = 0;
    IOERR e = u->kind->readAt(u, u->pos, dst, size, &got);
    u->pos += got;
    if (count) *count = got;
    return e;
}

IOERR OpWrite(IOHandle, const void *, uint32_t, uint32_t *count)
{
    if (count) *count = 0;
    return IOERR_NOTSUPPORTED;
}

IOERR OpSeek(IOHandle h, uint16_t origin, int32_t offset)
{
    Handle *u = of(h);
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = int64_t(u->pos); break;
    case 2: base = u->kind->size(u); if (base < 0) return IOERR_SEEK; break;
    default: return IOERR_SEEK;
    }
    // A size or position near the top of the range (a stream whose directory entry claims
    // 2^63 bytes) must not wrap into a small or negative target.
    if (offset > 0 && base > INT64_MAX - offset) return IOERR_SEEK;
    int64_t target = base + offset;
    if (target < 0) return IOERR_SEEK;
    u->pos = uint64_t(target);
    return IOERR_OK;
}

IOERR OpTell(IOHandle h, uint32_t *pos)
{
    Handle *u = of(h);
    if (u->pos > UINT32_MAX) return IOERR_TOOBIG;  // the interface has 32-bit offsets
    *pos = uint32_t(u->pos);
    return IOERR_OK;
}

IOERR OpGetInfo(IOHandle h, uint32_t selector, void *out)
{
    Handle *u = of(h);
    switch (selector) {
    case IOGETINFO_FILENAME:
        if (!out || !u->hasName) return IOERR_BADSELECTOR;
        std::memcpy(out, u->name, IO_NAME_MAX);
        return IOERR_OK;
    case IOGETINFO_ISSTORAGE:
        return IsStorage(u) ? IOERR_OK : IOERR_NOTSTORAGE;
    case IOGETINFO_CLASSID:
        if (!out) return IOERR_BADSPEC;
        if (!IsStorage(u)) return IOERR_NOTSTORAGE;
        if (!u->hasClassId) return IOERR_UNKNOWN;
        std::memcpy(out, u->classId, 16);
        return IOERR_OK;
    case IOGETINFO_SIZE: {
        if (!out) return IOERR_BADSPEC;
        if (u->openSize < 0) return IOERR_BADSELECTOR;
        const uint64_t n = uint64_t(u->openSize);
        std::memcpy(out, &n, sizeof n);
        return IOERR_OK;
    }
    case IOGETINFO_MTIME: {
        if (!out) return IOERR_BADSPEC;
        if (!u->hasMtime) return IOERR_BADSELECTOR;
        std::memcpy(out, &u->openMtime, sizeof u->openMtime);
        return IOERR_OK;
    }
    default:
        return IOERR_BADSELECTOR;
    }
}

IOERR OpOpen(IOHandle *out, uint32_t specType, const void *spec, uint32_t flags)
{
    if (!out) return IOERR_BADSPEC;
    *out = nullptr;
    switch (specType) {
#ifdef VYFI_HOST_MEMORY_ONLY
    case IOTYPE_PATH: case IOTYPE_FD: case IOTYPE_PATHAT: return IOERR_NOTSUPPORTED;
#else
    case IOTYPE_PATH: return OpenPath(out, static_cast<const char *>(spec), flags);
    case IOTYPE_FD: return OpenFd(out, static_cast<const IOSpecFd *>(spec), flags);
    case IOTYPE_PATHAT: return OpenPathAt(out, static_cast<const IOSpecPathAt *>(spec), flags);
#endif
    case IOTYPE_MEMORY: return OpenMemory(out, static_cast<const IOSpecMemory *>(spec), flags);
    case IOTYPE_READER: return OpenReader(out, static_cast<const IOSpecReader *>(spec), flags);
    case IOTYPE_MEMORY_SPARSE: return OpenMemorySparse(out, static_cast<const IOSpecMemorySparse *>(spec), flags);
    case IOTYPE_SUBSTREAM: return OpenSubStream(out, static_cast<const IOSpecSubStream *>(spec), flags);
    default: return IOERR_BADSPEC;
    }
}

}  // namespace

const IOHandleProcs kProcs = {OpClose, OpRead, OpWrite, OpSeek, OpTell, OpGetInfo, OpOpen};

}  // namespace ut

extern "C" {

IOERR IOOpen(IOHandle *out, uint32_t specType, const void *spec, uint32_t flags)
{
    return ut::kProcs.open(out, specType, spec, flags);
}

const char *IOErrorString(IOERR err)
{
    switch (err) {
    case IOERR_OK: return "Success";
    case IOERR_NOFILE: return "No such file or directory";
    case IOERR_ACCESS: return "Permission denied";
    case IOERR_ISDIR: return "Is a directory";
    case IOERR_NOTREGULAR: return "Not a regular file";
    case IOERR_NOMEM: return "Out of memory";
    case IOERR_BADSPEC: return "Invalid file specification";
    case IOERR_NOSTREAM: return "No such stream in the storage";
    case IOERR_NOTSTORAGE: return "Not a compound file";
    case IOERR_BADSELECTOR: return "Information not available";
    case IOERR_SEEK: return "Invalid seek";
    case IOERR_READ: return "Read error";
    case IOERR_TOOBIG: return "File too large";
    case IOERR_NOTSUPPORTED: return "Operation not supported";
    case IOERR_LOOP: return "Too many levels of symbolic links";
    case IOERR_NAMETOOLONG: return "File name too long";
    case IOERR_NOTDIR: return "Not a directory";
    case IOERR_SYMLINK: return "Is a symbolic link";
    default: return "Input/output error";
    }
}

int IOErrorErrno(IOERR err)
{
    switch (err) {
    case IOERR_OK: return 0;
    case IOERR_NOFILE: case IOERR_NOSTREAM: return ENOENT;
    case IOERR_ACCESS: return EACCES;
    case IOERR_ISDIR: return EISDIR;
    case IOERR_NOMEM: return ENOMEM;
    case IOERR_BADSPEC: case IOERR_BADSELECTOR: case IOERR_SEEK: case IOERR_NOTSTORAGE: return EINVAL;
    case IOERR_READ: case IOERR_UNKNOWN: return EIO;
    case IOERR_TOOBIG: return EFBIG;
    case IOERR_NOTSUPPORTED: return ENOTSUP;
    case IOERR_LOOP: case IOERR_SYMLINK: return ELOOP;
    case IOERR_NAMETOOLONG: return ENAMETOOLONG;
    case IOERR_NOTDIR: return ENOTDIR;
    default: return 0;  // IOERR_NOTREGULAR: refused by its type, not by the system
    }
}

IOERR IOErrorFromErrno(int errnum)
{
    if (errnum == 0) return IOERR_OK;
    if (errnum == EIO) return IOERR_READ;
    IOERR e = ut::ErrnoToErr(errnum);
    return e == IOERR_UNKNOWN ? IOERR_READ : e;
}

const char *IOErrnoName(int errnum)
{
    // The errors that opening, reading and walking files meet.
    static const struct {
        int num;
        const char *name;
    } kNames[] = {
        {EPERM, "EPERM"},   {ENOENT, "ENOENT"},       {EIO, "EIO"},         {ENXIO, "ENXIO"},
        {EBADF, "EBADF"},   {EAGAIN, "EAGAIN"},       {ENOMEM, "ENOMEM"},   {EACCES, "EACCES"},
        {EFAULT, "EFAULT"}, {EBUSY, "EBUSY"},         {EEXIST, "EEXIST"},   {ENODEV, "ENODEV"},
        {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"},     {EINVAL, "EINVAL"},   {ENFILE, "ENFILE"},
        {EMFILE, "EMFILE"}, {ETXTBSY, "ETXTBSY"},     {EFBIG, "EFBIG"},     {ENOSPC, "ENOSPC"},
        {ESPIPE, "ESPIPE"}, {EROFS, "EROFS"},         {EPIPE, "EPIPE"},     {ENAMETOOLONG, "ENAMETOOLONG"},
        {ELOOP, "ELOOP"},   {EOVERFLOW, "EOVERFLOW"}, {ENOTSUP, "ENOTSUP"}, {ESTALE, "ESTALE"},
        {EINTR, "EINTR"},   {ENOTCONN, "ENOTCONN"},   {ETIMEDOUT, "ETIMEDOUT"}, {EDQUOT, "EDQUOT"},
    };
    for (const auto &n : kNames)
        if (n.num == errnum) return n.name;
    return nullptr;
}

}  // extern "C"
