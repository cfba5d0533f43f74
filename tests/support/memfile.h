// An in-memory IOHandle for tests: it counts every operation, can fail on demand, and can
// report a name so that extension rows see one.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vykfi_engine.h"
#include "vsio.h"

namespace vytest {

using Bytes = std::vector<unsigned char>;

class MemFile {
public:
    explicit MemFile(Bytes data, std::string name = "") : data_(std::move(data)), name_(std::move(name))
    {
        rec_.procs = &kProcs;
        rec_.self = this;
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    IOHandle handle() { return reinterpret_cast<IOHandle>(&rec_); }

    // Counters of the operations the library called.
    int reads = 0, seeks = 0, tells = 0, getinfos = 0, closes = 0;  // open has no handle to count on
    uint32_t pos = 0;
    bool failReads = false;  // every read reports failure (with the count it would have given)
    uint32_t maxRead = 0;    // when non-zero, a read delivers at most this many bytes
    bool storage = false;    // answer the storage selectors as an OLE2 compound file would
    unsigned char classId[16] = {};
    void resetCounts() { reads = seeks = tells = getinfos = closes = 0; }

    Bytes data_;
    std::string name_;

private:
    struct Rec {
        const IOHandleProcs *procs;
        MemFile *self;
    };
    Rec rec_;
    static MemFile *of(IOHandle h) { return reinterpret_cast<Rec *>(h)->self; }

    static IOERR close(IOHandle h) { of(h)->closes++; return 0; }
    static IOERR read(IOHandle h, void *dst, uint32_t size, uint32_t *count)
    {
        MemFile *m = of(h);
        m->reads++;
        uint32_t avail = m->pos < m->data_.size() ? uint32_t(m->data_.size() - m->pos) : 0;
        uint32_t n = std::min(size, avail);
        if (m->maxRead) n = std::min(n, m->maxRead);
        if (n) std::memcpy(dst, m->data_.data() + m->pos, n);
        m->pos += n;
        *count = n;
        return m->failReads ? IOERR_READ : 0;
    }
    static IOERR write(IOHandle, const void *, uint32_t, uint32_t *) { return IOERR_NOTSUPPORTED; }
    static IOERR seek(IOHandle h, uint16_t origin, int32_t offset)
    {
        MemFile *m = of(h);
        m->seeks++;
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->pos) : int64_t(m->data_.size());
        int64_t t = base + offset;
        if (origin > 2 || t < 0 || t > int64_t(UINT32_MAX)) return IOERR_SEEK;
        m->pos = uint32_t(t);
        return 0;
    }
    static IOERR tell(IOHandle h, uint32_t *pos) { of(h)->tells++; *pos = of(h)->pos; return 0; }
    static IOERR getinfo(IOHandle h, uint32_t sel, void *out)
    {
        MemFile *m = of(h);
        m->getinfos++;
        if (sel == IOGETINFO_FILENAME && !m->name_.empty() && out) {
            std::snprintf(static_cast<char *>(out), IO_NAME_MAX, "%s", m->name_.c_str());
            return 0;
        }
        if (sel == IOGETINFO_ISSTORAGE && m->storage) return 0;
        if (sel == IOGETINFO_CLASSID && m->storage && out) {
            std::memcpy(out, m->classId, 16);
            return 0;
        }
        return IOERR_BADSELECTOR;
    }
    static IOERR open(IOHandle *out, uint32_t, const void *, uint32_t) { *out = nullptr; return IOERR_NOTSUPPORTED; }
    static constexpr IOHandleProcs kProcs = {close, read, write, seek, tell, getinfo, open};
};

// A VwCharStream over a MemFile, freed at the end of the scope.
class Stream {
public:
    explicit Stream(MemFile &f) : s_(VwBlockToChar(f.handle())) {}
    ~Stream() { if (s_) VwCharToBlock(s_); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    VwCharStream *get() const { return s_; }
    operator VwCharStream *() const { return s_; }

private:
    VwCharStream *s_;
};

inline Bytes bytes(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v) b.push_back(static_cast<unsigned char>(x));
    return b;
}
inline Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline Bytes operator+(Bytes a, const Bytes &b) { a.insert(a.end(), b.begin(), b.end()); return a; }
// n copies of a byte.
inline Bytes fill(size_t n, int v = 0) { return Bytes(n, static_cast<unsigned char>(v)); }

// One row of a recogniser's table of cases.
struct Case {
    const char *name;
    Bytes data;
    FileId expected;
};
inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The first n bytes of a file.
inline Bytes Head(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

// Two files that send the table walk deep, filling the scratch buffer with different bytes
// as they go: a file identified after either must get the answer it gets alone.
inline const Bytes &StaleFF()
{
    static const Bytes b = fill(8192, 0xFF);
    return b;
}
inline const Bytes &StaleText()
{
    static const Bytes b = [] {
        Bytes t;
        while (t.size() < 8192) t = t + bytes("#define x_width 16 /* XPM */ S      1 G      1 0\r\n");
        return t;
    }();
    return b;
}

// Runs one recogniser on the bytes, starting at offset 0 of a fresh stream.
inline FileId Recognise(FileId (*fn)(VwCharStream *), const Bytes &data)
{
    MemFile f(data);
    Stream s(f);
    return fn(s);
}

// Every case gives its answer, also when the host delivers at most maxRead bytes a read.
inline void ExpectEachCase(FileId (*fn)(VwCharStream *), const std::vector<Case> &cases, uint32_t maxRead)
{
    for (const Case &c : cases) {
        EXPECT_EQ(Recognise(fn, c.data), c.expected) << c.name;
        MemFile f(c.data);
        f.maxRead = maxRead;
        Stream s(f);
        EXPECT_EQ(fn(s), c.expected) << c.name << " (reads of at most " << maxRead << " bytes)";
    }
}

// Identifies the bytes through the whole table walk, with an optional file name.
inline FileId identify(const Bytes &data, const std::string &name = "")
{
    MemFile f(data, name);
    FileId id = 0;
    FIIdHandle(f.handle(), &id);
    return id;
}

}  // namespace vytest
