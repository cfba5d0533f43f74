// Proof that a fast scan behaves exactly as its straightforward reference: both run on the same
// bytes through handles that misbehave alike (short reads, failed reads with and without a count,
// failed seeks, all drawn from one seed), from the same stream states, and must agree on the
// answer, on every operation they ask of the handle, and on the stream they leave behind.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memfile.h"

namespace vytest {

struct Rng {
    uint32_t x;
    explicit Rng(uint32_t seed) : x(seed * 2654435761u + 0x9E3779B9u) { next(); }
    uint32_t next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

// A handle over bytes whose reads and seeks follow a script drawn from a seed, and which logs
// every operation with its arguments and results.
class ScriptedFile {
public:
    ScriptedFile(const Bytes &data, uint32_t seed, uint32_t faultPercent)
        : data_(data), rng_(seed), faults_(faultPercent)
    {
        rec_.procs = &kProcs;
        rec_.self = this;
    }
    ScriptedFile(const ScriptedFile &) = delete;
    ScriptedFile &operator=(const ScriptedFile &) = delete;
    IOHandle handle() { return reinterpret_cast<IOHandle>(&rec_); }

    std::vector<uint64_t> log;

private:
    struct Rec {
        const IOHandleProcs *procs;
        ScriptedFile *self;
    };
    Rec rec_;
    Bytes data_;
    Rng rng_;
    uint32_t faults_;
    uint32_t pos_ = 0;

    static ScriptedFile *of(IOHandle h) { return reinterpret_cast<Rec *>(h)->self; }
    void note(uint64_t op, uint64_t a, uint64_t b) { log.push_back(op << 60 | (a & 0x3FFFFFFF) << 30 | (b & 0x3FFFFFFF)); }

    static IOERR close(IOHandle) { return 0; }
    static IOERR read(IOHandle h, void *dst, uint32_t size, uint32_t *count)
    {
        ScriptedFile *m = of(h);
        uint32_t avail = m->pos_ < m->data_.size() ? uint32_t(m->data_.size() - m->pos_) : 0;
        uint32_t n = std::min(size, avail);
        IOERR err = 0;
        uint32_t r = m->rng_.below(100);
        if (r < m->faults_ / 2) {
            n = n ? 1 + m->rng_.below(n) : 0;  // short
        } else if (r < m->faults_) {
            n = m->rng_.below(2) ? m->rng_.below(n + 1) : 0;  // failed, with whatever count it claims
            err = IOERR_READ;
        }
        if (n) std::memcpy(dst, m->data_.data() + m->pos_, n);
        if (!err) m->pos_ += n;
        *count = n;
        m->note(1, size, uint64_t(n) << 1 | (err != 0));
        return err;
    }
    static IOERR write(IOHandle, const void *, uint32_t, uint32_t *) { return IOERR_NOTSUPPORTED; }
    static IOERR seek(IOHandle h, uint16_t origin, int32_t offset)
    {
        ScriptedFile *m = of(h);
        bool fail = m->rng_.below(100) < m->faults_ / 4;
        m->note(2, origin, uint32_t(offset) ^ (fail ? 0x20000000u : 0));
        if (fail) return IOERR_SEEK;
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->pos_) : int64_t(m->data_.size());
        int64_t t = base + offset;
        if (origin > 2 || t < 0 || t > int64_t(UINT32_MAX)) return IOERR_SEEK;
        m->pos_ = uint32_t(t);
        return 0;
    }
    static IOERR tell(IOHandle h, uint32_t *pos)
    {
        *pos = of(h)->pos_;
        of(h)->note(3, *pos, 0);
        return 0;
    }
    static IOERR getinfo(IOHandle, uint32_t, void *) { return IOERR_BADSELECTOR; }
    static IOERR open(IOHandle *out, uint32_t, const void *, uint32_t)
    {
        *out = nullptr;
        return IOERR_NOTSUPPORTED;
    }
    static constexpr IOHandleProcs kProcs = {close, read, write, seek, tell, getinfo, open};
};

// What a scan did: its answer, the handle's log, the stream's fields afterwards, and the bytes
// the stream delivers next (so that the fields also agree with the buffer they describe).
struct ScanOutcome {
    FileId id = 0;
    std::vector<uint64_t> log;
    int16_t count = 0;
    uint32_t bufLen = 0, bufPos = 0;
    ptrdiff_t ptrOffset = 0;
    int next[3] = {};
    bool operator==(const ScanOutcome &o) const
    {
        return id == o.id && log == o.log && count == o.count && bufLen == o.bufLen && bufPos == o.bufPos &&
               (count < 0 || ptrOffset == o.ptrOffset) && std::memcmp(next, o.next, sizeof next) == 0;
    }
};

// The states a walk may hand a recogniser its stream in: fresh, a few bytes read, the buffer
// elsewhere in the file, at end of data.
enum class Entry { Fresh, AfterFewBytes, BufferFurtherOn, AtEnd, kCount };

inline ScanOutcome RunScan(FileId (*fn)(VwCharStream *), const Bytes &data, uint32_t seed, uint32_t faults,
                           Entry entry)
{
    ScriptedFile f(data, seed, faults);
    VwCharStream *s = VwBlockToChar(f.handle());
    switch (entry) {
    case Entry::Fresh: break;
    case Entry::AfterFewBytes: for (int i = 0; i < 5; ++i) (void)vxgetc(s); break;
    case Entry::BufferFurtherOn: (void)VwCharSeek(s, 3000, 0); (void)vxgetc(s); break;
    case Entry::AtEnd: (void)VwCharSeek(s, (int32_t)data.size(), 0); (void)vxgetc(s); break;
    case Entry::kCount: break;
    }
    f.log.clear();
    ScanOutcome o;
    o.id = fn(s);
    o.count = s->count;
    o.bufLen = s->bufLen;
    o.bufPos = s->bufPos;
    o.ptrOffset = s->ptr - s->buffer;
    for (int &c : o.next) c = vxgetc(s);
    o.log = f.log;
    VwCharToBlock(s);
    return o;
}

// A fixture damaged the ways files are: bytes changed (often to ones the format cares about),
// a cut, a run repeated, bytes inserted.
inline Bytes mutate(Bytes b, Rng &rng, const std::vector<unsigned char> &telling)
{
    int edits = 1 + (int)rng.below(8);
    for (int e = 0; e < edits; ++e) {
        auto pickByte = [&] {
            return !telling.empty() && rng.below(2) ? telling[rng.below((uint32_t)telling.size())]
                                                    : (unsigned char)rng.next();
        };
        switch (rng.below(5)) {
        case 0:
        case 1:
            if (!b.empty()) b[rng.below((uint32_t)b.size())] = pickByte();
            break;
        case 2:
            if (!b.empty()) b.resize(rng.below((uint32_t)b.size() + 1));
            break;
        case 3:
            if (!b.empty()) {
                size_t at = rng.below((uint32_t)b.size()), len = 1 + rng.below(64);
                if (at + len > b.size()) len = b.size() - at;
                Bytes run(b.begin() + (ptrdiff_t)at, b.begin() + (ptrdiff_t)(at + len));
                b.insert(b.begin() + (ptrdiff_t)at, run.begin(), run.end());
            }
            break;
        default:
            b.insert(b.begin() + (ptrdiff_t)rng.below((uint32_t)b.size() + 1), pickByte());
            break;
        }
    }
    return b;
}

// Random bytes, mostly drawn from the ones the format cares about.
inline Bytes randomBytes(Rng &rng, size_t n, const std::vector<unsigned char> &telling)
{
    Bytes b(n);
    for (auto &c : b)
        c = !telling.empty() && rng.below(3) == 0 ? telling[rng.below((uint32_t)telling.size())] : (unsigned char)rng.next();
    return b;
}

// The fast scan and its reference agree on every fixture, on damaged and random variants of it,
// from every entry state, with and without faults of the handle.
inline void expectSameAsReference(FileId (*fast)(VwCharStream *), FileId (*reference)(VwCharStream *),
                                  const std::vector<Bytes> &fixtures, const std::vector<unsigned char> &telling,
                                  int rounds)
{
    Rng rng(0xC0FFEEu);
    int matched = 0, total = 0;
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < fixtures.size(); ++k) {
            Bytes data;
            switch (round % 4) {
            case 0: data = fixtures[k]; break;
            case 1:
            case 2: data = mutate(fixtures[k], rng, telling); break;
            default: data = randomBytes(rng, rng.below(6000), telling); break;
            }
            const uint32_t seed = rng.next();
            const uint32_t faults = round % 3 == 0 ? 0 : rng.below(40);
            const Entry entry = Entry(rng.below((uint32_t)Entry::kCount));
            ScanOutcome a = RunScan(fast, data, seed, faults, entry);
            ScanOutcome b = RunScan(reference, data, seed, faults, entry);
            ASSERT_TRUE(a == b) << "fixture " << k << ", round " << round << ", " << data.size() << " bytes, faults "
                                << faults << "%, entry " << int(entry) << ": fast gave " << a.id << " after "
                                << a.log.size() << " operations, the reference " << b.id << " after "
                                << b.log.size();
            matched += a.id != 0;
            ++total;
        }
    }
    // Agreement on nothing but misses would prove little: some variants must match.
    EXPECT_GT(matched, 0) << "none of " << total << " runs matched the format";
}

}  // namespace vytest
