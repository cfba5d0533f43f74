// Walks the inputs. Directories under -r are read whole and sorted (one directory's names at a
// time), lists are read name by name, and a directory reached again through links (the same
// device and inode) is walked once, so no shape of links multiplies the records.
#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identify.h"
#include "members.h"
#include "options.h"
#include "spool.h"

namespace vyfi {

namespace {

std::atomic<size_t> gHeldDirs{0};

size_t HeldDirs() { return gHeldDirs.load(std::memory_order_relaxed); }

class Walker {
public:
    Walker(const Options &o, const Sink &sink, const Idle &idle) : o_(o), sink_(sink), idle_(idle) {}

    bool input(const Input &in)
    {
        if (in.kind == Input::File) return name(in.name);
        return list(in.name, in.kind == Input::List0);
    }

private:
    const Options &o_;
    const Sink &sink_;
    const Idle &idle_;
    bool stdinUsed_ = false;
    std::set<std::pair<dev_t, ino_t>> walked_;
    std::vector<char> dents_ = std::vector<char>(32 * 1024);
    // Directories held open at most: a window of jobs from many small directories must not
    // run the process out of descriptors (a quarter of its limit, and no more than 256).
    const size_t maxHeldDirs_ = [] {
        struct rlimit rl;
        rlim_t cap = getrlimit(RLIMIT_NOFILE, &rl) == 0 ? rl.rlim_cur / 4 : 64;
        return size_t(std::min<rlim_t>(cap, 256));
    }();

    bool emit(Job::Kind kind, Record &&r)
    {
        Job j;
        j.kind = kind;
        j.rec = std::move(r);
        return sink_(std::move(j));
    }

    bool sysError(const std::string &path, int errnum, const std::string &prefix = "")
    {
        Record r;
        r.path = path;
        r.failErrno(errnum, prefix);
        return emit(Job::Ready, std::move(r));
    }

    bool error(const std::string &path, IOERR e, const std::string &message)
    {
        Record r;
        r.path = path;
        r.fail(e, message);
        return emit(Job::Ready, std::move(r));
    }

    // A symbolic link: the worker reads it, in the held directory in when there is one.
    bool link(std::string path, const std::shared_ptr<const DirRef> &in = nullptr, size_t nameAt = 0)
    {
        Job j;
        j.kind = Job::Link;
        j.rec.path = std::move(path);
        if (in) {
            j.dir = in;
            j.nameAt = uint32_t(nameAt);
        }
        return sink_(std::move(j));
    }

    // A file to identify.  in: the held directory it is in, its name beginning at nameAt.
    bool file(std::string path, const struct stat *st, const std::shared_ptr<const DirRef> &in = nullptr,
              size_t nameAt = 0, bool listedRegular = false)
    {
        Job j;
        j.kind = Job::Path;
        j.rec.path = std::move(path);
        if (st && S_ISREG(st->st_mode)) {
            j.rec.haveSize = true;
            j.rec.size = uint64_t(st->st_size);
        }
        if (in) {
            j.dir = in;
            j.nameAt = uint32_t(nameAt);
            j.listedRegular = listedRegular || (st && S_ISREG(st->st_mode));
        }
        return sink_(std::move(j));
    }

    // A name given on the command line or in a list.
    bool name(const std::string &path)
    {
        if (path == "-") {
            Record r;
            r.path = path;
            if (stdinUsed_) return error(path, IOERR_BADSPEC, "standard input can be read only once");
            stdinUsed_ = true;
            return emit(Job::Stdin, std::move(r));
        }
        // Outside -r a name is never walked: the library's open refuses a symbolic link (unless
        // -L), and the worker then reports it, so a long list costs the walk no system call
        // per name.
        if (!o_.recursive) {
            Job j;
            j.rec.path = path;
            inListedDirectory(j);
            return sink_(std::move(j));
        }
        struct stat st;
        if (!lookUp(AT_FDCWD, path.c_str(), st)) return file(path, nullptr);
        if (S_ISDIR(st.st_mode)) return directory(path, st);
        return looked(path, st);
    }

    // Names that follow one another in one directory, as a sorted list gives them, are opened
    // by their names in it, held open (for look-ups only) from the second of them on: the
    // kernel resolves the directory's path once for the run, not twice for every file.  A name
    // alone in its directory, one without a directory part, or one whose directory cannot be
    // opened goes by its path, as before, and any error is the open of that path's.
    void inListedDirectory(Job &j)
    {
        const std::string &path = j.rec.path;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size()) return;
        const std::string_view dir(path.data(), slash == 0 ? 1 : slash);
        if (dir != listedDirName_) {
            listedDir_.reset();
            listedDirName_.assign(dir);
            listedDirTried_ = false;
            return;
        }
        if (!listedDir_ && !listedDirTried_) {
            listedDirTried_ = true;
            if (HeldDirs() >= maxHeldDirs_) return;
            const int fd = ::open(listedDirName_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return;
            listedDir_ = std::make_shared<const DirRef>(fd);
        }
        if (!listedDir_) return;
        j.dir = listedDir_;
        j.nameAt = uint32_t(slash + 1);
    }

    std::string listedDirName_;
    std::shared_ptr<const DirRef> listedDir_;
    bool listedDirTried_ = false;

    void forgetListedDirectory()
    {
        listedDir_.reset();
        listedDirName_.clear();
        listedDirTried_ = false;
    }

    // The entry itself under -h, what it leads to under -L.
    bool lookUp(int dirfd, const char *name, struct stat &st) const
    {
        return fstatat(dirfd, name, &st, o_.dereference ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    }

    // A name whose entry lookUp found to be no directory to walk.
    bool looked(std::string path, const struct stat &st, const std::shared_ptr<const DirRef> &in = nullptr,
                size_t nameAt = 0)
    {
        if (S_ISLNK(st.st_mode)) return link(std::move(path), in, nameAt);
        return file(std::move(path), &st, in, nameAt);
    }

    // An entry of a directory being walked: its name, NUL-terminated, in the directory's buffer
    // of names, and its d_type.  The entries sort and the walk reads them with no string per
    // name.
    struct Entry {
        uint32_t at;
        uint16_t size;
        unsigned char type;
    };

    // Reads the names of an open directory; false with errno when a read failed.
    bool readNames(int fd, std::string &names, std::vector<Entry> &entries)
    {
        for (;;) {
            ssize_t n = getdents64(fd, dents_.data(), dents_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const struct dirent64 *>(dents_.data() + at);
                at += e->d_reclen;
                std::string_view nm = e->d_name;
                if (nm == "." || nm == "..") continue;
                entries.push_back(Entry{uint32_t(names.size()), uint16_t(nm.size()), e->d_type});
                names.append(nm.data(), nm.size() + 1);
            }
        }
    }

    bool directory(const std::string &top, const struct stat &topSt)
    {
        struct Frame {
            std::string base;
            std::shared_ptr<const DirRef> dir;  // null when too many are held
            // The nearest directory held, this one or one above it, and where the names under
            // it begin in a path: a name is opened there, so that no path is resolved whole
            // (which fails past PATH_MAX) however many directories are held.
            std::shared_ptr<const DirRef> anchor;
            size_t anchorAt = 0;
            std::string names;
            std::vector<Entry> entries;
            size_t next = 0;
        };
        std::vector<Frame> stack;
        const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
        // Reads the names of the directory path, open as fd, onto the stack.
        auto readOpen = [&](const std::string &path, int fd) -> bool {
            Frame f;
            f.base = path.back() == '/' ? path : path + "/";
            bool ok = readNames(fd, f.names, f.entries);
            int err = ok ? 0 : errno;
            if (HeldDirs() < maxHeldDirs_) f.dir = std::make_shared<const DirRef>(fd);
            else ::close(fd);
            if (f.dir) {
                f.anchor = f.dir;
                f.anchorAt = f.base.size();
            } else if (!stack.empty()) {
                f.anchor = stack.back().anchor;
                f.anchorAt = stack.back().anchorAt;
            }
            // In the byte order of the names, as std::string compares them.
            const char *names = f.names.data();
            std::sort(f.entries.begin(), f.entries.end(), [names](const Entry &a, const Entry &b) {
                return std::string_view(names + a.at, a.size) < std::string_view(names + b.at, b.size);
            });
            stack.push_back(std::move(f));
            if (err) return sysError(path, err);
            return true;
        };
        // Opens the directory path (name in the held directory parent, if any) and reads it.
        auto open = [&](const std::string &path, const struct stat &st, const DirRef *parent, const char *name) -> bool {
            if (!walked_.insert({st.st_dev, st.st_ino}).second) return true;  // walked already
            int fd = parent ? ::openat(parent->fd, name, flags) : ::open(path.c_str(), flags);
            if (fd < 0) return sysError(path, errno);
            return readOpen(path, fd);
        };
        // An entry its directory calls a directory is opened first, and its device and inode
        // come from the open descriptor: one look-up of its name, not two.  -1 when it did not
        // open as a directory; the look-up then settles what it is.
        auto openListed = [&](const std::string &path, const DirRef &parent, const char *name) -> int {
            int fd = ::openat(parent.fd, name, flags | (o_.dereference ? 0 : O_NOFOLLOW));
            if (fd < 0) return -1;
            struct stat st;
            if (fstat(fd, &st) != 0) {
                ::close(fd);
                return -1;
            }
            if (!walked_.insert({st.st_dev, st.st_ino}).second) {  // walked already
                ::close(fd);
                return 1;
            }
            return readOpen(path, fd) ? 1 : 0;
        };
        if (!open(top, topSt, nullptr, top.c_str())) return false;
        while (!stack.empty()) {
            Frame &f = stack.back();
            if (f.next == f.entries.size()) {
                stack.pop_back();
                continue;
            }
            const Entry e = f.entries[f.next++];
            const unsigned char type = e.type;
            std::string path;
            path.reserve(f.base.size() + e.size);
            path.append(f.base).append(f.names, e.at, e.size);
            const std::shared_ptr<const DirRef> in = f.anchor;  // f may move as the stack grows
            const size_t nameAt = f.anchorAt;
            const char *n = path.c_str() + nameAt;  // the name, in path: f's buffer may move too
            // d_type settles a regular file or (under -h) a link with no look-up; a directory
            // still needs its device and inode (from its open descriptor), and an entry of no
            // type or one followed under -L its entry. That one look-up serves whatever the
            // entry turns out to be.
            if (type == DT_DIR && in) {
                int got = openListed(path, *in, n);
                if (got == 0) return false;
                if (got == 1) continue;
            }
            if (type == DT_DIR || type == DT_UNKNOWN || (type == DT_LNK && o_.dereference)) {
                struct stat st;
                bool ok = in ? lookUp(in->fd, n, st) : lookUp(AT_FDCWD, path.c_str(), st);
                if (ok && S_ISDIR(st.st_mode)) ok = open(path, st, in.get(), n);
                else ok = ok ? looked(std::move(path), st, in, nameAt) : file(std::move(path), nullptr);
                if (!ok) return false;
                continue;
            }
            bool ok = type == DT_LNK ? link(std::move(path), in, nameAt)
                                     : file(std::move(path), nullptr, in, nameAt, type == DT_REG);
            if (!ok) return false;
        }
        return true;
    }

    bool list(const std::string &from, bool nul)
    {
        bool isStdin = from == "-";
        if (isStdin) {
            if (stdinUsed_) return error(from, IOERR_BADSPEC, "standard input can be read only once");
            stdinUsed_ = true;
        }
        int fd = isStdin ? STDIN_FILENO : ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return sysError(from, errno, "cannot read the list: ");
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!isStdin) close(fd);
            return error(from, IOERR_ISDIR, "cannot read the list: " + std::string(IOErrorString(IOERR_ISDIR)));
        }
        const char sep = nul ? '\0' : '\n';
        // An entry is held up to PATH_MAX + 1 bytes, one more than any name the system can
        // open: the rest of a longer one is skipped as it is read, and the entry is refused.
        constexpr size_t kHeld = PATH_MAX + 1;
        std::string cur;
        bool tooLong = false;
        std::vector<char> buf(64 * 1024);
        bool go = true;
        auto flush = [&]() {
            if (tooLong) {
                go = error(cur, IOERR_NAMETOOLONG, IOErrorString(IOERR_NAMETOOLONG));
            } else {
                if (!nul && !cur.empty() && cur.back() == '\r') cur.pop_back();
                // No file has a NUL in its name: opened, such a line would name the file of
                // the bytes before it, under a name that is not its own.
                if (!nul && cur.find('\0') != std::string::npos) go = sysError(cur, ENOENT);
                else if (!cur.empty()) go = name(cur);
            }
            cur.clear();
            tooLong = false;
        };
        auto add = [&](const char *p, size_t n) {
            if (tooLong) return;
            size_t keep = std::min(n, kHeld - cur.size());
            cur.append(p, keep);
            tooLong = cur.size() == kHeld;
        };
        while (go) {
            if (!idle_()) {
                go = false;
                break;
            }
            // A list still being written may name a directory that was since replaced (rotated,
            // renamed): the directory held for the names read so far is not kept past a read.
            forgetListedDirectory();
            ssize_t n = read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int err = errno;
                if (!isStdin) close(fd);
                return sysError(from, err, "cannot read the list: ");
            }
            if (n == 0) break;
            const char *p = buf.data(), *end = p + n;
            while (go && p < end) {
                const char *e = static_cast<const char *>(std::memchr(p, sep, size_t(end - p)));
                add(p, size_t((e ? e : end) - p));
                if (!e) break;
                flush();
                p = e + 1;
            }
        }
        if (go) flush();
        if (!isStdin) close(fd);
        return go;
    }
};

}  // namespace

DirRef::DirRef(int f) : fd(f) { gHeldDirs.fetch_add(1, std::memory_order_relaxed); }

DirRef::~DirRef()
{
    ::close(fd);
    gHeldDirs.fetch_sub(1, std::memory_order_relaxed);
}

bool Produce(const Options &o, const Sink &sink, const Idle &idle)
{
    Walker w(o, sink, idle);
    for (const Input &in : o.inputs)
        if (!w.input(in)) return false;
    return true;
}

void IdentifyJob(const Options &o, Job &job)
{
    Record &r = job.rec;
    if (job.kind == Job::Stdin) {
        if (!o.archives) {
            IdentifyStdin(o, r);
            return;
        }
        int fd = -1;
        bool cut = false;
        IdentifyStdin(o, r, &fd, &cut);
        if (fd >= 0 && !r.failed()) {
            if (cut) r.notes.push_back("only the members within its first " + std::to_string(o.stdinMax) +
                                       " bytes (--stdin-max) are read");
            AddMembers(o, job, fd, o.haveStdinName ? o.stdinName : std::string("-"));
        }
        if (fd >= 0) close(fd);
        return;
    }
    if (job.kind == Job::Link) {
        if (job.dir) LinkRecord(r, job.dir->fd, r.path.c_str() + job.nameAt);
        else LinkRecord(r);
        return;
    }
    if (job.kind != Job::Path) return;
    if (job.dir) {
        IOSpecPathAt at{job.dir->fd, r.path.c_str() + job.nameAt, r.path.c_str(),
                        job.listedRegular ? uint32_t(IOPATHAT_REGULAR) : 0u};
        identifyPath(o, r, &at);
    } else {
        identifyPath(o, r, nullptr);
    }
    // -z: the members of an archive that was read (not a link, nor an entry described).
    if (o.archives && r.identified()) AddMembersOfPath(o, job);
}

}  // namespace vyfi
