// Recognisers seek (to the end, to offsets a header names), so a pipe on standard input is
// copied to an unnamed temporary file first. An endless or huge pipe must not fill the disk:
// the copy stops at the cap, and then the first window and the last bytes before the cap are
// identified from memory, which is as much of the data as any row reads near either end.
#include "spool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "identify.h"
#include "options.h"

namespace vyfi {

namespace {

int OpenTemporary()
{
    const char *dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
#ifdef O_TMPFILE
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string tmpl = std::string(dir) + "/vyfi-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd2 = mkostemp(name.data(), O_CLOEXEC);
    if (fd2 >= 0) unlink(name.data());
    return fd2;
}

bool WriteAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool PreadAll(int fd, char *p, size_t n, off_t at)
{
    while (n > 0) {
        ssize_t got = pread(fd, p, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
        at += got;
    }
    return true;
}

std::string SizeText(uint64_t n)
{
    if (n % (1u << 30) == 0) return std::to_string(n >> 30) + " GiB";
    if (n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n % (1u << 10) == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

void IdentifyFd(int fd, const Options &o, Record &r)
{
    IOSpecFd spec = {fd, o.haveStdinName ? o.stdinName.c_str() : nullptr};
    MagicSource src;
    src.fd = fd;
    IdentifySpec(IOTYPE_FD, &spec, src, o, r);
}

void SpoolAndIdentify(const Options &o, Record &r, int *keepFd, bool *cut)
{
    int tmp = OpenTemporary();
    if (tmp < 0) {
        r.fail(IOERR_READ, std::string("cannot spool standard input: ") + std::strerror(errno));
        return;
    }
    std::vector<char> buf(64 * 1024);
    uint64_t total = 0;
    bool pastCap = false;
    for (;;) {
        // Ask for one byte past the cap, to learn whether there is more.
        size_t want = buf.size();
        if (total + want > o.stdinMax + 1) want = size_t(o.stdinMax + 1 - total);
        ssize_t n = read(STDIN_FILENO, buf.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A parent left the pipe non-blocking: wait for its writer instead of ending here.
            pollfd p = {STDIN_FILENO, POLLIN, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (n < 0) {
            r.failErrno(errno, "cannot read standard input: ");
            close(tmp);
            return;
        }
        if (n == 0) break;
        size_t keep = size_t(n);
        if (total + keep > o.stdinMax) {
            keep = size_t(o.stdinMax - total);
            pastCap = true;
        }
        if (!WriteAll(tmp, buf.data(), keep)) {
            r.fail(IOERR_READ, std::string("cannot spool standard input: ") + std::strerror(errno));
            close(tmp);
            return;
        }
        total += keep;
        if (pastCap) break;
    }
    if (!pastCap) {
        r.haveSize = true;
        r.size = total;
        IdentifyFd(tmp, o, r);
        r.modified = INT64_MIN;  // the spool's time is no time of the data
        if (keepFd) *keepFd = tmp;
        else close(tmp);
        return;
    }
    if (cut) *cut = true;
    size_t head = size_t(std::min<uint64_t>(kSpoolHead, total));
    size_t tail = size_t(std::min<uint64_t>(kSpoolTail, total - head));
    std::vector<char> kept(head + tail);
    if (!PreadAll(tmp, kept.data(), head, 0) || !PreadAll(tmp, kept.data() + head, tail, off_t(total - tail))) {
        r.fail(IOERR_READ, std::string("cannot read the spool of standard input: ") + std::strerror(errno));
        close(tmp);
        return;
    }
    if (keepFd) *keepFd = tmp;
    else close(tmp);
    IOSpecMemory spec = {kept.data(), kept.size(), o.haveStdinName ? o.stdinName.c_str() : nullptr};
    MagicSource src;
    src.data = kept.data();
    src.size = kept.size();
    IdentifySpec(IOTYPE_MEMORY, &spec, src, o, r);
    if (!r.failed()) r.warnings |= FI_WARNING_TRUNCATED;
    if (!r.failed())
        r.notes.push_back("standard input is longer than " + SizeText(o.stdinMax) + ": identified from its first " +
                          SizeText(head) + (tail ? " and the " + SizeText(tail) + " before that point" : ""));
}

}  // namespace

void IdentifyStdin(const Options &o, Record &r, int *keep, bool *cut)
{
    if (keep) *keep = -1;
    if (cut) *cut = false;
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) {
        r.failErrno(errno);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        DescribeSpecial(o, r, UT_FILETYPE_DIRECTORY);
        return;
    }
    if (S_ISREG(st.st_mode)) {
        r.haveSize = true;
        r.size = uint64_t(st.st_size);
        IdentifyFd(STDIN_FILENO, o, r);
        if (keep) *keep = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        return;
    }
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) {
        if (!o.specialFiles) {
            DescribeSpecial(o, r, S_ISBLK(st.st_mode) ? UT_FILETYPE_BLOCKDEV : UT_FILETYPE_CHARDEV);
            return;
        }
        // A disk or partition can be read where it is; a character device may never end.
        if (S_ISBLK(st.st_mode)) {
            IdentifyFd(STDIN_FILENO, o, r);
            if (keep) *keep = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
            return;
        }
    }
    SpoolAndIdentify(o, r, keep, cut);
}

}  // namespace vyfi
