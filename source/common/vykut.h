/* vykut.h - the host utility interface: readable names of file IDs. */
#ifndef VYKUT_H
#define VYKUT_H

#include <stdint.h>
#include "vykio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* String number of a file ID's readable name: the file ID plus this base. */
#define UT_FILEID_STRING_BASE 0x10000u

/* Copies string number id into buf as a zero-terminated string cut to fit size bytes.
 * Returns 0 when the string exists; otherwise non-zero, and buf (if size > 0) holds "".
 * flags is reserved and must be 0. */
VY_UT_API int32_t UTGetString(uint32_t id, char *buf, uint16_t size, uint32_t flags);

/* The registered or customary MIME type of a file ID, or null for an unknown file ID and
 * for a format that has none (print application/octet-stream for those).  The string is
 * static. */
VY_UT_API const char *UTGetMimeType(uint32_t fileId);

/* The PRONOM format identifier (PUID) of a file ID, such as "fmt/40" or "x-fmt/263", where
 * The National Archives' registry has a record of the same format; else null.  The string
 * is static. */
VY_UT_API const char *UTGetPuid(uint32_t fileId);

/* The version of the format that a file ID's name states ("4.2" of "WordPerfect 4.2
 * document", "97-2003" of "Microsoft Word 97-2003 document"), or null where it states none.
 * The string is static. */
VY_UT_API const char *UTGetVersion(uint32_t fileId);

/* What a directory entry is, for the entries that are described rather than read. */
enum {
    UT_FILETYPE_NONE = 0,      /* it could not be looked up */
    UT_FILETYPE_REGULAR = 1,
    UT_FILETYPE_DIRECTORY = 2,
    UT_FILETYPE_FIFO = 3,
    UT_FILETYPE_SOCKET = 4,
    UT_FILETYPE_CHARDEV = 5,
    UT_FILETYPE_BLOCKDEV = 6,
    UT_FILETYPE_SYMLINK = 7
};
/* The type of the entry a path names: its own (lstat) under IOOPEN_NOFOLLOW in flags, else
 * what it leads to (stat); UT_FILETYPE_NONE when it cannot be looked up. */
VY_UT_API uint16_t UTFileType(const char *path, uint32_t flags);
/* The same for name in the directory open as dirfd (AT_FDCWD: the working directory), as a
 * walk that holds its directories looks an entry up however long its whole path is. */
VY_UT_API uint16_t UTFileTypeAt(int dirfd, const char *name, uint32_t flags);
/* As file(1) describes it: "directory", "fifo (named pipe)", "socket", "character special",
 * "block special", "symbolic link", "regular file"; null for NONE. */
VY_UT_API const char *UTFileTypeName(uint16_t type);
/* Its MIME type in the inode/ family: "inode/directory", "inode/fifo", ...; null for NONE. */
VY_UT_API const char *UTFileTypeMime(uint16_t type);

/* The cores this process may run on (its CPU affinity), at least 1: the default number of
 * identification threads of every client. */
VY_UT_API unsigned UTCoreCount(void);

/* Version of libvy_ut, e.g. "1.0.0". */
VY_UT_API const char *UTVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VYKUT_H */
