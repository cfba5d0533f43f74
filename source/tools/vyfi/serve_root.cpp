// Path lookups of the service, confined to the directory of --root by the kernel.
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
// RESOLVE_NO_MAGICLINKS the /proc links that lead anywhere.  A relative link that stays
// inside is followed (an absolute one by OpenThroughLinks).  O_NONBLOCK: a FIFO under the
// root must not hold the open.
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

// RESOLVE_BENEATH refuses every absolute symbolic link, even one that names a file beneath
// the root.  A path refused so is walked here a name at a time, each step itself an open
// beneath the root that follows no link; a link's target takes its place in the path, an
// absolute one only when it begins with the root's canonical name.  What is left holds no
// link and is opened beneath the root as any path is, so the kernel still confines it.
// Returns the descriptor, or -1 with errno (EXDEV: the path leads out of the root).
int OpenThroughLinks(int rootFd, const std::string &canonical, const std::string &rel)
{
    std::vector<std::string> walked;  // names of directories beneath the root, none a link
    auto joined = [&walked](const std::string *last) {
        std::string p;
        for (const std::string &name : walked) p += (p.empty() ? "" : "/") + name;
        if (last) p += (p.empty() ? "" : "/") + *last;
        return p;
    };
    std::string todo = rel;
    size_t at = 0;
    unsigned links = 0;
    while (at < todo.size()) {
        size_t end = std::min(todo.find('/', at), todo.size());
        std::string name = todo.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (walked.empty()) {
                errno = EXDEV;
                return -1;
            }
            walked.pop_back();
            continue;
        }
        int fd = Openat2Call(rootFd, joined(&name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, kResolve);
        if (fd < 0) return -1;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        if (!S_ISLNK(st.st_mode)) {
            close(fd);
            if (at < todo.size() && !S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return -1;
            }
            walked.push_back(name);
            continue;
        }
        // The links of /proc are refused here as RESOLVE_NO_MAGICLINKS refuses them.
        struct statfs fs;
        char target[PATH_MAX];
        ssize_t len = -1;
        if (++links <= 40 && fstatfs(fd, &fs) == 0 && fs.f_type != PROC_SUPER_MAGIC)
            len = readlinkat(fd, "", target, sizeof target);
        close(fd);
        if (len <= 0 || size_t(len) >= sizeof target) {
            errno = ELOOP;
            return -1;
        }
        std::string link(target, size_t(len));
        if (link[0] == '/') {
            size_t n = InsideRoot(canonical, link);
            if (n == std::string::npos) {
                errno = EXDEV;
                return -1;
            }
            link.erase(0, n);
            walked.clear();
        }
        todo = at < todo.size() ? link + "/" + todo.substr(at) : link + (end < todo.size() ? "/" : "");
        at = 0;
    }
    // A name that ends in a slash must be a directory, as the kernel has it.
    std::string path = walked.empty() ? "." : joined(nullptr);
    if (!todo.empty() && todo.back() == '/') path += '/';
    return Openat2Call(rootFd, path.c_str(), kOpenFlags, kResolve);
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
    if (fd < 0 && errno == EXDEV && rel[0] != '/') fd = OpenThroughLinks(fd_, canonical_, rel);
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
