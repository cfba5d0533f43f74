// Handles over files named by a path, and over descriptors the caller already holds.
//
// Only regular files are opened (and, when the caller asks, block and character devices): a
// directory, FIFO or socket is refused from its directory entry, before any open.  Opening
// reads the first window of the file at once; every read, seek and tell inside it is served
// from memory, and only reads past it reach the file.  A regular file no larger than the
// window costs stat (or lstat), open, fstat, read and close, whatever identification then does;
// one that a directory walk names (IOTYPE_PATHAT) and says is regular, open, fstat, read and
// close.
#include <algorithm>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>  // BLKGETSIZE64: a block device's size
#endif

#include "ut_handle.h"

namespace ut {
namespace {

struct FileHandle : Handle {
    int fd = -1;
    bool device = false;
    int64_t deviceSize = -1;  // a block device's, asked of it at open; a character device has none
    Window window;
};

FileHandle *AsFile(Handle *h) { return static_cast<FileHandle *>(h); }

IOERR ModeToErr(mode_t m, uint32_t flags)
{
    if (S_ISDIR(m)) return IOERR_ISDIR;
    if (S_ISREG(m)) return IOERR_OK;
    if ((flags & IOOPEN_DEVICES) && (S_ISBLK(m) || S_ISCHR(m))) return IOERR_OK;
    return IOERR_NOTREGULAR;
}

// Reads from the file itself.  A device opened without waiting that has nothing to give
// now (EAGAIN) has reached its end as far as identification goes.  A regular file gives
// fewer bytes than asked only where it ends, so a short count there is the end, without a
// second call to hear it again; a device may give its data in pieces, and is asked on.
IOERR PreadAll(int fd, uint64_t at, void *dst, uint32_t size, uint32_t *got, bool regular)
{
    auto *p = static_cast<unsigned char *>(dst);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, p + done, size - done, off_t(at + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            *got = done;
            return IOERR_READ;
        }
        if (n == 0) break;
        done += uint32_t(n);
        if (regular) break;
    }
    *got = done;
    return IOERR_OK;
}

IOERR FileBeyondWindow(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    return PreadAll(AsFile(h)->fd, at, dst, size, got, !AsFile(h)->device);
}

IOERR FileReadAt(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    return ReadThroughWindow(AsFile(h)->window, h, at, dst, size, got, FileBeyondWindow);
}

int64_t FileSize(Handle *h)
{
    FileHandle *f = AsFile(h);
    if (f->window.complete) return f->window.len;
    if (f->device) return f->deviceSize;
    // Asked again rather than taken from the open: a seek from the end of a file that has
    // shrunk since lands at its end as it is now.
    struct stat st;
    return fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

void FileDestroy(Handle *h)
{
    FileHandle *f = AsFile(h);
    if (f->fd >= 0) ::close(f->fd);
    GiveWindowBuffer(f->window.data);
    delete f;
}

const HandleKind kFile = {FileReadAt, FileSize, FileDestroy, true};

// Takes the descriptor over and reads the first window.  fresh: the descriptor was just
// opened, so its offset is 0 and a plain read serves (also for a device that cannot seek).
// A failed first read leaves the window empty: the reads that follow go to the file and
// report the error themselves.
IOERR Adopt(IOHandle *out, int fd, const struct stat &st, bool fresh, const char *name)
{
    auto *f = new (std::nothrow) FileHandle;
    unsigned char *buf = f ? TakeWindowBuffer() : nullptr;
    if (!buf) {
        delete f;
        ::close(fd);
        return IOERR_NOMEM;
    }
    InitHandle(f, &kFile);
    f->fd = fd;
    f->device = !S_ISREG(st.st_mode);
    // A block device's directory entry says nothing of its size; the device does (asked
    // without moving the descriptor's offset, which a caller's descriptor shares).
#ifdef BLKGETSIZE64
    uint64_t blockBytes = 0;
    if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &blockBytes) == 0) f->deviceSize = int64_t(blockBytes);
#endif
    // A character device's st_size means nothing.
    f->openSize = S_ISREG(st.st_mode) ? int64_t(st.st_size) : f->deviceSize;
    f->openMtime = int64_t(st.st_mtim.tv_sec);
    f->hasMtime = true;
    f->window.data = buf;
    uint32_t got = 0;
    for (;;) {
        ssize_t n = fresh ? ::read(fd, buf + got, kWindowSize - got) : pread(fd, buf + got, kWindowSize - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // End of data inside the window (or a device with nothing to give now): the
            // window is all there is, unless the read failed.
            f->window.complete = n == 0 || errno == EAGAIN;
            break;
        }
        got += uint32_t(n);
        // A regular file holds what its fstat said, so a window that has it all needs no
        // second read to find the end (a file of exactly the window's size included).
        if (got == kWindowSize) {
            f->window.complete = !f->device && got == uint64_t(st.st_size);
            break;
        }
        if (!f->device && got >= uint64_t(st.st_size)) {
            f->window.complete = true;
            break;
        }
    }
    f->window.len = got;
    SetName(f, name);
    *out = &f->rec;
    return IOERR_OK;
}

// Opens the entry name of directory dirfd (or of the working directory).  listedRegular: the
// caller's directory listing says it is a regular file, so the entry is not looked up first.
IOERR OpenEntry(IOHandle *out, int dirfd, const char *name, const char *shownName, uint32_t flags, bool listedRegular)
{
    // Decide from the directory entry before opening: opening a device can have effects of
    // its own, and opening a FIFO for reading would wait for a writer.  A caller that reports
    // symbolic links rather than follows them gets the link's own entry from the same call.
    // An entry a listing says is regular is opened at once: no FIFO waits under O_NONBLOCK,
    // and one that has become something else since is refused once it is open.
    const bool noFollow = flags & IOOPEN_NOFOLLOW;
    struct stat st;
    if (!listedRegular) {
        if (fstatat(dirfd, name, &st, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0) return ErrnoToErr(errno);
        if (noFollow && S_ISLNK(st.st_mode)) return IOERR_SYMLINK;
        if (IOERR e = ModeToErr(st.st_mode, flags)) return e;
    }
    // O_NONBLOCK keeps the open from waiting should the entry have become a FIFO since the
    // stat.  It is left set: reads of a regular file or a block device never consult it
    // (they are served from the page cache or wait for the disk either way), and the fstat
    // below refuses anything else that was not asked for; a character device asked for is
    // read without waiting for input that may never come.  O_NOFOLLOW refuses a link put in
    // the entry's place since the lstat: the only ELOOP it can give then is for that link,
    // the rest of the path having just resolved.
    int oflags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    auto openErr = [noFollow](int e) { return noFollow && e == ELOOP ? IOERR_SYMLINK : ErrnoToErr(e); };
    int fd = -1;
    if (flags & IOOPEN_NOATIME) {
        // Only the owner (or a privileged process) may skip the access time: anyone else
        // reads the file the ordinary way.
        fd = ::openat(dirfd, name, oflags | O_NOATIME);
        if (fd < 0 && errno != EPERM) return openErr(errno);
    }
    if (fd < 0) fd = ::openat(dirfd, name, oflags);
    if (fd < 0) return openErr(errno);
    // The entry may have changed between stat (or the listing) and open.
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return IOERR_UNKNOWN;
    }
    if (IOERR e = ModeToErr(st.st_mode, flags)) {
        ::close(fd);
        return e;
    }
    return Adopt(out, fd, st, true, shownName);
}

}  // namespace

IOERR OpenPath(IOHandle *out, const char *path, uint32_t flags)
{
    if (!path || !*path) return IOERR_BADSPEC;
    return OpenEntry(out, AT_FDCWD, path, path, flags, false);
}

IOERR OpenPathAt(IOHandle *out, const IOSpecPathAt *spec, uint32_t flags)
{
    if (!spec || !spec->name || !*spec->name || (spec->dirfd < 0 && spec->dirfd != AT_FDCWD)) return IOERR_BADSPEC;
    return OpenEntry(out, spec->dirfd, spec->name, spec->path ? spec->path : spec->name, flags,
                     spec->flags & IOPATHAT_REGULAR);
}

IOERR OpenFd(IOHandle *out, const IOSpecFd *spec, uint32_t flags)
{
    if (!spec || spec->fd < 0) return IOERR_BADSPEC;
    struct stat st;
    if (fstat(spec->fd, &st) != 0) return ErrnoToErr(errno);
    if (IOERR e = ModeToErr(st.st_mode, flags)) return e;
    int fd = fcntl(spec->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return ErrnoToErr(errno);
    return Adopt(out, fd, st, false, spec->name);
}

}  // namespace ut
