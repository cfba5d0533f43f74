// OLE2 compound files, read-only and bounded.
//
// Layout (all numbers little-endian; the offsets are named below):
//   header, 512 bytes at offset 0: signature D0 CF 11 E0 A1 B1 1A E1; byte order mark FE FF at
//   0x1C; sector shift at 0x1E (9: 512-byte sectors, 12: 4096); mini-sector shift at 0x20 (6);
//   number of allocation-table (FAT) sectors at 0x2C; first directory sector at 0x30; the
//   mini-stream cutoff at 0x38, which the format fixes at 4,096 (so the field is not read);
//   first mini-FAT sector at 0x3C; first extra allocation-table (DIFAT) sector at 0x44; the
//   first 109 FAT sector numbers at 0x4C.
//   Sector n lies at (n + 1) << shift.  The FAT holds, per sector, the number of the next sector
//   of its chain; each DIFAT sector holds further FAT sector numbers and, last, the next DIFAT
//   sector.  The directory is a chain of 128-byte entries: name (UTF-16LE, 64 bytes), name
//   length in bytes counting its terminating NUL (0x40; the name is length / 2 - 1 units), type
//   (0x42: 1 storage, 2 stream, 5 root), left and right sibling and child (0x44, 0x48, 0x4C),
//   class id (0x50), first sector (0x74), size (0x78; only its low 32 bits count with 512-byte
//   sectors).  Entry 0 is the root; its child is the top of a binary tree of the root's
//   children, linked through the sibling fields.  A stream smaller than 4,096 bytes lives in the
//   mini stream (the root's own chain), in 64-byte mini sectors chained through the mini FAT.
//
// Nothing from the file is trusted: a chain is followed only through sectors that exist in the
// file and never twice through the same sector, so its length is at most the file's sector
// count; the directory tree is walked with an explicit stack and a mark per entry, so any shape
// of tree costs time linear in the directory.  Chains are extended lazily, only as far as the
// bytes asked for, and each step of a chain reads at most one allocation-table sector.
//
// Memory.  What the reader holds grows with what the file really contains, never with what its
// numbers claim:
//   - allocation-table sectors are cached by their physical sector number, at most kCacheBytes
//     (1 MiB) in all; a DIFAT that names one FAT sector twice ends the FAT there, so a few
//     physical sectors cannot stand for many table indices;
//   - the directory keeps only entries in use (storage, stream, root), 36 bytes each for 128
//     bytes of the file, at most 2^20 entries (kMaxEntries) walked;
//   - FAT sector numbers: 4 bytes per distinct sector the header and the DIFAT name;
//   - per chain (directory, mini FAT, mini stream, DIFAT and at most kCursors stream cursors):
//     4 bytes per sector walked (8 while the list grows), and a record of the sectors taken
//     that costs at most 16 bytes per sector walked and never more than a bitmap of every
//     addressable sector (1 bit each).
// A chain never takes a sector twice, so each of its steps past the first reads its own
// 4-byte allocation-table entry of the file, and each directory entry kept is 128 bytes of
// it.  Beyond the 1 MiB cache and a few kilobytes, a storage therefore holds at most 6 bytes
// per byte of allocation table that a chain walked (six times the plain list of sectors any
// reader of that chain keeps), with at most 2 + kCursors chains walking at once, and 0.3
// bytes per byte of directory.
#include "ut_cfb.h"

#include "vy_utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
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
constexpr size_t kCacheBytes = size_t(1) << 20;

// Header fields.
constexpr uint32_t kHdrByteOrder = 0x1C;    // FE FF
constexpr uint32_t kHdrSectorShift = 0x1E;  // 9 or 12
constexpr uint32_t kHdrMiniShift = 0x20;    // 6
constexpr uint32_t kHdrFatCount = 0x2C;
constexpr uint32_t kHdrFirstDir = 0x30;
constexpr uint32_t kHdrFirstMiniFat = 0x3C;
constexpr uint32_t kHdrFirstDifat = 0x44;
constexpr uint32_t kHdrFat = 0x4C;  // the first kHeaderFatEntries FAT sector numbers

// Directory-entry fields.
constexpr uint32_t kEntName = 0x00;  // 32 UTF-16LE units
constexpr uint32_t kEntNameLength = 0x40;
constexpr uint32_t kEntType = 0x42;
constexpr uint32_t kEntLeft = 0x44;
constexpr uint32_t kEntRight = 0x48;
constexpr uint32_t kEntChild = 0x4C;
constexpr uint32_t kEntClassId = 0x50;
constexpr uint32_t kEntStart = 0x74;
constexpr uint32_t kEntSize = 0x78;

enum : uint8_t { kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };

uint16_t Le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const unsigned char *p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// Reads as much of [at, at + size) as the source holds; *failed when the source reported an error.
uint32_t ReadSome(const Source &src, uint64_t at, void *dst, uint32_t size, bool *failed = nullptr)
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

bool SoundShift(uint16_t shift) { return shift == 9 || shift == 12; }

// Up to 32 UTF-16 units of a directory name, ending at the first NUL or at the stated length.
struct Name {
    char16_t units[32];
    uint8_t count;
};

// The length field counts the terminating NUL, so a length of 10 is four units whatever the
// fifth slot holds.
Name DecodeName(const unsigned char *entry)
{
    Name n{};
    const uint32_t length = Le16(entry + kEntNameLength);
    const uint32_t limit = length < 2 ? 0 : std::min<uint32_t>(length / 2 - 1, 32);
    while (n.count < limit) {
        char16_t u = char16_t(Le16(entry + kEntName + 2 * n.count));
        if (u == 0) break;
        n.units[n.count++] = u;
    }
    return n;
}

uint32_t HashUnits(const char16_t *u, uint32_t count)
{
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) {
        h = (h ^ (u[i] & 0xFF)) * 16777619u;
        h = (h ^ (u[i] >> 8)) * 16777619u;
    }
    return h;
}

// UTF-8 to UTF-16 units; false for malformed input or a name longer than a directory name.
bool Utf8ToUnits(const char *s, Name *out)
{
    out->count = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    const size_t n = std::strlen(s);
    for (size_t i = 0; i < n;) {
        uint32_t c = 0;
        const size_t len = vyutf8::Decode(p + i, n - i, &c);
        if (len == 0) return false;
        i += len;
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

// Unpaired surrogates become U+FFFD.
std::string UnitsToUtf8(const Name &n)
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
        vyutf8::Append(s, c);
    }
    return s;
}

// A directory entry in use.
struct Entry {
    uint32_t number;  // its place in the directory
    uint32_t left, right, child, start;
    uint64_t size;
    uint32_t nameHash;
    uint8_t type;
    uint8_t nameUnits;
};

// Empties a vector and gives its memory back.  (Not shrink_to_fit, whose moving copy makes
// the library export a symbol of the standard library's in checking builds.)
template <typename T> void Release(std::vector<T> &v) { std::vector<T>().swap(v); }

uint64_t SplitMix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The sectors a chain has taken.  A short chain keeps them in an open-addressed set (at most
// 16 bytes a sector); once the set would outgrow a bitmap of every sector below the limit it
// becomes that bitmap.  The hash is keyed per set, so sector numbers chosen by a file cannot
// make its probes long; should one still run long, the set becomes the bitmap.
class TakenSectors {
public:
    void reset(uint32_t limit)
    {
        limit_ = limit;
        count_ = 0;
        Release(slots_);
        Release(bits_);
        static std::atomic<uint64_t> sets{0};
        key_ = SplitMix(reinterpret_cast<uintptr_t>(this) ^ sets.fetch_add(1, std::memory_order_relaxed));
    }

    // Takes s (below the limit); false when it was taken before.
    bool take(uint32_t s)
    {
        if (!bits_.empty()) return setBit(s);
        if ((count_ + 1) * 2 > slots_.size()) {
            const size_t cap = std::max<size_t>(16, slots_.size() * 2);
            if (cap * sizeof(uint32_t) > bitmapBytes()) {
                toBitmap();
                return setBit(s);
            }
            rehash(cap);
        }
        const size_t mask = slots_.size() - 1;
        size_t i = slot(s), probes = 0;
        while (slots_[i] != kEmpty) {
            if (slots_[i] == s) return false;
            i = (i + 1) & mask;
            if (++probes > 64) {
                toBitmap();
                return setBit(s);
            }
        }
        slots_[i] = s;
        ++count_;
        return true;
    }

    size_t bytes() const { return slots_.capacity() * sizeof(uint32_t) + bits_.capacity() * sizeof(uint64_t); }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;  // never below a limit of at most 2^26

    size_t bitmapBytes() const { return (size_t(limit_) + 63) / 64 * sizeof(uint64_t); }
    size_t slot(uint32_t s) const { return size_t(SplitMix(key_ ^ s)) & (slots_.size() - 1); }

    bool setBit(uint32_t s)
    {
        const uint64_t bit = uint64_t(1) << (s % 64);
        if (bits_[s / 64] & bit) return false;
        bits_[s / 64] |= bit;
        return true;
    }

    void rehash(size_t cap)
    {
        std::vector<uint32_t> old = std::move(slots_);
        slots_.assign(cap, kEmpty);
        for (uint32_t v : old) {
            if (v == kEmpty) continue;
            size_t i = slot(v);
            while (slots_[i] != kEmpty) i = (i + 1) & (cap - 1);
            slots_[i] = v;
        }
    }

    void toBitmap()
    {
        bits_.assign((size_t(limit_) + 63) / 64, 0);
        for (uint32_t v : slots_)
            if (v != kEmpty) setBit(v);
        Release(slots_);
    }

    uint32_t limit_ = 0;
    size_t count_ = 0;
    uint64_t key_ = 0;
    std::vector<uint32_t> slots_;
    std::vector<uint64_t> bits_;
};

// A chain of sectors, taken lazily: sectors[i] is the chain's i-th sector.  A chain that comes
// back to a sector it took ends there.
struct Chain {
    uint32_t next = kFreeSector;
    uint32_t limit = 0;  // sector numbers at or above this are absent
    bool ended = true;
    std::vector<uint32_t> sectors;
    TakenSectors taken;

    void reset(uint32_t first, uint32_t lim)
    {
        next = first;
        limit = lim;
        ended = false;
        Release(sectors);
        taken.reset(lim);
    }

    // The next sector of the chain, taken; false (and the chain ended) when it is absent or
    // was taken before.
    bool takeNext()
    {
        if (ended) return false;
        const uint32_t s = next;
        if (s >= limit || !taken.take(s)) {
            ended = true;
            return false;
        }
        sectors.push_back(s);
        return true;
    }

    size_t bytes() const { return sectors.capacity() * sizeof(uint32_t) + taken.bytes(); }
};

// Allocation-table sectors (FAT and mini FAT alike) by physical sector number, direct-mapped
// into kCacheBytes: a sector that is pushed out is read again when it is next needed.
class TableCache {
public:
    void init(uint32_t perSector, uint32_t fileSectors)
    {
        perSector_ = perSector;
        const size_t slots = std::max<size_t>(1, std::min<size_t>(kCacheBytes / (perSector * sizeof(uint32_t)), fileSectors));
        tags_.assign(slots, kFreeSector);
        data_.clear();
        data_.resize(slots);
    }

    // The numbers of physical sector `sector`, or null when its slot holds another one.
    const uint32_t *find(uint32_t sector) const
    {
        const size_t i = sector % tags_.size();
        return tags_[i] == sector ? data_[i].get() : nullptr;
    }

    // The slot for `sector`, to be filled by the caller.
    uint32_t *place(uint32_t sector)
    {
        const size_t i = sector % tags_.size();
        if (!data_[i]) data_[i].reset(new uint32_t[perSector_]);
        tags_[i] = sector;
        return data_[i].get();
    }

    size_t bytes() const
    {
        size_t n = tags_.capacity() * sizeof(uint32_t) + data_.capacity() * sizeof(data_[0]);
        for (const auto &d : data_)
            if (d) n += perSector_ * sizeof(uint32_t);
        return n;
    }

private:
    uint32_t perSector_ = 128;
    std::vector<uint32_t> tags_;
    std::vector<std::unique_ptr<uint32_t[]>> data_;
};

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
    std::vector<uint32_t> fatSectors;  // FAT sector numbers, in order, each once
    TableCache tables;
    Chain miniFatChain;
    Chain miniStream;
    std::vector<uint32_t> dirSectors;
    std::vector<Entry> entries;      // the entries in use, by ascending number
    std::vector<uint32_t> children;  // indices into entries of the root's children, ascending
    std::array<Cursor, kCursors> cursors;
    uint64_t uses = 0;
    std::vector<unsigned char> buf;  // one sector

    uint64_t sectorOffset(uint32_t s) const { return (uint64_t(s) + 1) << shift; }

    // The numbers held by one sector of an allocation table; numbers past the file's end read
    // as free, which ends every chain that reaches them.
    uint32_t tableEntry(uint32_t sector, uint32_t i)
    {
        if (sector >= sectors) return kFreeSector;
        if (const uint32_t *v = tables.find(sector)) return v[i];
        uint32_t *v = tables.place(sector);
        std::fill(v, v + perSector, kFreeSector);
        uint32_t got = ReadSome(src, sectorOffset(sector), buf.data(), sectorSize);
        for (uint32_t k = 0; k < got / 4; ++k) v[k] = Le32(buf.data() + 4 * k);
        return v[i];
    }

    uint32_t fatNext(uint32_t s)
    {
        uint32_t k = s / perSector;
        if (k >= fatSectors.size()) return kFreeSector;
        return tableEntry(fatSectors[k], s % perSector);
    }

    // The mini FAT's k-th sector exists only once its chain reaches it, so k stays below the
    // file's sector count.
    uint32_t miniFatNext(uint32_t m)
    {
        uint32_t k = m / perSector;
        if (!reach(miniFatChain, k, false)) return kFreeSector;
        return tableEntry(miniFatChain.sectors[k], m % perSector);
    }

    // Extends the chain until it holds sector number `index`; false when it ends first.
    bool reach(Chain &c, size_t index, bool mini)
    {
        while (c.sectors.size() <= index && c.takeNext())
            c.next = mini ? miniFatNext(c.sectors.back()) : fatNext(c.sectors.back());
        return index < c.sectors.size();
    }

    const Entry *entry(uint32_t number) const
    {
        auto it = std::lower_bound(entries.begin(), entries.end(), number,
                                   [](const Entry &e, uint32_t n) { return e.number < n; });
        return it != entries.end() && it->number == number ? &*it : nullptr;
    }

    uint64_t entryOffset(uint32_t e) const
    {
        uint32_t per = sectorSize / kEntrySize;
        return sectorOffset(dirSectors[e / per]) + uint64_t(e % per) * kEntrySize;
    }

    bool readName(uint32_t e, Name *out)
    {
        unsigned char raw[kEntrySize];
        if (ReadSome(src, entryOffset(e), raw, kEntrySize) != kEntrySize) return false;
        *out = DecodeName(raw);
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

    size_t bytes() const
    {
        size_t n = sizeof(*this) + buf.capacity() + tables.bytes() + miniFatChain.bytes() + miniStream.bytes();
        n += (fatSectors.capacity() + dirSectors.capacity() + children.capacity()) * sizeof(uint32_t);
        n += entries.capacity() * sizeof(Entry);
        for (const Cursor &c : cursors) n += c.chain.bytes();
        return n;
    }

    bool load();
};

bool HasSignature(const Source &src)
{
    unsigned char sig[8];
    return src.read && ReadSome(src, 0, sig, 8) == 8 && std::memcmp(sig, kSignature, 8) == 0;
}

bool RootClassId(const Source &src, unsigned char out[16])
{
    if (!src.read) return false;
    unsigned char h[kHdrFirstDir + 4];
    if (ReadSome(src, 0, h, sizeof h) != sizeof h || std::memcmp(h, kSignature, 8) != 0) return false;
    uint16_t shift = Le16(h + kHdrSectorShift);
    uint32_t firstDir = Le32(h + kHdrFirstDir);
    if (!SoundShift(shift) || firstDir > kMaxRegularSector) return false;
    uint64_t at = ((uint64_t(firstDir) + 1) << shift) + kEntClassId;
    if (at + 16 > src.size) return false;
    return ReadSome(src, at, out, 16) == 16;
}

bool Storage::load()
{
    unsigned char h[kHeaderSize];
    if (src.size < kHeaderSize || ReadSome(src, 0, h, kHeaderSize) != kHeaderSize) return false;
    if (std::memcmp(h, kSignature, 8) != 0 || h[kHdrByteOrder] != 0xFE || h[kHdrByteOrder + 1] != 0xFF) return false;
    if (!SoundShift(Le16(h + kHdrSectorShift)) || Le16(h + kHdrMiniShift) != kMiniShift) return false;
    shift = Le16(h + kHdrSectorShift);
    sectorSize = 1u << shift;
    perSector = sectorSize / 4;
    buf.resize(sectorSize);
    uint64_t present = src.size > sectorSize ? ((src.size - sectorSize) + sectorSize - 1) >> shift : 0;
    sectors = uint32_t(std::min<uint64_t>(present, kMaxSectors));
    tables.init(perSector, sectors);

    // FAT sector numbers: from the header, then the DIFAT chain, as many as can describe a
    // sector of this file.  A number named twice ends the list: in a sound file every FAT
    // sector is one of its own.
    uint64_t want = std::min<uint64_t>(Le32(h + kHdrFatCount), (uint64_t(sectors) + perSector - 1) / perSector);
    TakenSectors named;
    named.reset(sectors);
    bool repeated = false;
    auto add = [&](uint32_t s) {  // numbers past the file read as free, however often named
        if (s < sectors && !named.take(s)) repeated = true;
        else fatSectors.push_back(s);
    };
    for (uint32_t i = 0; i < kHeaderFatEntries && fatSectors.size() < want && !repeated; ++i)
        add(Le32(h + kHdrFat + 4 * i));
    Chain difat;
    difat.reset(Le32(h + kHdrFirstDifat), sectors);
    while (fatSectors.size() < want && !repeated && difat.takeNext()) {
        const uint32_t s = difat.sectors.back();
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < want && !repeated; ++i)
            add(tableEntry(s, i));
        difat.next = tableEntry(s, perSector - 1);
    }

    // The directory, as far as its chain holds and the entry cap allows; entries not in use
    // (free, or of no type) are skipped, as nothing can reach them.
    const uint32_t perDir = sectorSize / kEntrySize;
    Chain dir;
    dir.reset(Le32(h + kHdrFirstDir), sectors);
    uint32_t number = 0;
    for (size_t i = 0; number + perDir <= kMaxEntries && reach(dir, i, false); ++i) {
        uint32_t got = ReadSome(src, sectorOffset(dir.sectors[i]), buf.data(), sectorSize);
        for (uint32_t k = 0; k + 1 <= got / kEntrySize; ++k, ++number) {
            const unsigned char *p = buf.data() + k * kEntrySize;
            const uint8_t type = p[kEntType];
            if (type != kTypeStorage && type != kTypeStream && type != kTypeRoot) continue;
            Name n = DecodeName(p);
            Entry e;
            e.number = number;
            e.left = Le32(p + kEntLeft);
            e.right = Le32(p + kEntRight);
            e.child = Le32(p + kEntChild);
            e.start = Le32(p + kEntStart);
            e.size = shift == 9 ? Le32(p + kEntSize) : Le64(p + kEntSize);
            e.nameHash = HashUnits(n.units, n.count);
            e.type = type;
            e.nameUnits = n.count;
            entries.push_back(e);
        }
        if (got < sectorSize) break;  // cut short: entries past here are gone
    }
    dirSectors = std::move(dir.sectors);
    if (entries.empty() || entries[0].number != 0 || entries[0].type != kTypeRoot) return false;
    std::vector<Entry>(entries.begin(), entries.end()).swap(entries);  // no spare capacity

    // The root's children: its child and everything reachable from there through sibling
    // links.  Mark 1: taken from the stack; 2: a child.
    const size_t n = entries.size();
    std::vector<uint8_t> mark(n, 0);
    mark[0] = 1;  // the root is nobody's child
    std::vector<uint32_t> stack;
    stack.push_back(entries[0].child);
    while (!stack.empty()) {
        const uint32_t link = stack.back();
        stack.pop_back();
        if (link == kNoEntry) continue;
        const Entry *e = entry(link);
        if (!e || mark[size_t(e - entries.data())]) continue;
        const size_t i = size_t(e - entries.data());
        mark[i] = 1;
        if (e->type != kTypeStorage && e->type != kTypeStream) continue;  // a second root: its links mean nothing
        mark[i] = 2;
        stack.push_back(e->right);
        stack.push_back(e->left);
    }
    for (size_t i = 1; i < n; ++i)
        if (mark[i] == 2) children.push_back(uint32_t(i));

    // The mini stream and the mini FAT.
    const Entry &root = entries[0];
    miniStreamSize = root.size;
    uint64_t miniCap = std::min<uint64_t>((root.size + 63) >> kMiniShift, uint64_t(sectors) << (shift - kMiniShift));
    miniSectors = uint32_t(std::min<uint64_t>(miniCap, kMaxSectors));
    miniStream.reset(root.start, sectors);
    miniFatChain.reset(Le32(h + kHdrFirstMiniFat), sectors);
    return true;
}

Storage *OpenStorage(const Source &src)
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

void CloseStorage(Storage *s) { delete s; }

size_t StorageBytes(const Storage *s) { return s ? s->bytes() : 0; }

bool FindRootStream(Storage *s, const char *name, StreamRef *out)
{
    if (!s || !name || !out) return false;
    Name want;
    if (!Utf8ToUnits(name, &want)) return false;
    const uint32_t hash = HashUnits(want.units, want.count);
    for (uint32_t i : s->children) {
        const Entry &e = s->entries[i];
        if (e.type != kTypeStream || e.nameHash != hash || e.nameUnits != want.count) continue;
        Name have;
        if (!s->readName(e.number, &have) || have.count != want.count ||
            std::memcmp(have.units, want.units, want.count * sizeof(char16_t)) != 0)
            continue;
        out->entry = e.number;
        out->start = e.start;
        out->size = e.size;
        out->mini = e.size < kMiniCutoff;
        return true;
    }
    return false;
}

std::vector<std::string> RootChildren(Storage *s)
{
    std::vector<std::string> names;
    if (!s) return names;
    try {
        names.reserve(s->children.size());
        for (uint32_t i : s->children) {
            Name n{};
            s->readName(s->entries[i].number, &n);
            names.push_back(UnitsToUtf8(n));
        }
    } catch (const std::bad_alloc &) {
        // as many names as memory allowed
    }
    return names;
}

int ReadStream(Storage *s, const StreamRef &ref, uint64_t at, void *dst, uint32_t size, uint32_t *got)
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
            uint32_t n = ReadSome(s->src, fileAt, p + done, len, &failed);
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
