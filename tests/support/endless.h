// A handle over a huge file that is never stored: a prefix, then one pattern repeated up to
// the size (just under 4 GiB by default, the most a 32-bit offset names), or whatever a
// function of the offset makes.  It counts what it
// delivers, so a test can tell how much of the file a scan read, and gives up on the scan
// after a deadline: a scan that would read all of it ends at a false end of data instead of
// holding the test for minutes, and the test sees that the deadline passed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>

#include "memfile.h"

namespace vytest {

class EndlessFile {
public:
    using Maker = std::function<unsigned char(uint64_t)>;

    EndlessFile(Bytes prefix, Bytes pattern, uint64_t size = UINT32_MAX,
                std::chrono::seconds limit = std::chrono::seconds(10))
        : EndlessFile(Maker(), size, limit)
    {
        prefix_ = std::move(prefix);
        pattern_ = std::move(pattern);
    }
    explicit EndlessFile(Maker make, uint64_t size = UINT32_MAX,
                         std::chrono::seconds limit = std::chrono::seconds(10))
        : make_(std::move(make)), size_(size), deadline_(std::chrono::steady_clock::now() + limit)
    {
        rec_.procs = &kProcs;
        rec_.self = this;
    }
    EndlessFile(const EndlessFile &) = delete;
    EndlessFile &operator=(const EndlessFile &) = delete;

    IOHandle handle() { return reinterpret_cast<IOHandle>(&rec_); }

    uint64_t delivered = 0;  // bytes handed out by all reads together
    uint64_t furthest = 0;   // one past the last offset handed out
    bool timedOut = false;   // a read came after the deadline and was refused

private:
    struct Rec {
        const IOHandleProcs *procs;
        EndlessFile *self;
    };
    Rec rec_;
    Maker make_;
    Bytes prefix_, pattern_;
    uint64_t size_;
    std::chrono::steady_clock::time_point deadline_;
    uint64_t pos_ = 0;

    static EndlessFile *of(IOHandle h) { return reinterpret_cast<Rec *>(h)->self; }

    unsigned char at(uint64_t i) const
    {
        if (make_) return make_(i);
        return i < prefix_.size() ? prefix_[i] : pattern_[(i - prefix_.size()) % pattern_.size()];
    }

    static IOERR close(IOHandle) { return 0; }
    static IOERR read(IOHandle h, void *dst, uint32_t size, uint32_t *count)
    {
        EndlessFile *m = of(h);
        *count = 0;
        if (std::chrono::steady_clock::now() > m->deadline_) {
            m->timedOut = true;
            return 0;
        }
        uint64_t n = m->pos_ < m->size_ ? std::min<uint64_t>(size, m->size_ - m->pos_) : 0;
        unsigned char *out = static_cast<unsigned char *>(dst);
        for (uint64_t i = 0; i < n; ++i) out[i] = m->at(m->pos_ + i);
        m->pos_ += n;
        m->delivered += n;
        m->furthest = std::max(m->furthest, m->pos_);
        *count = uint32_t(n);
        return 0;
    }
    static IOERR write(IOHandle, const void *, uint32_t, uint32_t *) { return IOERR_NOTSUPPORTED; }
    static IOERR seek(IOHandle h, uint16_t origin, int32_t offset)
    {
        EndlessFile *m = of(h);
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->pos_) : int64_t(m->size_);
        int64_t t = base + offset;
        if (origin > 2 || t < 0 || t > int64_t(UINT32_MAX)) return IOERR_SEEK;
        m->pos_ = uint64_t(t);
        return 0;
    }
    static IOERR tell(IOHandle h, uint32_t *pos)
    {
        if (of(h)->pos_ > UINT32_MAX) return IOERR_SEEK;
        *pos = uint32_t(of(h)->pos_);
        return 0;
    }
    static IOERR getinfo(IOHandle, uint32_t, void *) { return IOERR_BADSELECTOR; }
    static IOERR open(IOHandle *out, uint32_t, const void *, uint32_t) { *out = nullptr; return IOERR_NOTSUPPORTED; }
    static constexpr IOHandleProcs kProcs = {close, read, write, seek, tell, getinfo, open};
};

// Runs one recogniser over the generated file from a fresh stream.
inline FileId RecogniseEndless(FileId (*fn)(VwCharStream *), EndlessFile &f)
{
    VwCharStream *s = VwBlockToChar(f.handle());
    FileId id = fn(s);
    VwCharToBlock(s);
    return id;
}

// Byte i of an IGES file of 80-column Start lines without end, CR LF after each, whose
// sequence numbers count on from 1: what a scan of the Start section must stop on.
inline unsigned char IgesStartLineByte(uint64_t i)
{
    const uint64_t line = i / 82, col = i % 82;
    if (col == 80) return '\r';
    if (col == 81) return '\n';
    if (col < 72) return 'x';
    if (col == 72) return 'S';
    uint64_t n = (line + 1) % 10000000;
    for (uint64_t k = col; k < 79; ++k) n /= 10;
    return (unsigned char)('0' + n % 10);
}

}  // namespace vytest
