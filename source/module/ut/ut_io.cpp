// The host's I/O layer: handles over files, descriptors and memory, and over the streams
// of an OLE2 compound file (through libgsf).
//
// A compound file starts with the signature D0 CF 11 E0 A1 B1 1A E1; only a handle whose
// first eight bytes say so is ever handed to libgsf, and it is parsed at most once.  The
// class identifier reported is the one in the root storage's directory entry: the header's
// own class id field is kept zero by the applications that write these files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gsf/gsf.h>

#include "vykio.h"

namespace {

constexpr unsigned char kOleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum class Kind { File, Memory, SubStream };
enum class Storage { Unknown, No, Yes };

struct UtHandle {
    IOHandleRec rec;  // must stay first: an IOHandle points here
    Kind kind;
    int64_t pos = 0;
    // File
    int fd = -1;
    // Memory
    const unsigned char *data = nullptr;
    size_t size = 0;
    // SubStream
    GsfInput *input = nullptr;
    GsfInfile *parentOle = nullptr;
    // Name for selector 3
    bool hasName = false;
    char name[IO_NAME_MAX] = {};
    // OLE2 state, filled on first demand
    Storage storage = Storage::Unknown;
    GsfInfile *ole = nullptr;
    bool hasClassId = false;
    unsigned char classId[16] = {};
};

extern const IOHandleProcs kProcs;

UtHandle *of(IOHandle h) { return reinterpret_cast<UtHandle *>(h); }

void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// libgsf makes no promise about calls on different objects from different threads, and the
// streams of one storage share its file.  Every call into it is made under this lock; it is
// taken only for compound files, once to parse one and then per stream read.
std::mutex gGsfLock;

void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // Damaged compound files make libgsf complain; identification reports no storage
        // instead, and the user's terminal stays clean.
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char *domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
            g_log_set_handler(domain, GLogLevelFlags(levels & ~G_LOG_LEVEL_ERROR), quiet, nullptr);
    });
}

// The name as the caller spelled it.  A name longer than the buffer keeps its end (where
// the extension is), cut so that no UTF-8 character is split.
void setName(UtHandle *u, const char *name)
{
    if (!name) return;
    size_t len = std::strlen(name);
    const char *start = name;
    if (len >= IO_NAME_MAX) {
        start = name + (len - (IO_NAME_MAX - 1));
        while (*start && (static_cast<unsigned char>(*start) & 0xC0) == 0x80) ++start;
    }
    std::snprintf(u->name, sizeof u->name, "%s", start);
    u->hasName = true;
}

IOERR errnoToErr(int e)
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

IOERR modeToErr(mode_t m)
{
    if (S_ISDIR(m)) return IOERR_ISDIR;
    if (!S_ISREG(m)) return IOERR_NOTREGULAR;
    return IOERR_OK;
}

int64_t dataSize(UtHandle *u)
{
    switch (u->kind) {
    case Kind::File: {
        struct stat st;
        return fstat(u->fd, &st) == 0 ? int64_t(st.st_size) : -1;
    }
    case Kind::Memory: return int64_t(u->size);
    case Kind::SubStream: {
        std::lock_guard<std::mutex> lock(gGsfLock);
        return int64_t(gsf_input_size(u->input));
    }
    }
    return -1;
}

// Reads at an absolute offset without moving the handle's position.
IOERR readAt(UtHandle *u, int64_t at, void *dst, uint32_t size, uint32_t *count)
{
    *count = 0;
    switch (u->kind) {
    case Kind::File: {
        auto *p = static_cast<unsigned char *>(dst);
        uint32_t done = 0;
        while (done < size) {
            ssize_t n = pread(u->fd, p + done, size - done, off_t(at + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                *count = done;
                return IOERR_READ;
            }
            if (n == 0) break;
            done += uint32_t(n);
        }
        *count = done;
        return IOERR_OK;
    }
    case Kind::Memory: {
        if (at < 0 || uint64_t(at) >= u->size) return IOERR_OK;
        size_t n = std::min<size_t>(size, u->size - size_t(at));
        std::memcpy(dst, u->data + at, n);
        *count = uint32_t(n);
        return IOERR_OK;
    }
    case Kind::SubStream: {
        std::lock_guard<std::mutex> lock(gGsfLock);
        gsf_off_t total = gsf_input_size(u->input);
        if (at >= total) return IOERR_OK;
        gsf_off_t n = std::min<gsf_off_t>(size, total - at);
        if (gsf_input_seek(u->input, at, G_SEEK_SET)) return IOERR_READ;
        if (!gsf_input_read(u->input, size_t(n), static_cast<guint8 *>(dst))) return IOERR_READ;
        *count = uint32_t(n);
        return IOERR_OK;
    }
    }
    return IOERR_UNKNOWN;
}

// Decides once whether the handle is a compound file, and keeps libgsf's view of it.
bool isStorage(UtHandle *u)
{
    if (u->storage != Storage::Unknown) return u->storage == Storage::Yes;
    u->storage = Storage::No;
    if (u->kind == Kind::SubStream) return false;  // a stream inside a storage is not one itself

    unsigned char sig[8];
    uint32_t got = 0;
    if (readAt(u, 0, sig, 8, &got) != IOERR_OK || got != 8 || std::memcmp(sig, kOleSignature, 8) != 0)
        return false;

    initGsf();
    std::lock_guard<std::mutex> lock(gGsfLock);
    GsfInput *input = nullptr;
    if (u->kind == Kind::Memory) {
        input = gsf_input_memory_new(u->data, gsf_off_t(u->size), FALSE);
    } else {
        int fd2 = dup(u->fd);
        if (fd2 < 0) return false;
        FILE *fp = fdopen(fd2, "rb");
        if (!fp) { ::close(fd2); return false; }
        input = gsf_input_stdio_new_FILE(u->hasName ? u->name : "", fp, FALSE);
        if (!input) { std::fclose(fp); return false; }
    }
    if (!input) return false;
    GError *err = nullptr;
    GsfInfile *ole = gsf_infile_msole_new(input, &err);
    g_object_unref(input);  // the infile keeps its own reference
    if (err) g_error_free(err);
    if (!ole) return false;
    u->ole = ole;
    u->hasClassId = gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), u->classId);
    u->storage = Storage::Yes;
    return true;
}

UtHandle *newHandle(Kind k)
{
    auto *u = new (std::nothrow) UtHandle;
    if (!u) return nullptr;
    u->rec.procs = &kProcs;
    u->kind = k;
    return u;
}

IOERR opClose(IOHandle h)
{
    UtHandle *u = of(h);
    if (!u) return IOERR_BADSPEC;
    if (u->fd >= 0) ::close(u->fd);
    if (u->ole || u->input || u->parentOle) {
        std::lock_guard<std::mutex> lock(gGsfLock);
        if (u->ole) g_object_unref(u->ole);
        if (u->input) g_object_unref(u->input);
        if (u->parentOle) g_object_unref(u->parentOle);
    }
    delete u;
    return IOERR_OK;
}

IOERR opRead(IOHandle h, void *dst, uint32_t size, uint32_t *count)
{
    UtHandle *u = of(h);
    uint32_t got = 0;
    IOERR e = readAt(u, u->pos, dst, size, &got);
    u->pos += got;
    if (count) *count = got;
    return e;
}

IOERR opWrite(IOHandle, const void *, uint32_t, uint32_t *count)
{
    if (count) *count = 0;
    return IOERR_NOTSUPPORTED;
}

IOERR opSeek(IOHandle h, uint16_t origin, int32_t offset)
{
    UtHandle *u = of(h);
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = u->pos; break;
    case 2: base = dataSize(u); if (base < 0) return IOERR_SEEK; break;
    default: return IOERR_SEEK;
    }
    int64_t target = base + offset;
    if (target < 0) return IOERR_SEEK;
    u->pos = target;
    return IOERR_OK;
}

IOERR opTell(IOHandle h, uint32_t *pos)
{
    UtHandle *u = of(h);
    if (u->pos > int64_t(UINT32_MAX)) return IOERR_TOOBIG;  // the interface has 32-bit offsets
    *pos = uint32_t(u->pos);
    return IOERR_OK;
}

IOERR opGetInfo(IOHandle h, uint32_t selector, void *out)
{
    UtHandle *u = of(h);
    switch (selector) {
    case IOGETINFO_FILENAME:
        if (!out || !u->hasName) return IOERR_BADSELECTOR;
        std::memcpy(out, u->name, IO_NAME_MAX);
        return IOERR_OK;
    case IOGETINFO_ISSTORAGE:
        return isStorage(u) ? IOERR_OK : IOERR_NOTSTORAGE;
    case IOGETINFO_CLASSID:
        if (!out) return IOERR_BADSPEC;
        if (!isStorage(u)) return IOERR_NOTSTORAGE;
        if (!u->hasClassId) return IOERR_UNKNOWN;
        std::memcpy(out, u->classId, 16);
        return IOERR_OK;
    default:
        return IOERR_BADSELECTOR;
    }
}

IOERR openPath(IOHandle *out, const char *path)
{
    if (!path || !*path) return IOERR_BADSPEC;
    // Decide from the directory entry before opening: opening a device can have effects of
    // its own, and opening a FIFO for reading would wait for a writer.
    struct stat st;
    if (stat(path, &st) != 0) return errnoToErr(errno);
    if (IOERR e = modeToErr(st.st_mode)) return e;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errnoToErr(errno);
    // The entry may have changed between stat and open.
    if (fstat(fd, &st) != 0 || modeToErr(st.st_mode) != IOERR_OK) {
        IOERR e = modeToErr(st.st_mode);
        ::close(fd);
        return e ? e : IOERR_UNKNOWN;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    UtHandle *u = newHandle(Kind::File);
    if (!u) { ::close(fd); return IOERR_NOMEM; }
    u->fd = fd;
    setName(u, path);
    *out = &u->rec;
    return IOERR_OK;
}

IOERR openFd(IOHandle *out, const IOSpecFd *spec)
{
    if (!spec || spec->fd < 0) return IOERR_BADSPEC;
    struct stat st;
    if (fstat(spec->fd, &st) != 0) return errnoToErr(errno);
    if (IOERR e = modeToErr(st.st_mode)) return e;
    int fd = fcntl(spec->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errnoToErr(errno);
    UtHandle *u = newHandle(Kind::File);
    if (!u) { ::close(fd); return IOERR_NOMEM; }
    u->fd = fd;
    setName(u, spec->name);
    *out = &u->rec;
    return IOERR_OK;
}

IOERR openMemory(IOHandle *out, const IOSpecMemory *spec)
{
    if (!spec || (!spec->data && spec->size)) return IOERR_BADSPEC;
    UtHandle *u = newHandle(Kind::Memory);
    if (!u) return IOERR_NOMEM;
    u->data = static_cast<const unsigned char *>(spec->data);
    u->size = spec->size;
    setName(u, spec->name);
    *out = &u->rec;
    return IOERR_OK;
}

// A stream of exactly this name directly under the root storage; storages do not count.
IOERR openSubStream(IOHandle *out, const IOSpecSubStream *spec)
{
    if (!spec || !spec->parent || spec->parent->procs != &kProcs) return IOERR_BADSPEC;
    if (!memchr(spec->name, '\0', sizeof spec->name)) return IOERR_BADSPEC;
    UtHandle *parent = of(spec->parent);
    if (!isStorage(parent)) return IOERR_NOTSTORAGE;
    std::lock_guard<std::mutex> lock(gGsfLock);
    int n = gsf_infile_num_children(parent->ole);
    for (int i = 0; i < n; ++i) {
        const char *childName = gsf_infile_name_by_index(parent->ole, i);
        if (!childName || std::strcmp(childName, spec->name) != 0) continue;
        GsfInput *child = gsf_infile_child_by_index(parent->ole, i);
        if (!child) return IOERR_NOSTREAM;
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            g_object_unref(child);
            continue;  // a storage of that name; a stream may still follow
        }
        UtHandle *u = newHandle(Kind::SubStream);
        if (!u) { g_object_unref(child); return IOERR_NOMEM; }
        u->input = child;
        u->parentOle = GSF_INFILE(g_object_ref(parent->ole));
        setName(u, spec->name);
        *out = &u->rec;
        return IOERR_OK;
    }
    return IOERR_NOSTREAM;
}

IOERR opOpen(IOHandle *out, uint32_t specType, const void *spec, uint32_t /*flags*/)
{
    if (!out) return IOERR_BADSPEC;
    *out = nullptr;
    switch (specType) {
    case IOTYPE_PATH: return openPath(out, static_cast<const char *>(spec));
    case IOTYPE_MEMORY: return openMemory(out, static_cast<const IOSpecMemory *>(spec));
    case IOTYPE_FD: return openFd(out, static_cast<const IOSpecFd *>(spec));
    case IOTYPE_SUBSTREAM: return openSubStream(out, static_cast<const IOSpecSubStream *>(spec));
    default: return IOERR_BADSPEC;
    }
}

const IOHandleProcs kProcs = {opClose, opRead, opWrite, opSeek, opTell, opGetInfo, opOpen};

}  // namespace

extern "C" {

IOERR IOOpen(IOHandle *out, uint32_t specType, const void *spec, uint32_t flags)
{
    return opOpen(out, specType, spec, flags);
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
    default: return "Input/output error";
    }
}

}  // extern "C"
