// ZIP archives as containers, read by libarchive through the caller's handle.  Members are
// named by their full path ('/' between directories); only the members some container
// signature names are inflated, each no further than Limits::memberScanBytes.
//
// libarchive's listing of an archive costs some microseconds a member, whatever is asked of it
// (each name goes to wide characters, each time to a calendar date), and a Java archive holds
// tens of thousands of members of which the signatures want one.  So the central directory is
// read here first, for where the wanted members' local headers lie, and libarchive then reads
// each of them from a view of the file that holds that member alone: the bytes from its local
// header to the directory, then its own directory record and an end record made for it.  An
// archive this reading cannot take exactly as libarchive would (ZIP64, data in front of the
// archive that displaces its offsets, a directory or header that does not parse) is listed
// whole by libarchive, as before.
#include "pr_container.h"

#ifdef VYFI_HAVE_LIBARCHIVE

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include <archive.h>
#include <archive_entry.h>

namespace pronom {

namespace {

struct Source {
    IOHandle h;
    uint64_t size;
    uint64_t pos = 0;
    std::vector<uint8_t> buf = std::vector<uint8_t>(64 * 1024);
    // Bytes the reads may still deliver, until the directory is in hand; a read past it fails.
    uint64_t budget = UINT64_MAX;
    bool cut = false;
    // A view of one member: the file's bytes from base for span bytes, then made (its directory
    // record and an end record).  Without a view, the file as it is (base 0, span size).
    uint64_t base = 0;
    uint64_t span = UINT64_MAX;
    std::vector<uint8_t> made = {};
};

// Reads at pos of the source, from the file or the bytes made for a view.
IOERR SourceRead(Source *s, uint8_t *dst, uint32_t want, uint32_t *got)
{
    *got = 0;
    if (s->pos < s->span) {
        const uint32_t n = uint32_t(std::min<uint64_t>(want, s->span - s->pos));
        return readAt(s->h, s->base + s->pos, dst, n, got);
    }
    const uint64_t at = s->pos - s->span;
    if (at < s->made.size()) {
        *got = uint32_t(std::min<uint64_t>(want, s->made.size() - at));
        std::memcpy(dst, s->made.data() + at, *got);
    }
    return IOERR_OK;
}

la_ssize_t ReadCb(struct archive *, void *ctx, const void **out)
{
    auto *s = static_cast<Source *>(ctx);
    *out = s->buf.data();
    if (s->pos >= s->size) return 0;
    uint32_t want = uint32_t(std::min<uint64_t>(s->buf.size(), s->size - s->pos));
    if (s->budget < want) {
        s->cut = true;
        return -1;
    }
    uint32_t got = 0;
    if (SourceRead(s, s->buf.data(), want, &got) != IOERR_OK) return -1;
    s->pos += got;
    if (s->budget != UINT64_MAX) s->budget -= got;
    return la_ssize_t(got);
}

la_int64_t SeekCb(struct archive *, void *ctx, la_int64_t off, int whence)
{
    auto *s = static_cast<Source *>(ctx);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->pos) : int64_t(s->size);
    int64_t to = base + off;
    if (to < 0) return ARCHIVE_FATAL;
    s->pos = uint64_t(std::min<int64_t>(to, int64_t(s->size)));
    return la_int64_t(s->pos);
}

la_int64_t SkipCb(struct archive *, void *ctx, la_int64_t req)
{
    auto *s = static_cast<Source *>(ctx);
    if (req < 0) return 0;
    uint64_t n = std::min<uint64_t>(uint64_t(req), s->size - s->pos);
    s->pos += n;
    return la_int64_t(n);
}

class Zip final : public ContainerReader {
public:
    bool entry(const std::string &path, Entry &out) override
    {
        auto it = entries_.find(path);
        if (it == entries_.end()) return false;
        out = it->second;
        return true;
    }
    std::map<std::string, Entry> entries_;
};

// Inflates the current member of a, as far as the limits let: its first and last
// Limits::memberBytes, and its size when it ends within Limits::memberScanBytes.
Entry ReadMember(struct archive *a, const Limits &lim)
{
    Entry en;
    std::vector<uint8_t> chunk(64 * 1024);
    std::vector<uint8_t> ring;  // the last memberBytes inflated, as a ring
    uint64_t total = 0;
    bool complete = false;
    for (;;) {
        const uint64_t room = lim.memberScanBytes - total;
        if (room == 0) break;
        la_ssize_t n = archive_read_data(a, chunk.data(), size_t(std::min<uint64_t>(chunk.size(), room)));
        if (n < 0) break;
        if (n == 0) {
            complete = true;
            break;
        }
        for (la_ssize_t i = 0; i < n; ++i) {
            if (en.head.size() < lim.memberBytes) en.head.push_back(chunk[size_t(i)]);
            if (ring.size() < lim.memberBytes) ring.push_back(chunk[size_t(i)]);
            else ring[(total + uint64_t(i)) % lim.memberBytes] = chunk[size_t(i)];
        }
        total += uint64_t(n);
    }
    en.size = total;
    if (complete) {
        // Unroll the ring: oldest byte first, then reverse.
        std::vector<uint8_t> tail;
        if (ring.size() < lim.memberBytes || total == ring.size()) {
            tail = ring;
        } else {
            size_t start = size_t(total % lim.memberBytes);
            tail.insert(tail.end(), ring.begin() + std::ptrdiff_t(start), ring.end());
            tail.insert(tail.end(), ring.begin(), ring.begin() + std::ptrdiff_t(start));
        }
        en.tailRev.assign(tail.rbegin(), tail.rend());
    }
    return en;
}

// A seekable ZIP reader of libarchive over src.
struct archive *OpenArchive(Source &src)
{
    struct archive *a = archive_read_new();
    if (!a) return nullptr;
    archive_read_support_format_zip_seekable(a);
    archive_read_set_read_callback(a, ReadCb);
    archive_read_set_seek_callback(a, SeekCb);
    archive_read_set_skip_callback(a, SkipCb);
    archive_read_set_callback_data(a, &src);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutLe16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void PutLe32(uint8_t *p, uint32_t v) { PutLe16(p, uint16_t(v)), PutLe16(p + 2, uint16_t(v >> 16)); }

constexpr uint32_t kEndBytes = 22;       // the end record, without its comment
constexpr uint32_t kRecordBytes = 46;    // a directory record, without its name, extra and comment
constexpr uint32_t kLocalBytes = 30;     // a local header, without its name and extra
constexpr uint32_t kEndSearch = 64 * 1024;

// One wanted member as the directory gives it.
struct Wanted {
    uint64_t local;            // where its local header lies
    uint32_t record, length;   // its directory record: offset in the directory, bytes
    std::string_view name;
};

enum class Read { Done, Whole, Cut };

// The directory read here, and each wanted member read by libarchive from a view of the file
// that holds that member alone.  Read::Whole: the archive is one to be listed by libarchive as
// it stands; Read::Cut: its directory is larger than the limit.
Read ReadByDirectory(IOHandle h, uint64_t size, const std::vector<std::string> &wanted, const Limits &lim, Zip &z)
{
    if (size < kEndBytes + kLocalBytes || size > uint64_t(INT32_MAX)) return Read::Whole;
    // The end record is the last "PK\5\6" of the file's last 64 KiB, past the first byte of
    // that stretch, where libarchive looks for it.  One that does not hold together, a ZIP64
    // locator in front of it, or a field that says ZIP64 by its all-ones value leaves the
    // archive to libarchive's listing.
    const uint32_t tail = uint32_t(std::min<uint64_t>(kEndSearch, size));
    std::vector<uint8_t> end(tail);
    uint32_t got = 0;
    if (readAt(h, size - tail, end.data(), tail, &got) != IOERR_OK || got != tail) return Read::Whole;
    uint32_t i = tail - kEndBytes;
    while (i > 0 && std::memcmp(&end[i], "PK\5\6", 4) != 0) --i;
    if (i == 0) return Read::Whole;
    if (i >= 20 && std::memcmp(&end[i - 20], "PK\6\7", 4) == 0) return Read::Whole;
    const uint8_t *e = &end[i];
    const uint64_t endAt = size - tail + i;
    const uint16_t entries = Le16(e + 10);
    const uint32_t dirBytes = Le32(e + 12), dirAt = Le32(e + 16);
    if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || Le16(e + 8) != entries || entries == 0xFFFF ||
        dirBytes == 0xFFFFFFFF || dirAt == 0xFFFFFFFF)
        return Read::Whole;
    // A directory that does not end where the end record begins has data in front of the
    // archive, or between: libarchive moves every offset by the difference.
    if (uint64_t(dirAt) + dirBytes != endAt) return Read::Whole;
    if (dirBytes > lim.zipDirectoryBytes) return Read::Cut;
    // The directory most often lies within the stretch just read.
    std::vector<uint8_t> dir;
    if (dirAt >= size - tail) {
        dir.assign(end.begin() + std::ptrdiff_t(dirAt - (size - tail)), end.begin() + std::ptrdiff_t(endAt - (size - tail)));
    } else {
        dir.resize(dirBytes);
        if (dirBytes && (readAt(h, dirAt, dir.data(), dirBytes, &got) != IOERR_OK || got != dirBytes)) return Read::Whole;
    }

    // Every record, for the offsets (libarchive takes members in the order of their local
    // headers, Limits::members of them); the wanted ones kept.
    std::vector<uint64_t> offsets;
    offsets.reserve(entries);
    std::vector<Wanted> found;
    uint32_t at = 0;
    for (uint32_t k = 0; k < entries; ++k) {
        if (dirBytes - at < kRecordBytes) return Read::Whole;
        const uint8_t *r = &dir[at];
        if (std::memcmp(r, "PK\1\2", 4) != 0) return Read::Whole;
        const uint32_t length = kRecordBytes + uint32_t(Le16(r + 28)) + Le16(r + 30) + Le16(r + 32);
        if (dirBytes - at < length) return Read::Whole;
        const uint32_t local = Le32(r + 42);
        if (Le32(r + 20) == 0xFFFFFFFF || Le32(r + 24) == 0xFFFFFFFF || local == 0xFFFFFFFF) return Read::Whole;
        offsets.push_back(local);
        const std::string_view name(reinterpret_cast<const char *>(r + kRecordBytes), Le16(r + 28));
        if (std::binary_search(wanted.begin(), wanted.end(), name, std::less<>())) found.push_back({local, at, length, name});
        at += length;
    }
    if (at != dirBytes) return Read::Whole;
    std::sort(offsets.begin(), offsets.end());
    if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end()) return Read::Whole;
    // The first of a name, in the order of the local headers, among those libarchive looks at.
    if (lim.members == 0) return Read::Done;
    const uint64_t last = offsets.size() > lim.members ? offsets[lim.members - 1] : UINT64_MAX;
    std::sort(found.begin(), found.end(), [](const Wanted &a, const Wanted &b) { return a.local < b.local; });

    for (const Wanted &w : found) {
        if (w.local > last) break;
        if (z.entries_.count(std::string(w.name))) continue;
        // The member's local header, its name and extra field, and its data, all in front of
        // the directory: what the view holds of the file.
        uint8_t lh[kLocalBytes];
        if (readAt(h, w.local, lh, kLocalBytes, &got) != IOERR_OK || got != kLocalBytes) return Read::Whole;
        const uint8_t *r = &dir[w.record];
        if (std::memcmp(lh, "PK\3\4", 4) != 0 ||
            w.local + kLocalBytes + Le16(lh + 26) + Le16(lh + 28) + Le32(r + 20) > dirAt)
            return Read::Whole;
        Source src{h, 0};
        src.base = w.local;
        src.span = dirAt - w.local;
        // Its directory record, pointing at the view's start, and an end record for a directory
        // of that one record.  libarchive looks for a ZIP64 locator 20 bytes before the end
        // record: a record whose last bytes could be taken for one leaves the archive to it.
        src.made.assign(r, r + w.length);
        if (std::memcmp(&src.made[w.length - 20], "PK\6\7", 4) == 0) return Read::Whole;
        PutLe32(&src.made[42], 0);
        const size_t endPos = src.made.size();
        src.made.resize(endPos + kEndBytes);
        uint8_t *me = &src.made[endPos];
        std::memcpy(me, "PK\5\6", 4);
        PutLe16(me + 8, 1);
        PutLe16(me + 10, 1);
        PutLe32(me + 12, w.length);
        PutLe32(me + 16, uint32_t(src.span));
        src.size = src.span + src.made.size();
        struct archive *a = OpenArchive(src);
        if (!a) return Read::Whole;
        // The directory names the member, as every reader that lists the archive sees it;
        // its local header's own copy of the name is not asked.
        struct archive_entry *ae;
        const int res = archive_read_next_header(a, &ae);
        if (res != ARCHIVE_OK && res != ARCHIVE_WARN) {
            archive_read_free(a);
            continue;
        }
        z.entries_.emplace(std::string(w.name), ReadMember(a, lim));
        archive_read_free(a);
    }
    return Read::Done;
}

// libarchive's listing of the whole archive, each member's name read from its local header.
std::unique_ptr<ContainerReader> ListWhole(IOHandle h, uint64_t size, const std::vector<std::string> &wanted,
                                           const Limits &lim, bool &cut)
{
    Source src{h, size};
    // The end record is looked for in the last 64 KiB and a little more, in blocks of the
    // read buffer; then the directory is read.
    src.budget = lim.zipDirectoryBytes + 4 * src.buf.size();
    struct archive *a = OpenArchive(src);
    if (!a) {
        cut = src.cut;
        return nullptr;
    }
    auto z = std::make_unique<Zip>();
    struct archive_entry *e;
    uint32_t seen = 0;
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        src.budget = UINT64_MAX;
        if (++seen > lim.members) break;
        const char *name = archive_entry_pathname(e);
        if (!name || !std::binary_search(wanted.begin(), wanted.end(), std::string(name))) continue;
        if (z->entries_.count(name)) continue;
        z->entries_.emplace(name, ReadMember(a, lim));
    }
    archive_read_free(a);
    if (src.cut) {
        cut = true;
        return nullptr;
    }
    return z;
}

}  // namespace

bool ZipSupported() { return true; }

std::unique_ptr<ContainerReader> OpenZip(IOHandle h, uint64_t size, const std::vector<std::string> &wanted,
                                         const Limits &lim, bool &cut)
{
    cut = false;
    uint8_t sig[4];
    uint32_t got = 0;
    if (readAt(h, 0, sig, 4, &got) != IOERR_OK || got != 4 || sig[0] != 'P' || sig[1] != 'K') return nullptr;
    if (lim.zipByDirectory) {
        auto z = std::make_unique<Zip>();
        switch (ReadByDirectory(h, size, wanted, lim, *z)) {
        case Read::Done:
            return z;
        case Read::Cut:
            cut = true;
            return nullptr;
        case Read::Whole:
            break;
        }
    }
    return ListWhole(h, size, wanted, lim, cut);
}

}  // namespace pronom


#else

namespace pronom {

bool ZipSupported() { return false; }

std::unique_ptr<ContainerReader> OpenZip(IOHandle, uint64_t, const std::vector<std::string> &, const Limits &,
                                         bool &cut)
{
    cut = false;
    return nullptr;
}

}  // namespace pronom

#endif
