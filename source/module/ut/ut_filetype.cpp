// What a directory entry is, for the entries that are described rather than read (a
// directory, a FIFO, a socket, a device), in file(1)'s words; and the cores a client may
// run identification on.
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "vykio.h"
#include "vykut.h"

extern "C" {

// A relative path resolves from the working directory; an absolute one ignores the descriptor
// passed here.
uint16_t UTFileType(const char *path, uint32_t flags) { return UTFileTypeAt(AT_FDCWD, path, flags); }

// Looks the entry up without opening it, so a FIFO cannot block the call. A null or empty name, a
// failed lookup and an unrecognised mode all give UT_FILETYPE_NONE.
uint16_t UTFileTypeAt(int dirfd, const char *name, uint32_t flags)
{
    if (!name || !*name) return UT_FILETYPE_NONE;
    struct stat st;
    // Links are followed unless IOOPEN_NOFOLLOW is set, so only then can the symlink result below
    // appear; without it a dangling link fails here.
    if (fstatat(dirfd, name, &st, (flags & IOOPEN_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) != 0) return UT_FILETYPE_NONE;
    if (S_ISREG(st.st_mode)) return UT_FILETYPE_REGULAR;
    if (S_ISDIR(st.st_mode)) return UT_FILETYPE_DIRECTORY;
    if (S_ISFIFO(st.st_mode)) return UT_FILETYPE_FIFO;
    if (S_ISSOCK(st.st_mode)) return UT_FILETYPE_SOCKET;
    if (S_ISCHR(st.st_mode)) return UT_FILETYPE_CHARDEV;
    if (S_ISBLK(st.st_mode)) return UT_FILETYPE_BLOCKDEV;
    if (S_ISLNK(st.st_mode)) return UT_FILETYPE_SYMLINK;
    return UT_FILETYPE_NONE;
}

// Returns a static string the caller must not free, or null for UT_FILETYPE_NONE and unknown
// values.
const char *UTFileTypeName(uint16_t type)
{
    switch (type) {
    case UT_FILETYPE_REGULAR: return "regular file";
    case UT_FILETYPE_DIRECTORY: return "directory";
    case UT_FILETYPE_FIFO: return "fifo (named pipe)";
    case UT_FILETYPE_SOCKET: return "socket";
    case UT_FILETYPE_CHARDEV: return "character special";
    case UT_FILETYPE_BLOCKDEV: return "block special";
    case UT_FILETYPE_SYMLINK: return "symbolic link";
    default: return nullptr;
    }
}

const char *UTFileTypeMime(uint16_t type)
{
    switch (type) {
    // The generic type, since the contents are not looked at here.
    case UT_FILETYPE_REGULAR: return "application/octet-stream";
    case UT_FILETYPE_DIRECTORY: return "inode/directory";
    case UT_FILETYPE_FIFO: return "inode/fifo";
    case UT_FILETYPE_SOCKET: return "inode/socket";
    case UT_FILETYPE_CHARDEV: return "inode/chardevice";
    case UT_FILETYPE_BLOCKDEV: return "inode/blockdevice";
    case UT_FILETYPE_SYMLINK: return "inode/symlink";
    default: return nullptr;
    }
}

unsigned UTCoreCount(void)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's own mask: pinned to 2 CPUs of 16, it gets 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when it cannot tell, so the result is at least 1.
    return n ? n : 1;
}

}  // extern "C"
