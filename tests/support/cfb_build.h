// Compound files for tests, built byte by byte so that each damage is one readable line:
// the builder lays out header, allocation table (FAT, with extra DIFAT sectors when the FAT
// outgrows the header's 109 slots), directory, mini FAT, mini stream and the large streams,
// and keeps the positions of each so a test can then break exactly one of them.
//
// Also a writer through libgsf with a chosen sector size, for the tests that take libgsf as
// the reference.
#pragma once

#include <gsf/gsf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace cfbtest {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kNone = 0xFFFFFFFF;        // no directory entry / free sector
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint8_t kStorage = 1, kStream = 2, kRoot = 5;

struct Entry {
    std::u16string name;
    uint8_t type = kStream;
    uint32_t left = kNone, right = kNone, child = kNone;
    Bytes data;                              // a stream's bytes
    std::array<unsigned char, 16> clsid{};
};

// A built file and where its parts went.
struct File {
    uint32_t shift = 9;
    Bytes bytes;
    std::vector<uint32_t> fat;       // sector numbers of the FAT sectors, in order
    std::vector<uint32_t> difat;     // sector numbers of the DIFAT sectors
    uint32_t dirStart = kEndOfChain;
    uint32_t miniFatStart = kEndOfChain;
    uint32_t miniStreamStart = kEndOfChain;
    std::vector<uint32_t> start;     // per entry: first sector (mini sector for small streams)
    std::vector<bool> mini;          // per entry: held in the mini stream

    uint32_t sectorSize() const { return 1u << shift; }
    uint64_t sectorAt(uint32_t s) const { return (uint64_t(s) + 1) << shift; }
    void put32(uint64_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = (unsigned char)(v >> (8 * i));
    }
    void put16(uint64_t at, uint16_t v)
    {
        bytes[at] = (unsigned char)v;
        bytes[at + 1] = (unsigned char)(v >> 8);
    }
    uint32_t get32(uint64_t at) const
    {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    // The FAT entry of sector s (the next sector of its chain).
    uint64_t fatSlot(uint32_t s) const { return sectorAt(fat[s / (sectorSize() / 4)]) + 4 * (s % (sectorSize() / 4)); }
    void setFat(uint32_t s, uint32_t next) { put32(fatSlot(s), next); }
    uint32_t fatOf(uint32_t s) const { return get32(fatSlot(s)); }
    // Byte offset of directory entry e (directory sectors are laid out in one run).
    uint64_t entryAt(uint32_t e) const { return sectorAt(dirStart) + uint64_t(e) * 128; }
    void setEntry32(uint32_t e, uint32_t field, uint32_t v) { put32(entryAt(e) + field, v); }
};

inline std::u16string u16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline uint32_t SectorsFor(uint64_t bytes, uint32_t shift) { return uint32_t((bytes + (1u << shift) - 1) >> shift); }

// Lays out the entries (entry 0 must be the root) with every link as given.  Streams smaller
// than the cutoff go to the mini stream, the rest to sectors of their own, each chain in one
// ascending run of sectors.
inline File build(std::vector<Entry> entries, uint32_t shift = 9, uint32_t cutoff = 4096)
{
    File f;
    f.shift = shift;
    const uint32_t ss = 1u << shift, per = ss / 4;
    const uint32_t n = uint32_t(entries.size());
    f.start.assign(n, kEndOfChain);
    f.mini.assign(n, false);

    uint64_t miniBytes = 0;
    uint32_t bigSectors = 0;
    for (uint32_t i = 1; i < n; ++i) {
        if (entries[i].type != kStream || entries[i].data.empty()) continue;
        if (entries[i].data.size() < cutoff) miniBytes += (entries[i].data.size() + 63) / 64 * 64;
        else bigSectors += SectorsFor(entries[i].data.size(), shift);
    }
    const uint32_t miniSectors = uint32_t(miniBytes / 64);
    const uint32_t dirSectors = SectorsFor(uint64_t(n) * 128, shift);
    const uint32_t miniFatSectors = SectorsFor(uint64_t(miniSectors) * 4, shift);
    const uint32_t miniStreamSectors = SectorsFor(miniBytes, shift);
    const uint32_t payload = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
    uint32_t nFat = 1, nDifat = 0;
    for (;;) {
        uint32_t total = payload + nFat + nDifat;
        uint32_t needFat = (total + per - 1) / per;
        uint32_t needDifat = needFat > 109 ? (needFat - 109 + per - 2) / (per - 1) : 0;
        if (needFat == nFat && needDifat == nDifat) break;
        nFat = needFat;
        nDifat = needDifat;
    }
    const uint32_t total = payload + nFat + nDifat;
    f.bytes.assign((uint64_t(total) + 1) << shift, 0);
    std::vector<uint32_t> table(uint64_t(nFat) * per, kNone);

    uint32_t next = 0;
    auto run = [&](uint32_t count) {  // a chain of `count` sectors in a row
        uint32_t first = count ? next : kEndOfChain;
        for (uint32_t i = 0; i < count; ++i) table[next + i] = i + 1 < count ? next + i + 1 : kEndOfChain;
        next += count;
        return first;
    };
    for (uint32_t i = 0; i < nFat; ++i) { f.fat.push_back(next); table[next++] = kFatSector; }
    for (uint32_t i = 0; i < nDifat; ++i) { f.difat.push_back(next); table[next++] = kDifatSector; }
    f.dirStart = run(dirSectors);
    f.miniFatStart = run(miniFatSectors);
    f.miniStreamStart = run(miniStreamSectors);

    // Streams: mini ones packed into the mini stream, large ones each in their own run.
    std::vector<uint32_t> miniTable(size_t(miniFatSectors) * per, kNone);
    uint32_t nextMini = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const Entry &e = entries[i];
        if (e.type != kStream || e.data.empty()) continue;
        if (e.data.size() < cutoff) {
            uint32_t count = uint32_t((e.data.size() + 63) / 64);
            f.start[i] = nextMini;
            f.mini[i] = true;
            for (uint32_t k = 0; k < count; ++k) miniTable[nextMini + k] = k + 1 < count ? nextMini + k + 1 : kEndOfChain;
            uint64_t at = 0;
            for (uint32_t k = 0; k < count; ++k) {
                uint64_t miniAt = uint64_t(nextMini + k) * 64;
                uint32_t sector = f.miniStreamStart + uint32_t(miniAt >> shift);
                size_t len = std::min<size_t>(64, e.data.size() - at);
                std::memcpy(&f.bytes[f.sectorAt(sector) + (miniAt & (ss - 1))], e.data.data() + at, len);
                at += len;
            }
            nextMini += count;
        } else {
            uint32_t count = SectorsFor(e.data.size(), shift);
            f.start[i] = run(count);
            std::memcpy(&f.bytes[f.sectorAt(f.start[i])], e.data.data(), e.data.size());
        }
    }

    // Directory.
    for (uint32_t i = 0; i < n; ++i) {
        const Entry &e = entries[i];
        uint64_t at = f.entryAt(i);
        size_t units = std::min<size_t>(e.name.size(), 31);
        for (size_t k = 0; k < units; ++k) f.put16(at + 2 * k, uint16_t(e.name[k]));
        f.put16(at + 0x40, uint16_t(units ? (units + 1) * 2 : 0));
        f.bytes[at + 0x42] = i == 0 ? kRoot : e.type;
        f.bytes[at + 0x43] = 1;  // black
        f.put32(at + 0x44, e.left);
        f.put32(at + 0x48, e.right);
        f.put32(at + 0x4C, e.child);
        std::memcpy(&f.bytes[at + 0x50], e.clsid.data(), 16);
        uint32_t first = i == 0 ? (miniBytes ? f.miniStreamStart : kEndOfChain) : f.start[i];
        uint64_t size = i == 0 ? miniBytes : e.data.size();
        f.put32(at + 0x74, first);
        f.put32(at + 0x78, uint32_t(size));
        f.put32(at + 0x7C, uint32_t(size >> 32));
    }
    // Unused entries of the last directory sector: free, no links.
    for (uint64_t e = n; e < uint64_t(dirSectors) * (ss / 128); ++e) {
        uint64_t at = f.entryAt(uint32_t(e));
        f.put32(at + 0x44, kNone);
        f.put32(at + 0x48, kNone);
        f.put32(at + 0x4C, kNone);
    }
    for (uint32_t k = 0; k < miniFatSectors; ++k)
        for (uint32_t j = 0; j < per; ++j) f.put32(f.sectorAt(f.miniFatStart + k) + 4 * j, miniTable[k * per + j]);
    for (uint32_t k = 0; k < nFat; ++k)
        for (uint32_t j = 0; j < per; ++j) f.put32(f.sectorAt(f.fat[k]) + 4 * j, table[uint64_t(k) * per + j]);

    // Header.
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(f.bytes.data(), sig, 8);
    f.put16(0x18, 0x3E);
    f.put16(0x1A, shift == 12 ? 4 : 3);
    f.put16(0x1C, 0xFFFE);
    f.put16(0x1E, uint16_t(shift));
    f.put16(0x20, 6);
    f.put32(0x28, shift == 12 ? dirSectors : 0);
    f.put32(0x2C, nFat);
    f.put32(0x30, f.dirStart);
    f.put32(0x38, cutoff);
    f.put32(0x3C, f.miniFatStart);
    f.put32(0x40, miniFatSectors);
    f.put32(0x44, nDifat ? f.difat[0] : kEndOfChain);
    f.put32(0x48, nDifat);
    for (uint32_t i = 0; i < 109; ++i) f.put32(0x4C + 4 * i, i < nFat ? f.fat[i] : kNone);
    for (uint32_t d = 0; d < nDifat; ++d) {
        uint64_t at = f.sectorAt(f.difat[d]);
        for (uint32_t j = 0; j + 1 < per; ++j) {
            uint32_t k = 109 + d * (per - 1) + j;
            f.put32(at + 4 * j, k < nFat ? f.fat[k] : kNone);
        }
        f.put32(at + 4 * (per - 1), d + 1 < nDifat ? f.difat[d + 1] : kEndOfChain);
    }
    return f;
}

// Links entries [first, first + count) into a balanced tree through their sibling fields and
// returns its top (kNone when count is 0).  Iterative: a worklist of ranges.
inline uint32_t LinkBalanced(std::vector<Entry> &entries, uint32_t first, uint32_t count)
{
    if (count == 0) return kNone;
    struct Range { uint32_t lo, hi, parent; bool left; };  // [lo, hi)
    std::vector<Range> work{{first, first + count, kNone, false}};
    uint32_t top = kNone;
    while (!work.empty()) {
        Range r = work.back();
        work.pop_back();
        if (r.lo >= r.hi) continue;
        uint32_t mid = r.lo + (r.hi - r.lo) / 2;
        if (r.parent == kNone) top = mid;
        else if (r.left) entries[r.parent].left = mid;
        else entries[r.parent].right = mid;
        work.push_back({r.lo, mid, mid, true});
        work.push_back({mid + 1, r.hi, mid, false});
    }
    return top;
}

// A root (entry 0) and `count` streams named prefix + number, linked by `link`.
enum class Shape { RightChain, LeftChain, Balanced };
inline std::vector<Entry> ManyStreams(uint32_t count, Shape shape, const std::string &prefix = "s")
{
    std::vector<Entry> e(count + 1);
    e[0].name = u"Root Entry";
    e[0].type = kRoot;
    for (uint32_t i = 1; i <= count; ++i) e[i].name = u16(prefix + std::to_string(i));
    if (shape == Shape::Balanced) {
        e[0].child = LinkBalanced(e, 1, count);
    } else {
        e[0].child = count ? 1 : kNone;
        for (uint32_t i = 1; i < count; ++i) (shape == Shape::RightChain ? e[i].right : e[i].left) = i + 1;
    }
    return e;
}

// Writes streams (and storages holding one small stream each) under the root through
// libgsf, with the given big-block size (512 or 4096).
struct GsfItem {
    std::string name;
    Bytes data;
    bool storage = false;
};

inline Bytes GsfWrite(const std::vector<GsfItem> &items, unsigned sectorSize = 512,
                      const unsigned char *classId = nullptr)
{
    gsf_init();
    GsfOutput *mem = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new_full(mem, sectorSize, 64);
    if (classId) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), classId);
    for (const GsfItem &it : items) {
        GsfOutput *child = gsf_outfile_new_child(ole, it.name.c_str(), it.storage);
        if (it.storage) {
            GsfOutput *inner = gsf_outfile_new_child(GSF_OUTFILE(child), "inner", FALSE);
            if (!it.data.empty()) gsf_output_write(inner, it.data.size(), it.data.data());
            gsf_output_close(inner);
            g_object_unref(inner);
        } else if (!it.data.empty()) {
            gsf_output_write(child, it.data.size(), it.data.data());
        }
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    Bytes out(bytes, bytes + gsf_output_size(mem));
    g_object_unref(mem);
    return out;
}

}  // namespace cfbtest
