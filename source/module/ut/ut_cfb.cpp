// OLE2 compound files, read-only and bounded.
//
// Layout (all numbers little-endian):
//   header, 512 bytes at offset 0: signature D0 CF 11 E0 A1 B1 1A E1; byte order mark FE FF at
//   0x1C; sector shift at 0x1E (9: 512-byte sectors, 12: 4096); mini-sector shift at 0x20 (6);
//   number of allocation-table (FAT) sectors at 0x2C; first directory sector at 0x30; the
//   mini-stream cutoff at 0x38, which the format fixes at 4,096 (so the field is not read);
//   first mini-FAT sector at 0x3C; first extra allocation-table (DIFAT) sector
//   at 0x44; the first 109 FAT sector numbers at 0x4C.
//   Sector n lies at (n + 1) << shift.  The FAT holds, per sector, the number of the next sector
//   of its chain; each DIFAT sector holds further FAT sector numbers and, last, the next DIFAT
//   sector.  The directory is a chain of 128-byte entries: name (UTF-16LE, 64 bytes), name
//   length in bytes counting its terminating NUL (0x40; the name is length / 2 - 1 units), type (0x42: 1 storage, 2 stream, 5 root), left
//   and right sibling and child (0x44, 0x48, 0x4C), class id (0x50), first sector (0x74), size
//   (0x78; only its low 32 bits count with 512-byte sectors).  Entry 0 is the root; its child
//   is the top of a binary tree of the root's children, linked through the sibling fields.  A
//   stream smaller than 4,096 bytes lives in the mini stream (the root's own chain), in 64-byte
//   mini sectors chained through the mini FAT.
//
// Nothing from the file is trusted: a chain is followed only through sectors that exist in the
// file and never twice through the same sector (a bitmap per chain), so its length is at most
// the file's sector count; the directory tree is walked with an explicit stack and a mark per
// entry, so any shape of tree costs time linear in the directory.  Chains are extended lazily,
// only as far as the bytes asked for, and each sector of an allocation table is read at most
// once.
//
// Memory caps:
//   - sectors addressed: at most 2^26 (kMaxSectors); sectors past that count as absent;
//   - directory: at most 2^20 entries (kMaxEntries), 32 bytes each (32 MiB), plus one mark
//     byte, at most two stack slots and one child number per entry;
//   - FAT sector numbers: one per 128 (or 1024) sectors addressed, at most 2 MiB;
//   - per chain (directory, mini FAT, mini stream and at most kCursors stream cursors): one
//     bit per addressable sector (at most 8 MiB) and four bytes per sector walked;
//   - allocation-table caches: the sectors read, each once, and a pointer per table sector.
// So memory grows with the part of the file actually read, and the largest allocation is
// bounded whatever the header claims.
#include "ut_cfb.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace cfb {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;  // higher numbers are end and free marks
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint32_t kMaxSectors = 1u << 26;
constexpr uint32_t kMaxEntries = 1u << 20;
constexpr uint32_t kMiniShift = 6;
constexpr uint64_t kMiniCutoff = 4096;
constexpr uint32_t kHeaderFatEntries = 109;
constexpr size_t kCursors = 4;

enum : uint8_t { kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };

uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const unsigned char *p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// Reads as much of [at, at + size) as the source holds; *failed when the source reported an error.
uint32_t readSome(const Source &src, uint64_t at, void *dst, uint32_t size, bool *failed = nullptr)
{
    auto *p = static_cast<unsigned char *>(dst);
    uint32_t done = 0;
    while (done < size) {
        uint32_t got = 0;
        if (src.read(src.ctx, at + done, p + done, size - done, &got) != 0) {
            if (failed) *failed = true;
            break;
        }
        if (got == 0 || got > size - done) break;
        done += got;
    }
    return done;
}

bool soundShift(uint16_t shift) { return shift == 9 || shift == 12; }

// Up to 32 UTF-16 units of a directory name, ending at the first NUL or at the stated length.
struct Name {
    char16_t units[32];
    uint8_t count;
};

// The length field counts the terminating NUL, so a length of 10 is four units whatever the
// fifth slot holds.
Name decodeName(const unsigned char *entry)
{
    Name n{};
    const uint32_t length = le16(entry + 0x40);
    const uint32_t limit = length < 2 ? 0 : std::min<uint32_t>(length / 2 - 1, 32);
    while (n.count < limit) {
        char16_t u = char16_t(le16(entry + 2 * n.count));
        if (u == 0) break;
        n.units[n.count++] = u;
    }
    return n;
}

uint32_t hashUnits(const char16_t *u, uint32_t count)
{
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) {
        h = (h ^ (u[i] & 0xFF)) * 16777619u;
        h = (h ^ (u[i] >> 8)) * 16777619u;
    }
    return h;
}

// UTF-8 to UTF-16 units; false for malformed input or a name longer than a directory name.
bool utf8ToUnits(const char *s, Name *out)
{
    out->count = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        uint32_t c, extra;
        if (p[0] < 0x80) { c = p[0]; extra = 0; }
        else if (p[0] >= 0xC2 && p[0] <= 0xDF) { c = p[0] & 0x1F; extra = 1; }
        else if (p[0] >= 0xE0 && p[0] <= 0xEF) { c = p[0] & 0x0F; extra = 2; }
        else if (p[0] >= 0xF0 && p[0] <= 0xF4) { c = p[0] & 0x07; extra = 3; }
        else return false;
        for (uint32_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            c = c << 6 | (p[i] & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        p += extra + 1;
        if (c >= 0x10000) {
            if (out->count + 2 > 31) return false;
            c -= 0x10000;
            out->units[out->count++] = char16_t(0xD800 | c >> 10);
            out->units[out->count++] = char16_t(0xDC00 | (c & 0x3FF));
        } else {
            if (out->count + 1 > 31) return false;
            out->units[out->count++] = char16_t(c);
        }
    }
    return true;
}

void appendUtf8(std::string &s, uint32_t c)
{
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | c >> 18);
        s += char(0x80 | (c >> 12 & 0x3F));
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

// Unpaired surrogates become U+FFFD.
std::string unitsToUtf8(const Name &n)
{
    std::string s;
    for (uint32_t i = 0; i < n.count; ++i) {
        uint32_t c = n.units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n.count && n.units[i + 1] >= 0xDC00 && n.units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (n.units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(s, c);
    }
    return s;
}

struct Entry {
    uint32_t left, right, child, start;
    uint64_t size;
    uint32_t nameHash;
    uint8_t type;
    uint8_t nameUnits;
};

// A chain of sectors, taken lazily: sectors[i] is the chain's i-th sector.  `seen` marks the
// sectors taken, so a chain that comes back to one of them ends there.
struct Chain {
    uint32_t next = kFreeSector;
    uint32_t limit = 0;  // sector numbers at or above this are absent
    bool ended = true;
    std::vector<uint32_t> sectors;
    std::vector<uint64_t> seen;

    void reset(uint32_t first, uint32_t lim)
    {
        next = first;
        limit = lim;
        ended = false;
        sectors.clear();
        seen.clear();
    }
};

// Allocation-table sectors read so far, by their index in the table (null: not read yet).
using TableCache = std::vector<std::unique_ptr<uint32_t[]>>;

struct Cursor {
    bool used = false;
    uint32_t entry = 0, start = 0;
    bool mini = false;
    uint64_t lastUse = 0;
    Chain chain;
};

}  // namespace

struct Storage {
    Source src{};
    uint32_t shift = 9;
    uint32_t sectorSize = 512;
    uint32_t perSector = 128;      // 32-bit numbers per sector
    uint32_t sectors = 0;          // sectors present in the file (the last one may be cut)
    uint32_t miniSectors = 0;      // mini sectors the mini stream can hold
    uint64_t miniStreamSize = 0;
    std::vector<uint32_t> fatSectors;                            // FAT sector numbers, in order
    TableCache fat;      // FAT sector index -> its numbers
    TableCache miniFat;  // mini-FAT sector index -> its numbers
    Chain miniFatChain;
    Chain miniStream;
    std::vector<uint32_t> dirSectors;
    std::vector<Entry> entries;
    std::vector<uint32_t> children;  // entry numbers of the root's children, ascending
    std::array<Cursor, kCursors> cursors;
    uint64_t uses = 0;
    std::vector<unsigned char> buf;  // one sector

    uint64_t sectorOffset(uint32_t s) const { return (uint64_t(s) + 1) << shift; }

    // The numbers held by one sector of an allocation table; numbers past the file's end read
    // as free, which ends every chain that reaches them.
    std::unique_ptr<uint32_t[]> loadTable(uint32_t sector)
    {
        std::unique_ptr<uint32_t[]> v(new uint32_t[perSector]);
        std::fill(v.get(), v.get() + perSector, kFreeSector);
        if (sector < sectors) {
            uint32_t got = readSome(src, sectorOffset(sector), buf.data(), sectorSize);
            for (uint32_t i = 0; i < got / 4; ++i) v[i] = le32(buf.data() + 4 * i);
        }
        return v;
    }

    uint32_t fatNext(uint32_t s)
    {
        uint32_t k = s / perSector;
        if (k >= fatSectors.size()) return kFreeSector;
        if (fat.size() < fatSectors.size()) fat.resize(fatSectors.size());
        if (!fat[k]) fat[k] = loadTable(fatSectors[k]);
        return fat[k][s % perSector];
    }

    // The mini FAT's k-th sector exists only once its chain reaches it, so k stays below the
    // file's sector count.
    uint32_t miniFatNext(uint32_t m)
    {
        uint32_t k = m / perSector;
        if (k >= miniFat.size() || !miniFat[k]) {
            if (!reach(miniFatChain, k, false)) return kFreeSector;
            if (miniFat.size() <= k) miniFat.resize(size_t(k) + 1);
            miniFat[k] = loadTable(miniFatChain.sectors[k]);
        }
        return miniFat[k][m % perSector];
    }

    // Extends the chain until it holds sector number `index`; false when it ends first.
    bool reach(Chain &c, size_t index, bool mini)
    {
        while (c.sectors.size() <= index && !c.ended) {
            uint32_t s = c.next;
            if (s >= c.limit) { c.ended = true; break; }
            if (c.seen.empty()) c.seen.assign((size_t(c.limit) + 63) / 64, 0);
            uint64_t bit = uint64_t(1) << (s % 64);
            if (c.seen[s / 64] & bit) { c.ended = true; break; }
            c.seen[s / 64] |= bit;
            c.sectors.push_back(s);
            c.next = mini ? miniFatNext(s) : fatNext(s);
        }
        return index < c.sectors.size();
    }

    uint64_t entryOffset(uint32_t e) const
    {
        uint32_t per = sectorSize / kEntrySize;
        return sectorOffset(dirSectors[e / per]) + uint64_t(e % per) * kEntrySize;
    }

    bool readName(uint32_t e, Name *out)
    {
        unsigned char raw[kEntrySize];
        if (readSome(src, entryOffset(e), raw, kEntrySize) != kEntrySize) return false;
        *out = decodeName(raw);
        return true;
    }

    Cursor &cursorFor(const StreamRef &ref)
    {
        ++uses;
        Cursor *victim = &cursors[0];
        for (Cursor &c : cursors) {
            if (c.used && c.entry == ref.entry && c.start == ref.start && c.mini == ref.mini) {
                c.lastUse = uses;
                return c;
            }
            if (!c.used || (victim->used && c.lastUse < victim->lastUse)) victim = &c;
        }
        victim->used = true;
        victim->entry = ref.entry;
        victim->start = ref.start;
        victim->mini = ref.mini;
        victim->lastUse = uses;
        victim->chain.reset(ref.start, ref.mini ? miniSectors : sectors);
        return *victim;
    }

    bool load();
};

bool hasSignature(const Source &src)
{
    unsigned char sig[8];
    return src.read && readSome(src, 0, sig, 8) == 8 && std::memcmp(sig, kSignature, 8) == 0;
}

bool rootClassId(const Source &src, unsigned char out[16])
{
    if (!src.read) return false;
    unsigned char h[0x34];
    if (readSome(src, 0, h, sizeof h) != sizeof h || std::memcmp(h, kSignature, 8) != 0) return false;
    uint16_t shift = le16(h + 0x1E);
    uint32_t firstDir = le32(h + 0x30);
    if (!soundShift(shift) || firstDir > kMaxRegularSector) return false;
    uint64_t at = ((uint64_t(firstDir) + 1) << shift) + 0x50;
    if (at + 16 > src.size) return false;
    return readSome(src, at, out, 16) == 16;
}

bool Storage::load()
{
    unsigned char h[kHeaderSize];
    if (src.size < kHeaderSize || readSome(src, 0, h, kHeaderSize) != kHeaderSize) return false;
    if (std::memcmp(h, kSignature, 8) != 0 || h[0x1C] != 0xFE || h[0x1D] != 0xFF) return false;
    if (!soundShift(le16(h + 0x1E)) || le16(h + 0x20) != kMiniShift) return false;
    shift = le16(h + 0x1E);
    sectorSize = 1u << shift;
    perSector = sectorSize / 4;
    buf.resize(sectorSize);
    uint64_t present = src.size > sectorSize ? ((src.size - sectorSize) + sectorSize - 1) >> shift : 0;
    sectors = uint32_t(std::min<uint64_t>(present, kMaxSectors));

    // FAT sector numbers: from the header, then the DIFAT chain, as many as can describe a
    // sector of this file.
    uint64_t want = std::min<uint64_t>(le32(h + 0x2C), (uint64_t(sectors) + perSector - 1) / perSector);
    fatSectors.reserve(size_t(std::min<uint64_t>(want, kHeaderFatEntries)));
    for (uint32_t i = 0; i < kHeaderFatEntries && fatSectors.size() < want; ++i)
        fatSectors.push_back(le32(h + 0x4C + 4 * i));
    Chain difat;
    difat.reset(le32(h + 0x44), sectors);
    while (fatSectors.size() < want) {
        uint32_t s = difat.next;
        if (s >= difat.limit) break;
        if (difat.seen.empty()) difat.seen.assign((size_t(difat.limit) + 63) / 64, 0);
        uint64_t bit = uint64_t(1) << (s % 64);
        if (difat.seen[s / 64] & bit) break;
        difat.seen[s / 64] |= bit;
        std::unique_ptr<uint32_t[]> v = loadTable(s);
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < want; ++i) fatSectors.push_back(v[i]);
        difat.next = v[perSector - 1];
    }

    // The directory, as far as its chain holds and the entry cap allows.
    const uint32_t perDir = sectorSize / kEntrySize;
    Chain dir;
    dir.reset(le32(h + 0x30), sectors);
    for (size_t i = 0; entries.size() + perDir <= kMaxEntries && reach(dir, i, false); ++i) {
        uint32_t got = readSome(src, sectorOffset(dir.sectors[i]), buf.data(), sectorSize);
        for (uint32_t k = 0; k + 1 <= got / kEntrySize; ++k) {
            const unsigned char *p = buf.data() + k * kEntrySize;
            Name n = decodeName(p);
            Entry e;
            e.left = le32(p + 0x44);
            e.right = le32(p + 0x48);
            e.child = le32(p + 0x4C);
            e.start = le32(p + 0x74);
            e.size = shift == 9 ? le32(p + 0x78) : le64(p + 0x78);
            e.nameHash = hashUnits(n.units, n.count);
            e.type = p[0x42];
            e.nameUnits = n.count;
            entries.push_back(e);
        }
        if (got < sectorSize) break;  // cut short: entries past here are gone
    }
    dirSectors = std::move(dir.sectors);
    if (entries.empty() || entries[0].type != kTypeRoot) return false;

    // The root's children: its child and everything reachable from there through sibling
    // links.  Mark 1: taken from the stack; 2: a child.
    const uint32_t n = uint32_t(entries.size());
    std::vector<uint8_t> mark(n, 0);
    mark[0] = 1;  // the root is nobody's child
    std::vector<uint32_t> stack;
    stack.push_back(entries[0].child);
    while (!stack.empty()) {
        uint32_t i = stack.back();
        stack.pop_back();
        if (i == kNoEntry || i >= n || mark[i]) continue;
        mark[i] = 1;
        const Entry &e = entries[i];
        if (e.type != kTypeStorage && e.type != kTypeStream) continue;  // free or bogus: its links mean nothing
        mark[i] = 2;
        stack.push_back(e.right);
        stack.push_back(e.left);
    }
    for (uint32_t i = 1; i < n; ++i)
        if (mark[i] == 2) children.push_back(i);

    // The mini stream and the mini FAT.
    const Entry &root = entries[0];
    miniStreamSize = root.size;
    uint64_t miniCap = std::min<uint64_t>((root.size + 63) >> kMiniShift, uint64_t(sectors) << (shift - kMiniShift));
    miniSectors = uint32_t(std::min<uint64_t>(miniCap, kMaxSectors));
    miniStream.reset(root.start, sectors);
    miniFatChain.reset(le32(h + 0x3C), sectors);
    return true;
}

Storage *openStorage(const Source &src)
{
    if (!src.read) return nullptr;
    std::unique_ptr<Storage> s(new (std::nothrow) Storage);
    if (!s) return nullptr;
    s->src = src;
    try {
        if (!s->load()) return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return s.release();
}

void closeStorage(Storage *s) { delete s; }

bool findRootStream(Storage *s, const char *name, StreamRef *out)
{
    if (!s || !name || !out) return false;
    Name want;
    if (!utf8ToUnits(name, &want)) return false;
    const uint32_t hash = hashUnits(want.units, want.count);
    for (uint32_t i : s->children) {
        const Entry &e = s->entries[i];
        if (e.type != kTypeStream || e.nameHash != hash || e.nameUnits != want.count) continue;
        Name have;
        if (!s->readName(i, &have) || have.count != want.count ||
            std::memcmp(have.units, want.units, want.count * sizeof(char16_t)) != 0)
            continue;
        out->entry = i;
        out->start = e.start;
        out->size = e.size;
        out->mini = e.size < kMiniCutoff;
        return true;
    }
    return false;
}

std::vector<std::string> rootChildren(Storage *s)
{
    std::vector<std::string> names;
    if (!s) return names;
    try {
        names.reserve(s->children.size());
        for (uint32_t i : s->children) {
            Name n{};
            s->readName(i, &n);
            names.push_back(unitsToUtf8(n));
        }
    } catch (const std::bad_alloc &) {
        // as many names as memory allowed
    }
    return names;
}

int readStream(Storage *s, const StreamRef &ref, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    if (got) *got = 0;
    if (!s || !got || (!dst && size)) return -1;
    if (at >= ref.size || size == 0) return 0;
    const uint32_t want = uint32_t(std::min<uint64_t>(size, ref.size - at));
    auto *p = static_cast<unsigned char *>(dst);
    bool failed = false;
    uint32_t done = 0;
    try {
        Cursor &cur = s->cursorFor(ref);
        const uint32_t unitShift = ref.mini ? kMiniShift : s->shift;
        const uint32_t unit = 1u << unitShift;
        while (done < want) {
            const uint64_t pos = at + done;
            const uint64_t index = pos >> unitShift;
            const uint32_t within = uint32_t(pos & (unit - 1));
            if (index >= kMaxSectors || !s->reach(cur.chain, size_t(index), ref.mini)) break;
            uint32_t len = std::min(unit - within, want - done);
            uint64_t fileAt;
            if (ref.mini) {
                // A mini sector is 64 bytes of the mini stream, so it never straddles a sector.
                const uint64_t miniAt = (uint64_t(cur.chain.sectors[index]) << kMiniShift) + within;
                if (miniAt >= s->miniStreamSize) break;
                len = uint32_t(std::min<uint64_t>(len, s->miniStreamSize - miniAt));
                if (!s->reach(s->miniStream, size_t(miniAt >> s->shift), false)) break;
                fileAt = s->sectorOffset(s->miniStream.sectors[miniAt >> s->shift]) + (miniAt & (s->sectorSize - 1));
            } else {
                fileAt = s->sectorOffset(cur.chain.sectors[index]) + within;
            }
            uint32_t n = readSome(s->src, fileAt, p + done, len, &failed);
            done += n;
            if (n < len) break;
        }
    } catch (const std::bad_alloc &) {
        failed = true;
    }
    *got = done;
    return done == 0 && failed ? -1 : 0;
}

}  // namespace cfb
