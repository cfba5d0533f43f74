// Reading archives for -z.  One archive being read is a Level: a libarchive reader over an
// Input (a descriptor, a block of memory, or the data of a member of the Level above, pulled
// as the reader asks for it).  A member is read once, as a stream: its first bytes are kept
// (all of it, up to the member bound, when it is a compound file or a ZIP, 7z or xar archive,
// whose directories lie at the end or are reached by seeking), and the last bytes in a ring;
// when it is an archive itself, the Level below reads it through the same stream, and the
// member is identified when its end has been reached, so that its tail is known.
//
// Every byte that comes out is charged to the member, its archive and the run, and the bounds
// of ArchiveLimits are checked as bytes come in and as they come out; a bound that fires ends
// the archive whose bound it is (the members listed so far stand) with a note on its record.
#include "archive.h"

#ifdef VYFI_HAVE_LIBARCHIVE

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>

#include <vyfi/vykio.h>

namespace vyfi {

namespace {

using Clock = std::chrono::steady_clock;

std::string SizeText(uint64_t n)
{
    if (n && n % (1ull << 30) == 0) return std::to_string(n >> 30) + " GiB";
    if (n && n % (1ull << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n && n % (1ull << 10) == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

std::string SecondsText(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

// ---- the filters offered ----------------------------------------------------------------

// A filter that libarchive would run as an outside program (when it was built without the
// library for it) is never offered: archives are untrusted input, and no program is started
// for them.  Which ones are built in is learnt once, on a scratch reader.
using FilterFn = int (*)(struct archive *);
struct FilterSet {
    std::vector<FilterFn> fns;
    FilterSet()
    {
        const FilterFn all[] = {archive_read_support_filter_gzip,  archive_read_support_filter_bzip2,
                                archive_read_support_filter_xz,    archive_read_support_filter_lzma,
                                archive_read_support_filter_lzip,  archive_read_support_filter_zstd,
                                archive_read_support_filter_lz4,   archive_read_support_filter_compress};
        for (FilterFn f : all) {
            struct archive *a = archive_read_new();
            if (!a) continue;
            if (f(a) == ARCHIVE_OK) fns.push_back(f);
            archive_read_free(a);
        }
    }
};

const FilterSet &Filters()
{
    static const FilterSet s;
    return s;
}

// Every format but mtree, whose entries name files on this machine to be read, and raw, which
// takes what no other format claims, so that a compressed file of no archive format is one
// stream (and an uncompressed file of none is left alone).
struct archive *NewReader()
{
    struct archive *a = archive_read_new();
    if (!a) return nullptr;
    archive_read_support_format_7zip(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_empty(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_warc(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_zip(a);
    archive_read_support_format_raw(a);
    for (FilterFn f : Filters().fns) f(a);
    return a;
}

// Members that are read whole for identification and for the archive reader: compound files
// (their directory is anywhere), and ZIP, 7z and xar archives (directories at the end, or
// reached by seeking).
bool ReadWhole(const unsigned char *p, size_t n)
{
    static const unsigned char cfb[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    static const unsigned char sz[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    auto at0 = [&](const unsigned char *sig, size_t len) { return n >= len && std::memcmp(p, sig, len) == 0; };
    return at0(cfb, sizeof cfb) || at0(sz, sizeof sz) || at0(reinterpret_cast<const unsigned char *>("xar!"), 4) ||
           (n >= 4 && p[0] == 'P' && p[1] == 'K' && p[2] < 9 && p[3] < 9);  // PK 03 04, 05 06, 07 08, 30 30
}

// The name of the stream inside a compressed file: the file's name without its compression
// suffixes, one for each filter libarchive stacked (notes.txt.gz holds notes.txt, a .tgz a
// .tar, notes.txt.gz.xz notes.txt).
std::string StreamName(const std::string &holder, int filters)
{
    std::string base = holder.substr(holder.find_last_of('/') == std::string::npos ? 0 : holder.find_last_of('/') + 1);
    for (int k = 0; k < filters; ++k) {
        size_t dot = base.find_last_of('.');
        if (dot == std::string::npos || dot == 0) return base;
        std::string low;
        for (char c : base.substr(dot + 1)) low += char(std::tolower(static_cast<unsigned char>(c)));
        static const char *const plain[] = {"gz", "z", "bz2", "bz", "xz", "lzma", "lz", "zst", "lz4"};
        static const char *const tarred[] = {"tgz", "taz", "tbz", "tbz2", "txz", "tlz", "tzst"};
        bool known = false;
        for (const char *x : plain) known |= low == x;
        if (known) {
            base.erase(dot);
            continue;
        }
        for (const char *x : tarred) known |= low == x;
        if (known) base = base.substr(0, dot) + ".tar";
        return base;
    }
    return base;
}

// ---- where an archive's bytes come from ------------------------------------------------

struct Input {
    virtual ~Input() = default;
    // The next bytes: their count, 0 at the end, -1 on failure.
    virtual ssize_t read(const void **p) = 0;
    virtual bool seekable() const { return false; }
    virtual int64_t seek(int64_t, int) { return -1; }
    virtual int64_t skip(int64_t) { return 0; }  // 0: the reader reads over the bytes instead
    // How far into the archive's own bytes reading has reached (for the ratio).
    uint64_t reached = 0;
    std::string error;  // why a read failed
};

struct FdInput : Input {
    int fd;
    uint64_t pos = 0, size = 0;
    bool canSeek = false;
    std::vector<unsigned char> buf = std::vector<unsigned char>(64 * 1024);

    // A file or a disk is read from its start by offset; anything else as it comes.
    explicit FdInput(int f) : fd(f)
    {
        struct stat st;
        if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
            off_t end = lseek(fd, 0, SEEK_END);
            if (end >= 0) {
                canSeek = true;
                size = uint64_t(end);
            }
        }
    }
    bool seekable() const override { return canSeek; }
    ssize_t read(const void **p) override
    {
        for (;;) {
            ssize_t n = canSeek ? pread(fd, buf.data(), buf.size(), off_t(pos)) : ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                return -1;
            }
            *p = buf.data();
            pos += uint64_t(n);
            reached = std::max(reached, pos);
            return n;
        }
    }
    int64_t seek(int64_t off, int whence) override
    {
        if (!canSeek) return -1;
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(pos) : int64_t(size);
        if (off > INT64_MAX - base || base + off < 0) return -1;
        pos = uint64_t(base + off);
        return int64_t(pos);
    }
    int64_t skip(int64_t n) override
    {
        if (!canSeek || n <= 0) return 0;
        uint64_t room = size > pos ? size - pos : 0;
        uint64_t k = std::min<uint64_t>(uint64_t(n), room);
        pos += k;
        return int64_t(k);
    }
};

struct MemInput : Input {
    const unsigned char *data;
    size_t size, pos = 0;
    MemInput(const void *d, size_t n) : data(static_cast<const unsigned char *>(d)), size(n) {}
    bool seekable() const override { return true; }
    ssize_t read(const void **p) override
    {
        // In slices, so that the bounds are looked at while a large block is read.
        size_t n = std::min<size_t>(size - std::min(pos, size), 1u << 20);
        *p = data + pos;
        pos += n;
        reached = std::max<uint64_t>(reached, pos);
        return ssize_t(n);
    }
    int64_t seek(int64_t off, int whence) override
    {
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(pos) : int64_t(size);
        if (base + off < 0 || base + off > int64_t(size)) return -1;
        pos = size_t(base + off);
        return int64_t(pos);
    }
    int64_t skip(int64_t n) override
    {
        size_t k = size_t(std::min<int64_t>(n, int64_t(size - std::min(pos, size))));
        pos += k;
        return int64_t(k);
    }
};

// ---- one archive being read ------------------------------------------------------------

struct Walk;
struct Level;

// The data of one member as it comes out of its archive: charged, checked, and kept.
struct Member {
    Level &level;
    size_t index;  // in the listing
    std::vector<unsigned char> head;
    size_t headWant = kArchiveHead;
    bool decided = false, whole = false;
    std::vector<unsigned char> ring;
    size_t ringAt = 0;
    uint64_t afterHead = 0;  // bytes past the head
    uint64_t got = 0;        // bytes of the member that came out
    bool eof = false, failed = false, cut = false;
    bool sparse = false;  // an entry of data blocks and holes
    bool ending = false;  // the data has ended; the hole up to pendAt is left to give
    // A block of libarchive's not yet handed on (a hole of a sparse entry comes first).
    const unsigned char *pend = nullptr;
    size_t pendLen = 0;
    uint64_t pendAt = 0;

    Member(Level &l, size_t i) : level(l), index(i) {}
    // The next bytes, at most most of them; 0 at the end (or the member bound), -1 when
    // reading failed or a bound stopped it.
    ssize_t next(const unsigned char **p, size_t most = SIZE_MAX);
    void keep(const unsigned char *p, size_t n);
    bool fill();   // reads until the head holds what it wants; false when reading stopped on a bound
    void drain();  // reads to the end, keeping the tail
};

// A member's data as the input of the archive inside it: the head kept, then the rest.
struct MemberInput : Input {
    Member &m;
    size_t served = 0;  // bytes of the head handed on
    explicit MemberInput(Member &mm) : m(mm) {}
    ssize_t read(const void **p) override;
};

struct Walk {
    const ArchiveLimits &lim;
    ArchiveRun &run;
    std::vector<ArchiveMember> &listing;
    const ArchiveIdentify &identify;
    bool runSpent = false;  // the run's bound fired: every level ends
};

struct Level {
    Walk &w;
    Input &in;
    size_t self;  // the archive's own entry in the listing
    unsigned depth;
    Level *up;
    struct archive *a = nullptr;
    uint64_t out = 0;      // bytes of member data that came out
    uint64_t holes = 0;    // of them, the zeros of sparse entries' holes, which the archive does not hold
    uint64_t entries = 0;  // headers read
    uint64_t listed = 0;   // members listed (not the directories, nor the hard links)
    // Bytes read before the first header was returned: ZIP, 7z and the like read and hold
    // their whole directory first.
    uint64_t beforeFirst = 0;
    bool begun = false;
    Clock::time_point deadline;
    bool spent = false;    // one of its bounds fired
    std::string where;     // the member being read, for the note of a bound

    Level(Walk &walk, Input &input, size_t s, unsigned d, Level *parent)
        : w(walk), in(input), self(s), depth(d), up(parent)
    {
        auto budget = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(w.lim.seconds));
        deadline = Clock::now() + budget;
    }
    ~Level()
    {
        if (a) archive_read_free(a);
    }

    // Whether this level, or one above it, or the run, has stopped reading.
    bool stopped() const
    {
        for (const Level *l = this; l; l = l->up)
            if (l->spent) return true;
        return w.runSpent;
    }

    void note(const std::string &text) { w.listing[self].notes.push_back(text); }

    void fire(const std::string &bound, bool wholeRun = false)
    {
        if (stopped()) return;
        (wholeRun ? w.runSpent : spent) = true;
        note("archive read cut short after " + std::to_string(listed) + (listed == 1 ? " member: " : " members: ") +
             bound + " was reached" + (where.empty() ? "" : " at " + where));
    }

    // The bounds, looked at as bytes come in and go out; false once reading must end.
    bool within()
    {
        if (stopped()) return false;
        // A level's budget holds its nested archives; the outermost one whose time is up is cut.
        const Clock::time_point now = Clock::now();
        Level *late = nullptr;
        for (Level *l = this; l; l = l->up)
            if (now > l->deadline) late = l;
        if (late) {
            late->fire("the time budget (--archive-time " + SecondsText(w.lim.seconds) + ")");
            return false;
        }
        if (w.run.bytes.load(std::memory_order_relaxed) > w.lim.runBytes) {
            fire("the run's bound (--archive-run-max " + SizeText(w.lim.runBytes) + ")", true);
            return false;
        }
        if (out > w.lim.archiveBytes) {
            fire("the archive's bound (--archive-max " + SizeText(w.lim.archiveBytes) + ")");
            return false;
        }
        // A hole of a sparse entry is no data of the archive: the ratio is of the data alone.
        const uint64_t data = out - holes;
        if (w.lim.ratio && data > w.lim.ratioAfter && data / std::max<uint64_t>(in.reached, 1) >= w.lim.ratio) {
            fire("the ratio bound (--archive-ratio " + std::to_string(w.lim.ratio) + ")");
            return false;
        }
        return true;
    }

    static la_ssize_t readCb(struct archive *, void *self, const void **buf)
    {
        Level *l = static_cast<Level *>(self);
        if (!l->within()) return -1;
        const ssize_t n = l->in.read(buf);
        if (!l->begun && n > 0 && (l->beforeFirst += uint64_t(n)) > l->w.lim.directoryBytes) {
            l->fire("the directory bound (--archive-directory-max " + SizeText(l->w.lim.directoryBytes) + ")");
            return -1;
        }
        return n;
    }
    static la_int64_t seekCb(struct archive *, void *self, la_int64_t off, int whence)
    {
        int64_t r = static_cast<Level *>(self)->in.seek(off, whence);
        return r < 0 ? ARCHIVE_FATAL : r;
    }
    static la_int64_t skipCb(struct archive *, void *self, la_int64_t n)
    {
        Level *l = static_cast<Level *>(self);
        if (!l->within()) return 0;
        return l->in.skip(n);
    }

    bool open()
    {
        a = NewReader();
        if (!a) {
            note("not read as an archive: out of memory");
            return false;
        }
        archive_read_set_callback_data(a, this);
        archive_read_set_read_callback(a, readCb);
        archive_read_set_skip_callback(a, skipCb);
        if (in.seekable()) archive_read_set_seek_callback(a, seekCb);
        if (archive_read_open1(a) != ARCHIVE_OK) {
            if (!stopped()) note(std::string("could not be read as an archive: ") + errorText());
            return false;
        }
        return true;
    }

    std::string errorText() const
    {
        if (!in.error.empty()) return in.error;
        const char *e = a ? archive_error_string(a) : nullptr;
        return e && *e ? e : "damaged data";
    }

    bool isCompressedStream() const { return archive_filter_count(a) > 1; }

    // Lists the members; a source that is no archive lists none.
    void list();
    // Whether the source would be opened: an archive, or a compressed stream.
    bool probe()
    {
        if (!open()) return false;
        struct archive_entry *e = nullptr;
        int r = archive_read_next_header(a, &e);
        begun = true;
        if (r < ARCHIVE_WARN) return false;
        int fmt = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
        if (fmt == ARCHIVE_FORMAT_EMPTY) return false;
        return fmt != ARCHIVE_FORMAT_RAW || isCompressedStream();
    }

    // Lists the member of this header, or, with into, reads its data as that of the member
    // listed at into.
    void member(struct archive_entry *e, bool stream, size_t into = 0);

    // cpio (newc) stores a file of several links once, with its last link; its first link is
    // listed without data.  The members so listed, by their names in the archive: their data
    // is read from the link that brings it, and they are identified then (or, when no link
    // brings any, as empty when the listing ends).
    std::map<std::string, size_t> awaitingData;
    void identifyAwaiting();
};

ssize_t Member::next(const unsigned char **p, size_t most)
{
    static const unsigned char zeros[64 * 1024] = {};
    Level &l = level;
    for (;;) {
        if (eof || failed || cut) return eof || cut ? 0 : -1;
        if (ending && got >= pendAt) {
            eof = true;
            return 0;
        }
        if (pendLen == 0 && !ending) {
            const void *buf = nullptr;
            size_t size = 0;
            la_int64_t off = 0;
            int r = archive_read_data_block(l.a, &buf, &size, &off);
            if (r == ARCHIVE_EOF) {
                // A sparse entry may end in a hole: its end is the offset given with the end,
                // up to the size its header gives.
                const ArchiveMember &am = l.w.listing[index];
                if (sparse && off > 0 && uint64_t(off) > got && am.haveSize && uint64_t(off) <= am.size) {
                    ending = true;
                    pendAt = uint64_t(off);
                    continue;
                }
                eof = true;
                return 0;
            }
            if (r < ARCHIVE_WARN) {
                failed = true;
                if (!l.stopped()) l.w.listing[index].notes.push_back("its data could not be read to the end: " + l.errorText());
                return -1;
            }
            if (size == 0) continue;
            uint64_t at = off < 0 ? got : uint64_t(off);
            pend = static_cast<const unsigned char *>(buf);
            pendLen = size;
            pendAt = at;
            if (pendAt < got) {  // bytes given before: only what is new
                uint64_t over = std::min<uint64_t>(got - pendAt, pendLen);
                pend += over;
                pendLen -= size_t(over);
                pendAt += over;
                if (pendLen == 0) continue;
            }
            if (got >= l.w.lim.memberBytes) {
                cut = true;
                return 0;
            }
        }
        const unsigned char *out;
        size_t n;
        if (pendAt > got) {  // a hole of a sparse entry reads as zeros
            out = zeros;
            n = size_t(std::min<uint64_t>(pendAt - got, sizeof zeros));
        } else {
            out = pend;
            n = pendLen;
        }
        n = std::min(n, most);
        if (n > l.w.lim.memberBytes - got) {
            n = size_t(l.w.lim.memberBytes - got);
            cut = true;
        }
        if (out == pend) {
            pend += n;
            pendLen -= n;
            pendAt += n;
        }
        got += n;
        l.out += n;
        if (out == zeros) l.holes += n;
        l.w.run.bytes.fetch_add(n, std::memory_order_relaxed);
        keep(out, n);
        if (!l.within()) {
            failed = true;
            return -1;
        }
        *p = out;
        if (n == 0) continue;
        return ssize_t(n);
    }
}

void Member::keep(const unsigned char *p, size_t n)
{
    while (n) {
        if (head.size() < headWant) {
            size_t take = std::min(n, headWant - head.size());
            head.insert(head.end(), p, p + take);
            p += take;
            n -= take;
            if (!decided && head.size() >= 8) {
                decided = true;
                whole = ReadWhole(head.data(), head.size());
                if (whole) headWant = size_t(std::min<uint64_t>(level.w.lim.memberBytes, SIZE_MAX));
            }
            continue;
        }
        if (ring.empty()) ring.resize(kArchiveTail);
        afterHead += n;
        if (n >= ring.size()) {
            std::memcpy(ring.data(), p + n - ring.size(), ring.size());
            ringAt = 0;
            return;
        }
        size_t first = std::min(n, ring.size() - ringAt);
        std::memcpy(ring.data() + ringAt, p, first);
        std::memcpy(ring.data(), p + first, n - first);
        ringAt = (ringAt + n) % ring.size();
        return;
    }
}

bool Member::fill()
{
    const unsigned char *p;
    // Never past the head, so that what an archive reader inside is handed starts with the
    // head and goes on with bytes not read yet.
    while (head.size() < headWant && next(&p, headWant - head.size()) > 0) {}
    return !failed;
}

void Member::drain()
{
    const unsigned char *p;
    while (next(&p) > 0) {}
}

ssize_t MemberInput::read(const void **p)
{
    if (served < m.head.size()) {
        size_t n = std::min<size_t>(m.head.size() - served, 1u << 20);
        *p = m.head.data() + served;
        served += n;
        reached += n;
        return ssize_t(n);
    }
    const unsigned char *q = nullptr;
    ssize_t n = m.next(&q);
    if (n < 0) {
        error = m.level.stopped() ? "" : "its holder could not be read on";
        return -1;
    }
    // Bytes after the head went into the ring as they came; they are handed on from here.
    *p = q;
    served += size_t(n);
    reached += uint64_t(n);
    return n;
}

void Level::list()
{
    if (!open()) return;
    uint64_t hardLinks = 0, damaged = 0;
    std::string damagedText;
    for (;;) {
        if (!within()) break;
        struct archive_entry *e = nullptr;
        int r = archive_read_next_header(a, &e);
        begun = true;
        if (r == ARCHIVE_EOF) break;
        if (r == ARCHIVE_RETRY) {
            // A damaged header (a tar block whose checksum fails): it names no member, and
            // the reader goes on at the next one.
            if (damaged++ == 0) damagedText = errorText();
            continue;
        }
        if (r < ARCHIVE_WARN) {
            if (!stopped()) {
                if (entries == 0) note(std::string("could not be read as an archive: ") + errorText());
                else
                    note("archive damaged after " + std::to_string(listed) + (listed == 1 ? " member: " : " members: ") +
                         errorText());
            }
            break;
        }
        int fmt = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
        if (entries == 0 && (fmt == ARCHIVE_FORMAT_EMPTY || (fmt == ARCHIVE_FORMAT_RAW && !isCompressedStream()))) return;
        // Directories and links count too: their headers cost reading as members do.
        if (++entries > w.lim.members) {
            --entries;
            fire("the bound on members (--archive-members " + std::to_string(w.lim.members) + ")");
            break;
        }
        const mode_t type = archive_entry_filetype(e);
        if (archive_entry_hardlink(e) && type != AE_IFLNK) {
            ++hardLinks;  // its data is another member's
            auto it = archive_entry_size_is_set(e) && archive_entry_size(e) > 0
                          ? awaitingData.find(archive_entry_hardlink(e))
                          : awaitingData.end();
            if (it != awaitingData.end()) {
                const size_t into = it->second;
                awaitingData.erase(it);
                member(e, false, into);
                if (stopped()) break;
            }
            continue;
        }
        // Directories, and devices and FIFOs without data, hold nothing to identify.  (A
        // member stored from a pipe may be typed a FIFO and still hold its bytes.)
        const bool data = archive_entry_size_is_set(e) && archive_entry_size(e) > 0;
        if (type == AE_IFDIR || (type != AE_IFREG && type != AE_IFLNK && type != 0 && !data)) continue;
        if (fmt == ARCHIVE_FORMAT_AR) {  // the symbol index that ar writes itself is no member
            const char *pn = archive_entry_pathname(e);
            if (pn && (std::strcmp(pn, "/") == 0 || std::strcmp(pn, "/SYM64/") == 0 || std::strcmp(pn, "__.SYMDEF") == 0))
                continue;
        }
        ++listed;
        member(e, fmt == ARCHIVE_FORMAT_RAW);
        if (stopped()) break;
    }
    identifyAwaiting();
    if (damaged)
        note(std::to_string(damaged) + (damaged == 1 ? " damaged header" : " damaged headers") + " passed over: " +
             damagedText);
    if (hardLinks)
        note(std::to_string(hardLinks) + (hardLinks == 1 ? " hard link" : " hard links") +
             " not listed (their data is that of the member they name)");
}

void Level::member(struct archive_entry *e, bool stream, size_t into)
{
    std::string name;
    if (stream) {
        name = StreamName(w.listing[self].name.empty() ? w.listing[self].path : w.listing[self].name,
                          archive_filter_count(a) - 1);
    } else {
        const char *pn = archive_entry_pathname_utf8(e);
        if (!pn) pn = archive_entry_pathname(e);
        name = pn ? pn : "";
        while (name.rfind("./", 0) == 0) name.erase(0, 2);
    }
    const size_t index = into ? into : w.listing.size();
    if (into) {
        ArchiveMember &am = w.listing[into];
        am.haveSize = archive_entry_size_is_set(e) && archive_entry_size(e) >= 0;
        am.size = am.haveSize ? uint64_t(archive_entry_size(e)) : 0;
    } else {
        ArchiveMember m;
        m.path = w.listing[self].path + "!" + EscapeMemberName(name);
        m.name = name;
        m.depth = depth + 1;
        m.holder = self;
        if (archive_entry_size_is_set(e) && archive_entry_size(e) >= 0) {
            m.haveSize = true;
            m.size = uint64_t(archive_entry_size(e));
        }
        if (archive_entry_filetype(e) == AE_IFLNK) {
            m.symlink = true;
            const char *t = archive_entry_symlink_utf8(e);
            if (!t) t = archive_entry_symlink(e);
            m.linkTarget = t ? t : "";
            m.haveSize = false;
        }
        w.listing.push_back(std::move(m));
    }
    where = w.listing[index].path;
    if (w.listing[index].symlink) return;
    if (!into && !stream && archive_entry_filetype(e) == AE_IFREG && archive_entry_nlink(e) > 1 &&
        w.listing[index].haveSize && w.listing[index].size == 0) {
        const char *raw = archive_entry_pathname(e);
        if (raw && awaitingData.emplace(raw, index).second) return;
    }
    if (archive_entry_is_data_encrypted(e)) {
        w.listing[index].unread = true;
        w.listing[index].notes.push_back("encrypted: its contents cannot be read without the password");
        return;
    }

    Member m(*this, index);
    m.sparse = archive_entry_sparse_count(e) > 0;
    const bool mayOpen = depth + 1 < w.lim.depth;
    m.fill();
    if (!stopped() && !m.failed && !m.head.empty()) {
        if (mayOpen) {
            const bool inMemory = m.eof && m.afterHead == 0;
            std::unique_ptr<Input> in;
            if (inMemory) in = std::make_unique<MemInput>(m.head.data(), m.head.size());
            else in = std::make_unique<MemberInput>(m);
            Level below(w, *in, index, depth + 1, this);
            below.list();
            where = w.listing[index].path;
        } else if (!m.whole || m.eof) {
            // At the depth bound: say so of an archive, without opening it.
            MemInput in(m.head.data(), m.head.size());
            Level look(w, in, index, depth + 1, this);
            std::vector<std::string> keepNotes = w.listing[index].notes;
            if (look.probe())
                keepNotes.push_back("not opened: archives deeper than --archive-depth " + std::to_string(w.lim.depth) +
                                    " are not read");
            w.listing[index].notes = std::move(keepNotes);  // a probe's own complaints are not kept
        }
    }
    if (!stopped()) m.drain();

    ArchiveMember &am = w.listing[index];
    if (m.failed && m.got == 0 && m.head.empty()) {
        am.unread = true;
        if (am.notes.empty()) am.notes.push_back("its data could not be read");
        return;
    }
    // The size: the bytes that came out when the end was reached, else what the archive says.
    const bool complete = m.eof;
    uint64_t size = complete ? m.got : std::max(m.got, am.haveSize ? am.size : 0);
    if (complete && am.haveSize && am.size != m.got)
        am.notes.push_back("the archive gives its size as " + std::to_string(am.size) + " bytes; " +
                           std::to_string(m.got) + " came out");
    am.haveSize = true;
    am.size = size;
    if (m.cut)
        am.notes.push_back("identified from its first " + SizeText(std::min<uint64_t>(m.head.size(), m.got)) +
                           ": longer than --archive-member-max " + SizeText(w.lim.memberBytes));
    else if (!complete)
        am.notes.push_back("identified from its first " + SizeText(m.head.size()) + " of " + std::to_string(size) +
                           " bytes: not read to its end");

    if (complete && m.afterHead <= m.ring.size()) {
        // All of it is held: the head, and the rest in the ring from its start.
        std::vector<unsigned char> whole;
        const unsigned char *data = m.head.data();
        size_t n = m.head.size();
        if (m.afterHead) {
            whole.reserve(m.head.size() + size_t(m.afterHead));
            whole.assign(m.head.begin(), m.head.end());
            whole.insert(whole.end(), m.ring.begin(), m.ring.begin() + std::ptrdiff_t(m.afterHead));
            data = whole.data();
            n = whole.size();
        }
        IOSpecMemory spec = {data, n, am.name.c_str()};
        w.identify(index, am, IOTYPE_MEMORY, &spec);
        return;
    }
    std::vector<unsigned char> tail;
    if (complete) {  // the ring, oldest byte first
        tail.assign(m.ring.begin() + std::ptrdiff_t(m.ringAt), m.ring.end());
        tail.insert(tail.end(), m.ring.begin(), m.ring.begin() + std::ptrdiff_t(m.ringAt));
    }
    size_t headSize = size_t(std::min<uint64_t>(m.head.size(), size));
    IOSpecMemorySparse spec = {m.head.data(), headSize, tail.data(), std::min<size_t>(tail.size(), size_t(size - headSize)),
                               size, am.name.c_str()};
    w.identify(index, am, IOTYPE_MEMORY_SPARSE, &spec);
}

void Level::identifyAwaiting()
{
    for (const auto &[raw, index] : awaitingData) {
        ArchiveMember &am = w.listing[index];
        IOSpecMemory spec = {nullptr, 0, am.name.c_str()};
        w.identify(index, am, IOTYPE_MEMORY, &spec);
    }
    awaitingData.clear();
}

}  // namespace

bool ArchivesAvailable() { return true; }

void ReadArchive(const ArchiveSource &src, const ArchiveLimits &limits, ArchiveRun &run,
                 std::vector<ArchiveMember> &listing, const ArchiveIdentify &identify)
{
    if (listing.empty()) listing.emplace_back();
    Walk w{limits, run, listing, identify};
    if (limits.depth == 0) return;
    if (run.bytes.load(std::memory_order_relaxed) > limits.runBytes) {
        listing[0].notes.push_back("not opened: the run's bound (--archive-run-max " + SizeText(limits.runBytes) +
                                   ") was reached");
        return;
    }
    std::unique_ptr<Input> in;
    if (src.data || src.fd < 0) in = std::make_unique<MemInput>(src.data, src.data ? src.size : 0);
    else in = std::make_unique<FdInput>(src.fd);
    Level top(w, *in, 0, 0, nullptr);
    top.list();
}

}  // namespace vyfi

#else  // built without libarchive

namespace vyfi {

bool ArchivesAvailable() { return false; }

void ReadArchive(const ArchiveSource &, const ArchiveLimits &, ArchiveRun &, std::vector<ArchiveMember> &listing,
                 const ArchiveIdentify &)
{
    if (listing.empty()) listing.emplace_back();
}

}  // namespace vyfi

#endif

namespace vyfi {

std::string EscapeMemberName(const std::string &name)
{
    std::string out;
    for (char c : name) {
        if (c == '%') out += "%25";
        else if (c == '!') out += "%21";
        else out += c;
    }
    return out;
}

}  // namespace vyfi
