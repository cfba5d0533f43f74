/* vykio.h - the host I/O interface: opening files and the IOHandle operation table.
 *
 * An IOHandle is a record whose first member points at a table of operations.  Every
 * operation returns 0 on success and a non-zero IOERR code on failure.  The host layer
 * (libvy_ut) provides IOOpen and the handles it returns; callers may also build handles
 * of their own by filling an IOHandleProcs table.
 */
#ifndef VYKIO_H
#define VYKIO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VY_UT_API __declspec(dllexport)
#else
#define VY_UT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t IOERR;

/* Result codes of IOOpen and the handle operations. */
enum {
    IOERR_OK = 0,
    IOERR_UNKNOWN = 1,    /* failure without a better reason */
    IOERR_NOFILE = 2,     /* no such file or directory */
    IOERR_ACCESS = 3,     /* permission denied */
    IOERR_ISDIR = 4,      /* the path names a directory */
    IOERR_NOTREGULAR = 5, /* a FIFO, socket or device: never opened, never read */
    IOERR_NOMEM = 6,
    IOERR_BADSPEC = 7,    /* unknown specification type, or a null/invalid specification */
    IOERR_NOSTREAM = 8,   /* no stream of that name in the storage */
    IOERR_NOTSTORAGE = 9, /* the handle is no OLE2 compound file */
    IOERR_BADSELECTOR = 10,
    IOERR_SEEK = 11,      /* seek target before the start, or beyond 32-bit offsets */
    IOERR_READ = 12,
    IOERR_TOOBIG = 13,    /* position does not fit the 32-bit offsets of the interface */
    IOERR_NOTSUPPORTED = 14,
    IOERR_LOOP = 15,      /* too many levels of symbolic links */
    IOERR_NAMETOOLONG = 16,
    IOERR_NOTDIR = 17,    /* a component of the path is not a directory */
    IOERR_SYMLINK = 18    /* the path names a symbolic link, and IOOPEN_NOFOLLOW was given */
};

/* Specification types of IOOpen and of the handle's open operation. */
enum {
    IOTYPE_PATH = 1,      /* spec: const char *, a zero-terminated filesystem path */
    IOTYPE_MEMORY = 2,    /* spec: const IOSpecMemory * */
    IOTYPE_FD = 3,        /* spec: const IOSpecFd *; the descriptor is duplicated */
    IOTYPE_PATHAT = 4,    /* spec: const IOSpecPathAt *, a name relative to an open directory */
    IOTYPE_READER = 5,    /* spec: const IOSpecReader *; bytes the caller serves on demand */
    IOTYPE_MEMORY_SPARSE = 6, /* spec: const IOSpecMemorySparse *; the first and last bytes of a
                                 larger block, such as a member read from an archive */
    IOTYPE_SUBSTREAM = 11 /* spec: const IOSpecSubStream *; a stream directly under the root storage */
};

/* Open flags. */
#define IOOPEN_READ 1
#define IOOPEN_DEVICES 2   /* also read block and character devices (FIFOs and sockets stay refused) */
#define IOOPEN_NOATIME 4   /* leave the access time alone where the system allows it (the file's
                              owner); elsewhere the file is read the ordinary way */
#define IOOPEN_NOFOLLOW 8  /* a path whose last component is a symbolic link is refused with
                              IOERR_SYMLINK instead of followed (links earlier in the path are
                              followed); the caller reads the link itself */

/* The open flags of a file tool's three usual choices, for every client alike: follow the last
 * symbolic link or refuse it, read devices too, leave the access time alone. */
static inline uint32_t IOOpenFlagsFor(int followSymlinks, int readDevices, int keepAccessTime)
{
    return IOOPEN_READ | (readDevices ? IOOPEN_DEVICES : 0u) | (keepAccessTime ? IOOPEN_NOATIME : 0u) |
           (followSymlinks ? 0u : IOOPEN_NOFOLLOW);
}

/* Get-information selectors. */
enum {
    IOGETINFO_FILENAME = 3,   /* out: char[IO_NAME_MAX], the name as the caller spelled it */
    IOGETINFO_ISSTORAGE = 4,  /* out: null; succeeds when the handle is an OLE2 compound file */
    IOGETINFO_CLASSID = 5,    /* out: 16 bytes, the root storage's class identifier in file order */
    IOGETINFO_SIZE = 6,       /* out: uint64_t, the size in bytes as the handle learnt it when opened
                                 (a file's fstat, a block device's own size, a memory block's or a
                                 stream's length); IOERR_BADSELECTOR when it cannot tell (a
                                 character device) */
    IOGETINFO_MTIME = 7       /* out: int64_t, the last modification in seconds since 1970-01-01
                                 UTC, as the handle learnt it when opened; IOERR_BADSELECTOR when
                                 it has none (memory blocks, streams inside a storage) */
};

#define IO_NAME_MAX 256

typedef struct IOHandleProcs IOHandleProcs;
typedef struct IOHandleRec IOHandleRec;
typedef IOHandleRec *IOHandle;

struct IOHandleRec {
    const IOHandleProcs *procs;
};

struct IOHandleProcs {
    IOERR (*close)(IOHandle h);
    /* Reads up to size bytes; a short read succeeds with the bytes there are, and a read at
     * end of data succeeds with *count 0. */
    IOERR (*read)(IOHandle h, void *dst, uint32_t size, uint32_t *count);
    /* Writing is not offered by the host layer's handles: identification only reads. */
    IOERR (*write)(IOHandle h, const void *src, uint32_t size, uint32_t *count);
    /* origin 0 = from the start, 1 = from the current position, 2 = from the end.  A target
     * past the end succeeds; a negative target fails. */
    IOERR (*seek)(IOHandle h, uint16_t origin, int32_t offset);
    IOERR (*tell)(IOHandle h, uint32_t *pos);
    IOERR (*getinfo)(IOHandle h, uint32_t selector, void *out);
    IOERR (*open)(IOHandle *out, uint32_t specType, const void *spec, uint32_t flags);
};

typedef struct IOSpecMemory {
    const void *data;  /* not copied: must outlive the handle */
    size_t size;
    const char *name;  /* optional: the name selector 3 reports (for the extension), or null */
} IOSpecMemory;

/* A block of size bytes of which only the first headSize and the last tailSize are held
 * (headSize + tailSize <= size; neither is copied, and both must outlive the handle).  Seeks
 * and the size selector see the whole block; a read that reaches the bytes between the two
 * parts returns those before them and fails with IOERR_READ, as a read of a damaged file
 * would, so an answer that needed them says that a read failed. */
typedef struct IOSpecMemorySparse {
    const void *head;
    size_t headSize;
    const void *tail;
    size_t tailSize;
    uint64_t size;
    const char *name;  /* optional, as for IOSpecMemory */
} IOSpecMemorySparse;

typedef struct IOSpecFd {
    int fd;            /* duplicated by IOOpen; the caller keeps its own descriptor */
    const char *name;  /* optional, as for IOSpecMemory */
} IOSpecFd;

/* A name inside a directory the caller holds open, as a tree walk meets it: the same refusals
 * as IOTYPE_PATH, without resolving the directory's path again for every file.  A walk whose
 * directory listing says an entry is a regular file may set IOPATHAT_REGULAR: the file is then
 * opened without looking its entry up first (its open still refuses a link under
 * IOOPEN_NOFOLLOW, and anything but a regular file once it is open). */
#define IOPATHAT_REGULAR 1
typedef struct IOSpecPathAt {
    int dirfd;         /* an open directory, or AT_FDCWD */
    const char *name;  /* the entry, relative to dirfd */
    const char *path;  /* optional: the name selector 3 reports (for the extension), or null for name */
    uint32_t flags;    /* IOPATHAT_REGULAR, or 0 */
} IOSpecPathAt;

/* Data that is neither a file nor wholly in memory (a blob in a browser, an object in a store):
 * the handle asks read for the bytes it needs, keeping the first 64 KiB that were asked for and
 * one 16 KiB block beyond them, so that a caller is asked for little more than identification
 * reads, in few calls. */
typedef struct IOSpecReader {
    /* Stores up to size bytes from offset at in dst and their count in *got (fewer only at the
     * end of the data) and returns 0, or non-zero when the bytes cannot be had. */
    int32_t (*read)(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got);
    void *ctx;         /* passed to read; must outlive the handle */
    uint64_t size;     /* the data's length in bytes, or UINT64_MAX when it is not known */
    const char *name;  /* optional, as for IOSpecMemory */
} IOSpecReader;

typedef struct IOSpecSubStream {
    IOHandle parent;   /* a storage handle of the host layer */
    char name[IO_NAME_MAX];
} IOSpecSubStream;

/* Opens a specification; on success *out is a new handle that the caller closes with
 * (*out)->procs->close(*out).  On failure *out is null and the result says why. */
VY_UT_API IOERR IOOpen(IOHandle *out, uint32_t specType, const void *spec, uint32_t flags);

/* A short English description of an IOERR code, e.g. "No such file or directory". */
VY_UT_API const char *IOErrorString(IOERR err);

/* The system error number an IOERR stands for (IOERR_NOFILE: ENOENT), 0 for one that has
 * none (IOERR_NOTREGULAR); and the IOERR for an error number met outside the host layer. */
VY_UT_API int IOErrorErrno(IOERR err);
VY_UT_API IOERR IOErrorFromErrno(int errnum);
/* The symbolic name of a system error number ("ENOENT"), or null for one not known here. */
VY_UT_API const char *IOErrnoName(int errnum);

#ifdef __cplusplus
}
#endif

#endif /* VYKIO_H */
