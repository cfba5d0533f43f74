// Handles over files named by a path, and over descriptors the caller already holds.
// Only regular files are opened: a directory, FIFO, socket or device is refused from its
// directory entry, before any open.
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ut_handle.h"

namespace ut {
namespace {

struct FileHandle : Handle {
    int fd = -1;
};

FileHandle *file(Handle *h) { return static_cast<FileHandle *>(h); }

IOERR modeToErr(mode_t m)
{
    if (S_ISDIR(m)) return IOERR_ISDIR;
    if (!S_ISREG(m)) return IOERR_NOTREGULAR;
    return IOERR_OK;
}

IOERR fileReadAt(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    FileHandle *f = file(h);
    auto *p = static_cast<unsigned char *>(dst);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = pread(f->fd, p + done, size - done, off_t(at + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            *got = done;
            return IOERR_READ;
        }
        if (n == 0) break;
        done += uint32_t(n);
    }
    *got = done;
    return IOERR_OK;
}

int64_t fileSize(Handle *h)
{
    struct stat st;
    return fstat(file(h)->fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

void fileDestroy(Handle *h)
{
    FileHandle *f = file(h);
    if (f->fd >= 0) ::close(f->fd);
    delete f;
}

const HandleKind kFile = {fileReadAt, fileSize, fileDestroy, true, [](Handle *h) { return file(h)->fd; },
                          [](Handle *, size_t *) -> const void * { return nullptr; }};

IOERR adopt(IOHandle *out, int fd, const char *name)
{
    auto *f = new (std::nothrow) FileHandle;
    if (!f) { ::close(fd); return IOERR_NOMEM; }
    initHandle(f, &kFile);
    f->fd = fd;
    setName(f, name);
    *out = &f->rec;
    return IOERR_OK;
}

}  // namespace

IOERR openPath(IOHandle *out, const char *path, uint32_t /*flags*/)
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
    return adopt(out, fd, path);
}

IOERR openFd(IOHandle *out, const IOSpecFd *spec, uint32_t /*flags*/)
{
    if (!spec || spec->fd < 0) return IOERR_BADSPEC;
    struct stat st;
    if (fstat(spec->fd, &st) != 0) return errnoToErr(errno);
    if (IOERR e = modeToErr(st.st_mode)) return e;
    int fd = fcntl(spec->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errnoToErr(errno);
    return adopt(out, fd, spec->name);
}

}  // namespace ut
