// ZIP archives as containers, read by libarchive through the caller's handle.  Members are
// named by their full path ('/' between directories); only the members some container
// signature names are inflated, each no further than Limits::memberScanBytes.
#include "pr_container.h"

#ifdef VYFI_HAVE_LIBARCHIVE

#include <algorithm>
#include <map>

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
};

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
    if (readAt(s->h, s->pos, s->buf.data(), want, &got) != IOERR_OK) return -1;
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

}  // namespace

bool ZipSupported() { return true; }

std::unique_ptr<ContainerReader> OpenZip(IOHandle h, uint64_t size, const std::vector<std::string> &wanted,
                                         const Limits &lim, bool &cut)
{
    cut = false;
    uint8_t sig[4];
    uint32_t got = 0;
    if (readAt(h, 0, sig, 4, &got) != IOERR_OK || got != 4 || sig[0] != 'P' || sig[1] != 'K') return nullptr;
    struct archive *a = archive_read_new();
    if (!a) return nullptr;
    archive_read_support_format_zip_seekable(a);
    Source src{h, size};
    // The end record is looked for in the last 64 KiB and a little more, in blocks of the
    // read buffer; then the directory is read.
    src.budget = lim.zipDirectoryBytes + 4 * src.buf.size();
    archive_read_set_read_callback(a, ReadCb);
    archive_read_set_seek_callback(a, SeekCb);
    archive_read_set_skip_callback(a, SkipCb);
    archive_read_set_callback_data(a, &src);
    auto z = std::make_unique<Zip>();
    if (archive_read_open1(a) != ARCHIVE_OK) {
        archive_read_free(a);
        cut = src.cut;
        return nullptr;
    }
    struct archive_entry *e;
    uint32_t seen = 0;
    std::vector<uint8_t> chunk(64 * 1024);
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        src.budget = UINT64_MAX;
        if (++seen > lim.members) break;
        const char *name = archive_entry_pathname(e);
        if (!name || !std::binary_search(wanted.begin(), wanted.end(), std::string(name))) continue;
        if (z->entries_.count(name)) continue;
        Entry en;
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
        z->entries_.emplace(name, std::move(en));
    }
    archive_read_free(a);
    if (src.cut) {
        cut = true;
        return nullptr;
    }
    return z;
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
