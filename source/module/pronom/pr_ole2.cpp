// OLE2 compound files as containers: streams by path, storages nested.
//
// Layout: a 512-byte header (signature D0 CF 11 E0 A1 B1 1A E1; sector shift at 1E, mini
// sector shift at 20, FAT sector count at 2C, first directory sector at 30, mini-stream cutoff
// at 38, first mini-FAT sector at 3C and its count at 40, first DIFAT sector at 44 and its
// count at 48, the first 109 FAT sector numbers at 4C; all little-endian), then sectors.  The
// directory is a chain of 128-byte entries: UTF-16LE name (64 bytes) and its byte length at
// 40, type at 42 (1 storage, 2 stream, 5 root), left, right and child siblings at 44, 48,
// 4C, first sector at 74, size at 78.  Streams below the cutoff live in the mini stream (the
// root's chain) in 64-byte mini sectors.
//
// Every chain is followed at most as many steps as the file has sectors, every tree walk
// visits an entry once; a damaged file gives fewer streams, never a hang.
#include <algorithm>
#include <cstring>

#include "pr_container.h"
#include "vy_utf8.h"

namespace pronom {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;  // higher numbers are end and free marks
// The format fixes the mini-stream cutoff at 4,096 bytes; the header's field (0x38) is not
// read, so a damaged one cannot send a stream to the wrong allocation table.
constexpr uint64_t kMiniCutoff = 4096;

uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct DirEntry {
    std::string name;  // UTF-8
    uint8_t type = 0;
    uint32_t left = kNone, right = kNone, child = kNone, start = 0;
    uint64_t size = 0;
};

class Ole2 final : public ContainerReader {
public:
    Ole2(IOHandle h, uint64_t size, const Limits &lim) : h_(h), fileSize_(size), lim_(lim) {}

    bool open()
    {
        uint8_t hd[512];
        uint32_t got = 0;
        if (readAt(h_, 0, hd, 512, &got) != IOERR_OK || got != 512) return false;
        static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (std::memcmp(hd, sig, 8) != 0) return false;
        const uint16_t shift = Le16(hd + 0x1E), mshift = Le16(hd + 0x20);
        if ((shift != 9 && shift != 12) || mshift != 6) return false;
        ssz_ = 1u << shift;
        if (fileSize_ <= ssz_) return false;
        fileSectors_ = (fileSize_ - ssz_ + ssz_ - 1) / ssz_;
        nSectors_ = uint32_t(std::min<uint64_t>(fileSectors_, 0x7FFFFFFF / ssz_));
        // The FAT's own sectors: the header's 109, then the DIFAT chain.
        std::vector<uint32_t> fatSectors;
        const uint32_t perSector = ssz_ / 4;
        const uint32_t nFat = std::min<uint32_t>({Le32(hd + 0x2C), nSectors_, (lim_.cfbFatEntries + perSector - 1) / perSector});
        for (uint32_t i = 0; i < 109 && fatSectors.size() < nFat; ++i) fatSectors.push_back(Le32(hd + 0x4C + 4 * i));
        uint32_t difat = Le32(hd + 0x44);
        std::vector<uint8_t> sec(ssz_);
        for (uint32_t steps = 0; fatSectors.size() < nFat && difat < nSectors_ && steps < nSectors_; ++steps) {
            if (!sector(difat, sec.data())) break;
            for (uint32_t i = 0; i + 1 < ssz_ / 4 && fatSectors.size() < nFat; ++i) fatSectors.push_back(Le32(&sec[4 * i]));
            difat = Le32(&sec[ssz_ - 4]);
        }
        const size_t fatCap = std::min<size_t>(nSectors_, lim_.cfbFatEntries);
        for (uint32_t fs : fatSectors) {
            if (fat_.size() >= fatCap) break;
            if (!sector(fs, sec.data())) return false;
            for (uint32_t i = 0; i < ssz_ / 4 && fat_.size() < fatCap; ++i) fat_.push_back(Le32(&sec[4 * i]));
        }
        fatCut_ = fat_.size() == fatCap && fatCap < fileSectors_;
        // The directory.
        std::vector<uint32_t> dirChain;
        dirCut_ = chain(Le32(hd + 0x30), dirChain, UINT64_MAX);
        for (uint32_t s : dirChain) {
            if (dir_.size() >= lim_.cfbDirectoryEntries || !sector(s, sec.data())) break;
            for (uint32_t off = 0; off + 128 <= ssz_ && dir_.size() < lim_.cfbDirectoryEntries; off += 128) {
                const uint8_t *e = &sec[off];
                DirEntry d;
                // The length counts the terminating NUL, so a length of 10 is four units
                // whatever the fifth slot holds; a length past the field ends at a NUL or
                // after the field's 32 units.  UTF-16: a surrogate pair is one character, an
                // unpaired surrogate U+FFFD.
                const uint32_t nlen = Le16(e + 0x40);
                const uint32_t units = nlen < 2 ? 0 : std::min<uint32_t>(nlen / 2 - 1, 32);
                for (uint32_t k = 0; k < units; ++k) {
                    uint32_t c = Le16(e + 2 * k);
                    if (c == 0) break;
                    const uint32_t low = k + 1 < units ? Le16(e + 2 * k + 2) : 0;
                    if (c >= 0xD800 && c <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        ++k;
                    } else if (c >= 0xD800 && c <= 0xDFFF) {
                        c = 0xFFFD;
                    }
                    vyutf8::Append(d.name, c);
                }
                d.type = e[0x42];
                d.left = Le32(e + 0x44);
                d.right = Le32(e + 0x48);
                d.child = Le32(e + 0x4C);
                d.start = Le32(e + 0x74);
                d.size = Le16(hd + 0x1A) == 3 ? Le32(e + 0x78) : (uint64_t(Le32(e + 0x7C)) << 32 | Le32(e + 0x78));
                dir_.push_back(std::move(d));
            }
        }
        if (dir_.size() >= lim_.cfbDirectoryEntries) dirCut_ = true;
        if (dir_.empty() || dir_[0].type != 5) return false;
        // The mini stream and its allocation table.
        miniChainCut_ = chain(dir_[0].start, miniChain_, dir_[0].size);
        std::vector<uint32_t> mfChain;
        miniFatCut_ = chain(Le32(hd + 0x3C), mfChain, UINT64_MAX);
        for (uint32_t s : mfChain) {
            if (miniFat_.size() >= lim_.cfbFatEntries) {
                miniFatCut_ = true;
                break;
            }
            if (!sector(s, sec.data())) break;
            for (uint32_t i = 0; i < ssz_ / 4; ++i) miniFat_.push_back(Le32(&sec[4 * i]));
        }
        return true;
    }

    bool entry(const std::string &path, Entry &out) override
    {
        uint32_t cur = 0;
        size_t from = 0;
        for (;;) {
            size_t slash = path.find('/', from);
            std::string comp = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            uint32_t found = child(cur, comp);
            if (found == kNone) return false;
            cur = found;
            if (slash == std::string::npos) break;
            if (dir_[cur].type != 1) return false;
            from = slash + 1;
        }
        if (dir_[cur].type != 2) return false;
        return readStream(dir_[cur], out);
    }

    bool cut() const override { return cut_; }

private:
    // Whether a chain that stops at s stops at a limit: s is a sector of the file, but past the
    // allocation table that was read or past what can be read at all.
    bool pastLimit(uint32_t s, size_t tableSize, bool tableCut) const
    {
        return s <= kMaxRegularSector && s >= tableSize && s < fileSectors_ && tableCut;
    }

    bool sector(uint32_t s, uint8_t *dst)
    {
        if (s >= nSectors_) return false;
        uint32_t got = 0;
        return readAt(h_, uint64_t(s + 1) * ssz_, dst, ssz_, &got) == IOERR_OK && got == ssz_;
    }

    // The chain from start, at most as long as the file has sectors (and as size needs); true
    // when it stops short at a limit.
    bool chain(uint32_t s, std::vector<uint32_t> &out, uint64_t size)
    {
        out.clear();
        const uint64_t want = size == UINT64_MAX ? nSectors_ : (size + ssz_ - 1) / ssz_;
        while (s < fat_.size() && out.size() < want && out.size() < nSectors_) {
            out.push_back(s);
            s = fat_[s];
        }
        return out.size() < want && pastLimit(s, fat_.size(), fatCut_);
    }

    static bool sameName(const std::string &dirName, const std::string &want)
    {
        auto eq = [](const std::string &a, size_t off, const std::string &b) {
            if (a.size() - off != b.size()) return false;
            for (size_t i = 0; i < b.size(); ++i) {
                char x = a[off + i], y = b[i];
                if (x >= 'a' && x <= 'z') x = char(x - 32);
                if (y >= 'a' && y <= 'z') y = char(y - 32);
                if (x != y) return false;
            }
            return true;
        };
        if (eq(dirName, 0, want)) return true;
        // Signatures may leave out a leading control character: CompObj for \001CompObj.
        return !dirName.empty() && (unsigned char)dirName[0] < 0x20 && (want.empty() || (unsigned char)want[0] >= 0x20) &&
               eq(dirName, 1, want);
    }

    // The child of storage entry st named name: its sibling tree walked once.  Not found where
    // a link leads past a directory cut at its limit: the name may lie there.
    uint32_t child(uint32_t st, const std::string &name)
    {
        if (st >= dir_.size()) return kNone;
        std::vector<uint32_t> stack{dir_[st].child};
        std::vector<uint8_t> seen(dir_.size(), 0);
        bool beyond = false;
        while (!stack.empty()) {
            uint32_t e = stack.back();
            stack.pop_back();
            if (e >= dir_.size()) {
                beyond = beyond || e != kNone;
                continue;
            }
            if (seen[e]) continue;
            seen[e] = 1;
            if (sameName(dir_[e].name, name) && dir_[e].type != 5) return e;
            stack.push_back(dir_[e].left);
            stack.push_back(dir_[e].right);
        }
        if (beyond && dirCut_) cut_ = true;
        return kNone;
    }

    // Bytes [at, at+n) of a stream into dst.
    bool readRange(const DirEntry &d, bool mini, const std::vector<uint32_t> &ch, uint64_t at, uint8_t *dst, uint32_t n)
    {
        const uint32_t unit = mini ? 64 : ssz_;
        std::vector<uint8_t> sec(ssz_);
        while (n > 0) {
            const uint64_t idx = at / unit;
            const uint32_t in = uint32_t(at % unit), take = std::min<uint32_t>(n, unit - in);
            if (idx >= ch.size()) return false;
            if (mini) {
                const uint64_t mo = uint64_t(ch[idx]) * 64 + in;  // offset in the mini stream
                const uint64_t ri = mo / ssz_;
                if (ri >= miniChain_.size()) {
                    if (miniChainCut_) cut_ = true;
                    return false;
                }
                uint32_t got = 0;
                const uint32_t rin = uint32_t(mo % ssz_);
                if (rin + take > ssz_) return false;
                if (readAt(h_, uint64_t(miniChain_[ri] + 1) * ssz_ + rin, dst, take, &got) != IOERR_OK || got != take)
                    return false;
            } else {
                uint32_t got = 0;
                if (readAt(h_, uint64_t(ch[idx] + 1) * ssz_ + in, dst, take, &got) != IOERR_OK || got != take) return false;
            }
            (void)d;
            dst += take;
            at += take;
            n -= take;
        }
        return true;
    }

    bool readStream(const DirEntry &d, Entry &out)
    {
        const bool mini = d.size < kMiniCutoff;
        std::vector<uint32_t> ch;
        if (mini) {
            const uint64_t want = (d.size + 63) / 64;
            uint32_t s = d.start;
            while (s < miniFat_.size() && ch.size() < want && ch.size() < miniFat_.size()) {
                ch.push_back(s);
                s = miniFat_[s];
            }
            if (ch.size() < want && s <= kMaxRegularSector && s >= miniFat_.size() && miniFatCut_) cut_ = true;
        } else if (chain(d.start, ch, d.size)) {
            cut_ = true;
        }
        const uint64_t avail = std::min<uint64_t>(d.size, uint64_t(ch.size()) * (mini ? 64 : ssz_));
        out.size = avail;
        const uint32_t headN = uint32_t(std::min<uint64_t>(avail, lim_.memberBytes));
        out.head.resize(headN);
        if (!readRange(d, mini, ch, 0, out.head.data(), headN)) return false;
        const uint32_t tailN = uint32_t(std::min<uint64_t>(avail, lim_.memberBytes));
        if (tailN == avail && headN == avail) {
            out.tailRev.assign(out.head.rbegin(), out.head.rend());
        } else {
            out.tailRev.resize(tailN);
            if (!readRange(d, mini, ch, avail - tailN, out.tailRev.data(), tailN)) return false;
            std::reverse(out.tailRev.begin(), out.tailRev.end());
        }
        return true;
    }

    IOHandle h_;
    uint64_t fileSize_;
    const Limits &lim_;
    uint32_t ssz_ = 512, nSectors_ = 0;
    uint64_t fileSectors_ = 0;  // sectors the file holds, readable or not
    std::vector<uint32_t> fat_, miniFat_, miniChain_;
    std::vector<DirEntry> dir_;
    // Limits met: the FAT, the directory, the mini stream's chain and the mini FAT read only in
    // part, and an answer of entry() that one of them may have changed.
    bool fatCut_ = false, dirCut_ = false, miniChainCut_ = false, miniFatCut_ = false, cut_ = false;
};

}  // namespace

std::unique_ptr<ContainerReader> OpenOle2(IOHandle h, uint64_t size, const Limits &lim)
{
    auto r = std::make_unique<Ole2>(h, size, lim);
    if (!r->open()) return nullptr;
    return r;
}

}  // namespace pronom
