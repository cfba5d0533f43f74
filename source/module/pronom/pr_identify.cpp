// Identification of one file by the loaded signatures.
//
// As DROID and Siegfried answer: the binary signatures that match, less every format that
// another matching format has priority over (the direct HasPriorityOverFileFormatID entries);
// a format that names a container type (ZIP, OLE2) opens the container, and container
// signatures that match replace it; only when nothing matches, the formats of the name's
// extension, marked as such.
#include "pr_identify.h"

#include <algorithm>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "pr_container.h"
#include "pr_index.h"

namespace pronom {

namespace {

IOERR ReadFully(IOHandle h, uint8_t *dst, uint32_t size, uint32_t *got)
{
    *got = 0;
    while (*got < size) {
        uint32_t n = 0;
        IOERR e = h->procs->read(h, dst + *got, size - *got, &n);
        if (e != IOERR_OK) return e;
        if (n == 0) break;
        *got += n;
    }
    return IOERR_OK;
}

bool HasExt(const Format &f, const std::string &ext)
{
    return std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end();
}

// Whether a format is among those found: a scan while few are, a table by format once many are
// (a caller's signature file may give thousands of formats that all match one file).
class FoundFormats {
public:
    explicit FoundFormats(size_t formats) : formats_(formats) {}
    bool has(const std::vector<Found> &found, uint32_t fi)
    {
        if (mark_.empty()) {
            if (found.size() < 64) {
                for (const Found &f : found)
                    if (f.format == fi) return true;
                return false;
            }
            mark_.assign(formats_, 0);
            for (const Found &f : found) mark_[f.format] = 1;
        }
        return mark_[fi];
    }
    void add(uint32_t fi)
    {
        if (!mark_.empty()) mark_[fi] = 1;
    }

private:
    size_t formats_;
    std::vector<uint8_t> mark_;
};

// OLE2 stream names: every container signature's path is looked for once per file.
bool ContainerMatches(const Db &db, const ContainerSig &cs, ContainerReader &rd, const Limits &lim, uint32_t &warnings)
{
    for (const ContainerFile &f : cs.files) {
        Entry e;
        if (!rd.entry(f.path, e)) return false;
        if (f.sigs.empty()) continue;
        View v{e.head.data(), e.head.size(), e.tailRev.data(), e.tailRev.size(), e.size, nullptr, false};
        bool any = false;
        for (const Signature &s : f.sigs) {
            Budget b{lim.stepsPerSignature};
            if (MatchSignature(db, s, v, b, nullptr)) {
                any = true;
                break;
            }
            if (b.cut) warnings |= kWarnLimit;
        }
        if (!any) return false;
    }
    return true;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Thirty-two bytes a step; returns how many of dst's first bytes it wrote.
__attribute__((target("avx2"))) size_t ReverseWide(const uint8_t *src, size_t n, uint8_t *dst)
{
    const __m256i back = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                          10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + (n - i - 32)));
        // Bytes reversed within each half, then the halves swapped.
        const __m256i r = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, back), 0x4E);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), r);
    }
    return i;
}
#endif

// dst[i] = src[n - 1 - i]: a whole end window is reversed for every file whose candidates
// include an EOF-anchored sequence.
void ReverseInto(const uint8_t *src, size_t n, uint8_t *dst)
{
    size_t i = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) i = ReverseWide(src, n, dst);
#endif
    // Eight bytes a step.
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, src + (n - i - 8), 8);
        x = __builtin_bswap64(x);
        std::memcpy(dst + i, &x, 8);
    }
    for (; i < n; ++i) dst[i] = src[n - 1 - i];
}

// The candidates of the prefilter through the matcher.
void MatchCandidates(const Db &db, const View &v, const std::vector<uint32_t> &cand, const Limits &lim,
                     std::vector<Found> &found, uint32_t &warnings)
{
    // The end of the file reversed, made only when a candidate has an EOF-anchored sequence.
    View w = v;
    thread_local std::vector<uint8_t> rev;
    if (!w.eofRev && w.eof) {
        for (uint32_t si : cand)
            if (db.needsEnd[si]) {
                if (rev.size() < w.eofLen) rev.resize(w.eofLen);
                ReverseInto(w.eof, w.eofLen, rev.data());
                w.eofRev = rev.data();
                break;
            }
    }
    std::vector<Hit> hits;
    FoundFormats seen(db.formats.size());
    for (uint32_t si : cand) {
        if (db.sigFormats[si].empty()) continue;
        // Most candidates fail: first without recording where, which stops at the first full
        // match; the same steps in the same order, so a failure (or a cut) is the answer.
        Budget b{lim.stepsPerSignature};
        if (!MatchSignature(db, db.sigs[si], w, b, nullptr)) {
            if (b.cut) warnings |= kWarnLimit;
            continue;
        }
        b = Budget{lim.stepsPerSignature};
        if (!MatchSignature(db, db.sigs[si], w, b, &hits)) {
            if (b.cut) warnings |= kWarnLimit;
            continue;
        }
        for (uint32_t fi : db.sigFormats[si]) {
            if (seen.has(found, fi)) continue;
            seen.add(fi);
            Found f;
            f.format = fi;
            f.how = How::Signature;
            f.sigId = db.sigs[si].id;
            f.hits = hits;
            found.push_back(std::move(f));
        }
    }
}

bool NeedsEnd(const Db &db, const std::vector<uint32_t> &cand)
{
    for (uint32_t si : cand)
        if (db.needsEnd[si]) return true;
    return false;
}

// Reads size bytes of the file from at into dst: those that lie in the first got bytes, which
// start holds as read, from there, the rest from the file.  *got is the count delivered.
IOERR ReadEnd(IOHandle h, const uint8_t *start, uint32_t got, uint64_t at, uint8_t *dst, uint32_t size, uint32_t *out)
{
    uint32_t held = 0;
    if (at < got) {
        held = uint32_t(std::min<uint64_t>(got - at, size));
        std::memcpy(dst, start + at, held);
    }
    *out = held;
    if (held == size) return IOERR_OK;
    uint32_t g = 0;
    const IOERR e = readAt(h, at + held, dst + held, size - held, &g);
    *out = held + g;
    return e;
}

// Rounds up to a whole number of pages, at most the window.
uint32_t PagesFor(uint64_t n, uint32_t window)
{
    return uint32_t(std::min<uint64_t>((n + 4095) & ~uint64_t(4095), window));
}

}  // namespace

void MatchView(const Db &db, const View &v, const Limits &lim, std::vector<Found> &found, uint32_t &warnings)
{
    std::vector<uint32_t> cand;
    Candidates(db, v, cand);
    MatchCandidates(db, v, cand, lim, found, warnings);
}

// Drops the entries marked beaten, keeping the order of the rest.
static void Keep(std::vector<Found> &found, const std::vector<uint8_t> &beaten)
{
    size_t w = 0;
    for (size_t i = 0; i < found.size(); ++i)
        if (!beaten[i]) {
            if (w != i) found[w] = std::move(found[i]);
            ++w;
        }
    found.resize(w);
}

void ApplyPriorities(const Db &db, std::vector<Found> &found)
{
    // An entry is beaten when another entry's format has priority over its format.  Many
    // entries are sorted by format, so that each priority finds its losers by a search: a
    // signature file may give thousands of matching formats with many priorities each.
    const size_t n = found.size();
    if (n < 2) return;
    std::vector<uint8_t> beaten(n, 0);
    if (n < 64) {
        // Few, as for nearly every file: each priority against each entry.
        for (size_t i = 0; i < n; ++i)
            for (uint32_t loser : db.beats[found[i].format])
                for (size_t j = 0; j < n; ++j)
                    if (j != i && found[j].format == loser) beaten[j] = 1;
        Keep(found, beaten);
        return;
    }
    std::vector<std::pair<uint32_t, uint32_t>> byFormat(n);
    for (size_t j = 0; j < n; ++j) byFormat[j] = {found[j].format, uint32_t(j)};
    std::sort(byFormat.begin(), byFormat.end());
    // Per run of one format (at its first place in byFormat): the entry that beat it, once one
    // has (every entry of the run is beaten but that one), or kAll once two have.
    constexpr uint32_t kNone = UINT32_MAX, kAll = UINT32_MAX - 1;
    std::vector<uint32_t> beatenBy(n, kNone);
    for (size_t i = 0; i < n; ++i)
        for (uint32_t loser : db.beats[found[i].format]) {
            auto run = std::lower_bound(byFormat.begin(), byFormat.end(), std::pair<uint32_t, uint32_t>{loser, 0});
            if (run == byFormat.end() || run->first != loser) continue;
            uint32_t &by = beatenBy[size_t(run - byFormat.begin())];
            if (by == kAll || by == i) continue;
            for (auto e = run; e != byFormat.end() && e->first == loser; ++e)
                if (by != kNone || e->second != i) beaten[e->second] = 1;
            by = by == kNone ? uint32_t(i) : kAll;
        }
    Keep(found, beaten);
}

void IdentifyHandle(const Db &db, IOHandle h, const std::string &ext, const Limits &lim, Outcome &out)
{
    out = Outcome{};
    uint64_t size = UINT64_MAX;
    if (h->procs->getinfo(h, IOGETINFO_SIZE, &size) != IOERR_OK) size = UINT64_MAX;

    // The window buffers are kept per thread: a file costs no allocation of its own.
    thread_local std::vector<uint8_t> bof, eofFwd;
    if (bof.size() < lim.bofBytes) bof.resize(lim.bofBytes);
    if (eofFwd.size() < lim.eofBytes) eofFwd.resize(lim.eofBytes);
    uint32_t got = 0;
    IOERR e = h->procs->seek(h, 0, 0);
    if (e == IOERR_OK) e = ReadFully(h, bof.data(), lim.bofBytes, &got);
    if (e != IOERR_OK) {
        out.error = e;
        h->procs->seek(h, 0, 0);
        return;
    }
    if (got < lim.bofBytes) size = got;  // the whole file is in hand
    View v;
    v.bof = bof.data();
    v.bofLen = got;
    size_t eofLen = 0;
    uint32_t eofWindow = 0;  // the end window's length, when only its last eofLen bytes are read
    if (size != UINT64_MAX && size <= got) {
        eofLen = std::min<size_t>(size, lim.eofBytes);
        v.size = size;
        v.whole = true;
        v.eof = bof.data() + (size - eofLen);
    } else if (size != UINT64_MAX) {
        // The end of a large file: first only as far back as the EOF probes reach, read into
        // the end of the buffer, so that the rest, read in front of it, completes the window.
        // The window is the file's last eofBytes whatever the start window holds of them: in
        // a file shorter than the two windows they overlap, and the bytes the start window
        // already has are taken from it.
        const uint32_t n = uint32_t(std::min<uint64_t>(size, lim.eofBytes));
        const uint32_t near = std::min(n, PagesFor(db.index->endReach, lim.eofBytes));
        uint32_t g = 0;
        if (ReadEnd(h, bof.data(), got, size - near, eofFwd.data() + (n - near), near, &g) == IOERR_OK && g == near) {
            eofLen = near;
            v.eof = eofFwd.data() + (n - near);
            if (near < n) eofWindow = n;
        }
        v.size = size;
    }
    v.eofRev = nullptr;  // made by the matcher's step when a candidate needs it
    v.eofLen = eofLen;

    std::vector<Found> found;
    thread_local std::vector<uint32_t> cand;
    Candidates(db, v, cand);
    if (eofWindow && NeedsEnd(db, cand)) {
        // A candidate may look anywhere in the end window: the rest of it, or, where it cannot
        // be read, no end at all, as when the whole window's read fails.
        uint32_t g = 0;
        const uint32_t rest = eofWindow - uint32_t(eofLen);
        if (ReadEnd(h, bof.data(), got, size - eofWindow, eofFwd.data(), rest, &g) == IOERR_OK && g == rest) {
            v.eof = eofFwd.data();
            v.eofLen = eofWindow;
        } else {
            v.eof = nullptr;
            v.eofLen = 0;
            Candidates(db, v, cand);
        }
    }
    MatchCandidates(db, v, cand, lim, found, out.warnings);
    // Containers named by what matched, before priorities: a format whose binary signature
    // has priority over the container's own (Word 97 over OLE2) must not keep the container
    // signatures, which read the streams, from being asked.
    uint8_t types = 0;
    for (const Found &f : found) types |= db.trigger[f.format];
    ApplyPriorities(db, found);

    std::vector<Found> inside;
    FoundFormats seenInside(db.formats.size());
    for (unsigned t = 0; t < 2 && size != UINT64_MAX; ++t) {
        if (!(types & (1u << t))) continue;
        const ContainerType type = ContainerType(t);
        std::unique_ptr<ContainerReader> rd;
        if (type == ContainerType::Ole2) {
            rd = OpenOle2(h, size, lim);
        } else {
            std::vector<std::string> wanted;
            for (const ContainerSig &cs : db.containers)
                if (cs.type == type)
                    for (const ContainerFile &f : cs.files) wanted.push_back(f.path);
            std::sort(wanted.begin(), wanted.end());
            wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
            bool cut = false;
            rd = OpenZip(h, size, wanted, lim, cut);
            if (cut) out.warnings |= kWarnLimit;
        }
        if (!rd) continue;
        for (const ContainerSig &cs : db.containers) {
            if (cs.type != type || !ContainerMatches(db, cs, *rd, lim, out.warnings)) continue;
            for (uint32_t fi : cs.formats) {
                if (seenInside.has(inside, fi)) continue;
                seenInside.add(fi);
                Found f;
                f.format = fi;
                f.how = How::Container;
                f.sigId = cs.id;
                for (const ContainerFile &cf : cs.files) f.members.push_back(cf.path);
                inside.push_back(std::move(f));
            }
        }
        if (rd->cut()) out.warnings |= kWarnLimit;
    }
    if (!inside.empty()) {
        ApplyPriorities(db, inside);
        found = std::move(inside);
    }
    h->procs->seek(h, 0, 0);

    if (found.empty() && !ext.empty()) {
        auto it = db.byExtension.find(ext);
        if (it != db.byExtension.end())
            for (uint32_t fi : it->second) {
                Found f;
                f.format = fi;
                f.how = How::Extension;
                f.warnings = kWarnExtensionOnly;
                found.push_back(std::move(f));
            }
    }
    for (Found &f : found) {
        if (f.how != How::Extension && !ext.empty() && !db.formats[f.format].extensions.empty() &&
            !HasExt(db.formats[f.format], ext))
            f.warnings |= kWarnExtensionMismatch;
        out.warnings |= f.warnings;
    }
    if (found.size() > 1) out.warnings |= kWarnSeveral;
    out.found = std::move(found);
}

IOERR readAt(IOHandle h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    *got = 0;
    if (at > uint64_t(INT32_MAX)) return IOERR_TOOBIG;
    IOERR e = h->procs->seek(h, 0, int32_t(at));
    if (e != IOERR_OK) return e;
    return ReadFully(h, static_cast<uint8_t *>(dst), size, got);
}

}  // namespace pronom
