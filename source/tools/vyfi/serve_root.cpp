// Path lookups of the service, confined to the directory of --root by the kernel.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "identify.h"
#include "serve_int.h"

namespace vyfi {

namespace {

// glibc has no wrapper for openat2 before 2.38.
int Openat2Call(int dirfd, const char *path, int flags, uint64_t resolve)
{
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = uint64_t(flags);
    how.resolve = resolve;
    return int(syscall(SYS_openat2, dirfd, path, &how, sizeof how));
}

// RESOLVE_BENEATH refuses "..", absolute names and symbolic links that lead out of the root;
// RESOLVE_NO_MAGICLINKS the /proc links that lead anywhere.  A link that stays inside is
// followed.  O_NONBLOCK: a FIFO under the root must not hold the open.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// The length of the root's canonical name at the start of the absolute name abs (0 for the
// root "/", which every absolute name begins with), or npos when abs is not beneath it.
size_t InsideRoot(const std::string &canonical, const std::string &abs)
{
    size_t n = canonical == "/" ? 0 : canonical.size();
    if (abs.size() < n || abs.compare(0, n, canonical, 0, n) != 0 || (abs.size() > n && abs[n] != '/'))
        return std::string::npos;
    return n;
}

}  // namespace

Root::~Root()
{
    if (fd_ >= 0) close(fd_);
}

bool Root::open(const std::string &dir, std::string &error)
{
    char *real = realpath(dir.c_str(), nullptr);
    if (!real) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    canonical_ = real;
    std::free(real);
    fd_ = ::open(canonical_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    // Without openat2 (Linux before 5.6) there is no safe lookup: no --root at all.
    int probe = Openat2Call(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, kResolve);
    if (probe < 0) {
        error = errno == ENOSYS ? "this kernel has no openat2 (Linux 5.6 or later), which --root needs"
                                : dir + ": " + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    close(probe);
    return true;
}

int Root::identify(const std::string &path, const Options &o, Record &r) const
{
    r.path = path;
    if (path.size() >= PATH_MAX) {
        r.fail(IOERR_NAMETOOLONG, IOErrorString(IOERR_NAMETOOLONG));
        return 400;
    }
    // An absolute name is taken inside the root when it begins with the root's own name;
    // the rest still resolves beneath it.
    std::string rel = path;
    if (!rel.empty() && rel[0] == '/') {
        if (size_t n = InsideRoot(canonical_, rel); n != std::string::npos) {
            size_t from = rel.find_first_not_of('/', n);
            rel = from == std::string::npos ? "." : rel.substr(from);
        }
    }
    int fd = Openat2Call(fd_, rel.c_str(), kOpenFlags, kResolve);
    if (fd < 0) {
        int err = errno;
        if (err == EXDEV || err == ELOOP) {
            r.fail(IOERR_ACCESS, err == EXDEV ? "refused: the path leads outside the root"
                                              : "refused: too many symbolic links, or a link of /proc");
            return 403;
        }
        r.failErrno(err);
        if (err == ENOENT || err == ENOTDIR) return 404;
        if (err == EACCES || err == EPERM) return 403;
        return 400;
    }
    struct stat st;
    int status = 200;
    if (fstat(fd, &st) != 0) {
        r.failErrno(errno);
        status = 400;
    } else if (S_ISDIR(st.st_mode)) {
        r.fail(IOERR_ISDIR, IOErrorString(IOERR_ISDIR));
        status = 400;
    } else if (!S_ISREG(st.st_mode)) {
        // Devices, FIFOs and sockets are never read, as the command line refuses them.
        r.fail(IOERR_NOTREGULAR, IOErrorString(IOERR_NOTREGULAR));
        status = 400;
    } else {
        r.haveSize = true;
        r.size = uint64_t(st.st_size);
        // The name goes with the descriptor, for the extension rows.
        IOSpecFd spec = {fd, path.c_str()};
        MagicSource src;
        IdentifySpec(IOTYPE_FD, &spec, src, o, r);
        if (r.failed()) status = r.error == IOERR_ACCESS ? 403 : 400;
    }
    close(fd);
    return status;
}

}  // namespace vyfi
