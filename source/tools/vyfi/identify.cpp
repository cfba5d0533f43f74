// The only place the CLI calls the identification library.
#include "identify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <vyfi/vykfi.h>
#include <vyfi/vykio.h>
#include <vyfi/vykut.h>
#include <vyfi/vykpronom.h>

#include "hash.h"
#include "magic.h"
#include "options.h"
#include "pronom.h"

namespace vyfi {

namespace {

Match MatchOf(const FIResult &res)
{
    Match m;
    m.id = res.id;
    m.row = res.row;
    m.basis = res.basis;
    m.recogniser = res.recogniserName;
    m.rowText = res.rowText;
    char text[sizeof res.rowText + 64];
    FIBasisText(&res, text, sizeof text);
    m.basisText = text;
    return m;
}

// Every format names an unclaimed file by its content class; --table-only keeps the table's
// answer, which needs none (its charset under -i is binary).
bool WantsContent(const Options &o) { return !o.tableOnly; }

// A MIME type that says which format, not only "bytes" or "text".
bool SpecificMime(const std::string &m)
{
    return !m.empty() && m != "application/octet-stream" && m != "text/plain" && m.rfind("inode/", 0) != 0;
}

// PRONOM names the files no row claims in every format, the three-column tsv too (its name
// column); --no-pronom is the table's fast path.
bool WantsPronom(const Options &o) { return o.pronom; }

}  // namespace

uint32_t openFlags(const Options &o)
{
    return IOOpenFlagsFor(o.dereference, o.specialFiles, o.preserveDate);
}

void IdentifySpec(uint32_t specType, const void *spec, const MagicSource &src, const Options &o, Record &r,
                  uint64_t *fileSize)
{
    FIResult res{};
    res.size = sizeof res;
    // PRONOM reads the same open of the file after the table.  Its result is some 7 KiB,
    // which cost about 900 instructions a file to clear: cleared only when it is asked for.
    FIPronomResult pronom;
    if (WantsPronom(o)) {
        pronom = FIPronomResult{};
        pronom.size = sizeof pronom;
    }
    IOERR e = FIIdentifyWithPronom(specType, spec, openFlags(o) | (WantsContent(o) ? 0u : FI_IDENTIFY_NOCONTENT), &res,
                                   WantsPronom(o) ? &pronom : nullptr);
    if (fileSize) *fileSize = res.fileSize;
    if (e != IOERR_OK) {
        r.fail(e, IOErrorString(e));
        return;
    }
    r.matches.push_back(MatchOf(res));
    r.content = Content(res.contentClass);
    r.modified = res.modified;
    r.warnings |= FIResultWarnings(&res);

    // -k: every further row that claims the file, in table order, each search starting after
    // the row that answered last.
    while (o.keepGoing && res.row != 0 && res.id != FI_UNKNOWN) {
        uint16_t after = res.row;
        res = FIResult{};
        res.size = sizeof res;
        res.startRow = uint16_t(after + 1);
        if (after == UINT16_MAX || FIIdentify(specType, spec, openFlags(o), &res) != IOERR_OK) break;
        if (res.flags & FI_RESULT_READERROR) r.warnings |= FI_WARNING_READ_ERROR;
        if (res.row <= after || res.id == FI_UNKNOWN) break;
        r.matches.push_back(MatchOf(res));
    }
    if (r.warnings & FI_WARNING_READ_ERROR) r.notes.push_back(FIWarningText(FI_WARNING_READ_ERROR));

    // The charset of a claimed file's bytes (-i): the library's own content class of them,
    // asked for by starting the walk after the last row, so that no row answers.
    if ((o.mime || o.mimeEncoding) && !r.unclaimed()) {
        res = FIResult{};
        res.size = sizeof res;
        res.startRow = UINT16_MAX;
        if (FIIdentify(specType, spec, openFlags(o), &res) == IOERR_OK && res.id == FI_UNKNOWN)
            r.textClass = Content(res.contentClass);
    }

    if (WantsPronom(o)) PronomToRecord(pronom, r);

    // libmagic answers what no row claims, and is a second opinion on what one does: its
    // MIME type is compared with the table's. The description of an unclaimed file is its
    // name; its MIME type is asked only where the output shows one.
    if (o.magic && !o.tableOnly) {
        MagicAsk ask;
        ask.text = r.unclaimed();
        ask.mime = !r.unclaimed() || o.format == Format::Csv || o.format == Format::Json ||
                   o.format == Format::Droid || o.mime || o.mimeType;
        bool asked = src.fd >= 0 ? MagicFd(src.fd, ask, r.magicText, r.magicMime)
                     : src.data  ? MagicBuffer(src.data, src.size, ask, r.magicText, r.magicMime)
                                 : false;
        if (asked && !r.unclaimed()) {
            const char *tableMime = UTGetMimeType(r.matches.front().id);
            if (tableMime && SpecificMime(r.magicMime) && r.magicMime != tableMime) r.warnings |= FI_WARNING_DISAGREEMENT;
        }
    }

    if (!o.hash.empty()) {
        int err = 0;
        r.hash = src.fd >= 0 ? HashFd(src.fd, o.hash, &err) : src.data ? HashBuffer(src.data, src.size, o.hash) : "";
        if (r.hash.empty() && err) r.notes.push_back(std::string("cannot compute the digest: ") + std::strerror(err));
    }
}

void LinkRecord(Record &r, int dirfd, const char *name)
{
    if (!name) name = r.path.c_str();
    char buf[4096];
    ssize_t n = readlinkat(dirfd, name, buf, sizeof buf);
    if (n < 0) {
        r.failErrno(errno);
        return;
    }
    r.symlink = true;
    r.linkTarget.assign(buf, size_t(n));
    // A relative target resolves from the link's own directory, which dirfd is.
    struct stat st;
    r.brokenLink = fstatat(dirfd, name, &st, 0) != 0;
}

bool DescribeSpecial(const Options &o, Record &r, uint16_t type)
{
    switch (type) {
    case UT_FILETYPE_DIRECTORY: case UT_FILETYPE_FIFO: case UT_FILETYPE_SOCKET: break;
    // A device is read under -s; when it was refused all the same, the error stands.
    case UT_FILETYPE_CHARDEV: case UT_FILETYPE_BLOCKDEV: if (o.specialFiles) return false; break;
    default: return false;
    }
    std::string path = std::move(r.path);
    const uint64_t number = r.number;
    r = Record{};
    r.path = std::move(path);
    r.number = number;
    r.fileType = type;
    return true;
}

void identifyPath(const Options &o, Record &r, const IOSpecPathAt *at)
{
    uint64_t openedSize = UINT64_MAX;
    const bool noFollow = !o.dereference;
    const int dirfd = at ? at->dirfd : AT_FDCWD;
    const char *name = at ? at->name : r.path.c_str();
    if (o.magic || !o.hash.empty()) {
        // libmagic and the digest read the descriptor the tool opens here, which the library
        // identifies too: one open of the file for all three.  The same refusals as the
        // library's own open of a path, decided from the entry before opening.
        struct stat st;
        if (fstatat(dirfd, name, &st, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
            r.failErrno(errno);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            LinkRecord(r, dirfd, name);
            return;
        }
        if (!S_ISREG(st.st_mode) && !((S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) && o.specialFiles)) {
            if (!DescribeSpecial(o, r, UTFileTypeAt(dirfd, name, noFollow ? IOOPEN_NOFOLLOW : 0u)))
                r.fail(IOERR_NOTREGULAR, IOErrorString(IOERR_NOTREGULAR));
            return;
        }
        int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
        int fd = o.preserveDate ? openat(dirfd, name, flags | O_NOATIME) : -1;
        if (fd < 0) fd = openat(dirfd, name, flags);
        if (fd < 0) {
            r.failErrno(errno);
            return;
        }
        IOSpecFd spec = {fd, r.path.c_str()};
        MagicSource src;
        src.fd = fd;
        IdentifySpec(IOTYPE_FD, &spec, src, o, r, &openedSize);
        close(fd);
    } else if (at) {
        IdentifySpec(IOTYPE_PATHAT, at, MagicSource{}, o, r, &openedSize);
    } else {
        IdentifySpec(IOTYPE_PATH, r.path.c_str(), MagicSource{}, o, r, &openedSize);
    }
    if (r.error == IOERR_SYMLINK) {
        // Refused by the open because it is a link (never under -L): reported as one.
        Record link;
        link.path = r.path;  // at's name is in r.path: it stays until the link is read
        link.number = r.number;
        LinkRecord(link, dirfd, at ? at->name : nullptr);
        r = std::move(link);
        return;
    }
    if (r.error == IOERR_ISDIR || r.error == IOERR_NOTREGULAR) {
        // Only an entry that is no regular file is refused so; asking which costs a stat.
        DescribeSpecial(o, r, UTFileTypeAt(dirfd, at ? at->name : r.path.c_str(), noFollow ? IOOPEN_NOFOLLOW : 0u));
        return;
    }
    if (r.failed() || r.haveSize || !o.wantSize()) return;
    // Without -s only a regular file opens, and the library's size is the one its open saw.
    // A device opened under -s gets no size, as the directory entry of one gives none.
    if (!o.specialFiles) {
        if (openedSize != UINT64_MAX) {
            r.haveSize = true;
            r.size = openedSize;
        }
        return;
    }
    struct stat st;
    if (fstatat(dirfd, at ? at->name : r.path.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
        r.haveSize = true;
        r.size = uint64_t(st.st_size);
    }
}

}  // namespace vyfi
