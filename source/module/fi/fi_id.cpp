// Identification entry points: a handle or a file specification, the table walk they share,
// and the enumeration of known file IDs with their readable names.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "fi_int.h"
#include "vykut.h"

namespace {

// FIGetIDString answers for file IDs below this one only.
constexpr FileId kIdStringEnd = 5015;

inline uint16_t be16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }
inline int32_t be32(const unsigned char *p)
{
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

// Operand bytes after the operation byte at op.
size_t operandSize(const unsigned char *op)
{
    switch (op[0]) {
    case FITEST_SEEK: case FITEST_SEEKEND: return 4;
    case FITEST_NOT: case FITEST_SKIP: return 1;
    case FITEST_RANGE: return 3;
    case FITEST_WORDOUT: return 5;
    case FITEST_ID: case FITEST_CALL: case FITEST_EITHER: return 2;
    case FITEST_EXT: return 1 + size_t(op[1]);
    case FITEST_CLASSID: return 16;
    default: return 0;
    }
}

// The rows, split where the walk has always split them (at the mark pairs), with the facts
// read off their instructions.
// What the walk looks at for every row, kept small and together: where the first check
// reads and the first byte's check.
struct FirstCheck {
    uint32_t seekFrom;
    uint32_t firstAt;
    uint8_t len;  // 0: the row has no first fixed comparison
    uint8_t op;
    unsigned char lo, hi;
};

struct RowIndex {
    std::vector<FIRowFacts> rows;
    std::vector<FirstCheck> first;

    RowIndex()
    {
        const unsigned char *t = FITests;
        while (!(t[0] == FITEST_ESC && t[1] == FITEST_TABLEEND)) {
            const unsigned char *end = t;
            while (!(end[0] == FITEST_ESC && (end[1] == FITEST_END || end[1] == FITEST_TABLEEND))) ++end;
            rows.push_back(describe(t, end));
            const FIRowFacts &r = rows.back();
            first.push_back({r.seekFrom, r.firstAt, r.firstLen, r.firstOp[0], r.firstLo[0], r.firstHi[0]});
            if (end[1] == FITEST_TABLEEND) break;  // a last row without its own mark
            t = end + 2;
        }
    }

    static FIRowFacts describe(const unsigned char *start, const unsigned char *end)
    {
        FIRowFacts r{};
        r.start = start;
        r.size = uint16_t(end + 2 - start);
        bool classId = false, ext = false;
        for (const unsigned char *q = start; q < end;) {
            if (*q != FITEST_ESC) { ++q; continue; }
            const unsigned char op = q[1];
            if (op == FITEST_CLASSID) classId = true;
            if (op == FITEST_EXT) ext = true;
            if (op == FITEST_CALL) r.recogniser = be16(q + 2);
            if (op == FITEST_ID) r.result = be16(q + 2);
            if (op == FITEST_ID || op == FITEST_CALL) break;  // the interpreter stops here
            q += 2 + operandSize(q + 1);
        }
        r.basis = r.recogniser ? FI_BASIS_RECOGNISER
                  : classId    ? FI_BASIS_CLASSID
                  : ext        ? FI_BASIS_EXTENSION
                               : FI_BASIS_PATTERN;

        // Leading seeks (^0, ^n, or both) and the byte checks right after them.
        const unsigned char *q = start;
        int seeks = 0;
        for (; q < end && q[0] == FITEST_ESC && seeks < 2; ++seeks) {
            int32_t at;
            if (q[1] == FITEST_REWIND) {
                at = 0;
                q += 2;
            } else if (q[1] == FITEST_SEEK && be32(q + 2) >= 0) {
                at = be32(q + 2);
                q += 6;
            } else {
                break;
            }
            if (seeks == 0) r.seekFrom = uint32_t(at);
            r.firstAt = uint32_t(at);
        }
        if (seeks == 0) return r;
        auto add = [&](uint8_t op, unsigned char lo, unsigned char hi) {
            if (r.firstLen == sizeof r.firstOp) return false;
            r.firstOp[r.firstLen] = op;
            r.firstLo[r.firstLen] = lo;
            r.firstHi[r.firstLen] = hi;
            ++r.firstLen;
            return true;
        };
        bool more = true;
        while (more && q < end) {
            if (q[0] != FITEST_ESC) {
                more = add(FI_FIRST_RANGE, q[0], q[0]);
                ++q;
                continue;
            }
            const unsigned char *o = q + 2;
            switch (q[1]) {
            case FITEST_ESC: more = add(FI_FIRST_RANGE, 0xFF, 0xFF); break;
            case FITEST_EITHER: more = add(FI_FIRST_EITHER, o[0], o[1]); break;
            case FITEST_NOT: more = add(FI_FIRST_NOT, o[0], o[0]); break;
            case FITEST_RANGE: for (unsigned k = 0; k < o[0] && more; ++k) more = add(FI_FIRST_RANGE, o[1], o[2]); break;
            case FITEST_SKIP: for (unsigned k = 0; k < o[0] && more; ++k) more = add(FI_FIRST_RANGE, 0x00, 0xFF); break;
            default: more = false; break;  // anything else ends the checks that can be made in advance
            }
            q += 2 + operandSize(q + 1);
        }
        return r;
    }
};

const RowIndex &rowIndex()
{
    static const RowIndex index;  // built at first use; initialisation is thread-safe
    return index;
}

inline bool passes(uint8_t op, unsigned char c, unsigned char lo, unsigned char hi)
{
    return op == FI_FIRST_RANGE ? c >= lo && c <= hi : op == FI_FIRST_EITHER ? c == lo || c == hi : c != lo;
}

// True when the row's first fixed comparison fails on bytes the stream already holds.
// Running the row would then seek inside the buffer (no I/O), read up to and including the
// first byte that fails (no I/O either), and fail: its only effect is the stream's position,
// which is set here to the same place by the same two stream operations.
inline bool failsInBuffer(VwCharStream *s, const FirstCheck &f, const FIRowFacts &r)
{
    if (f.len == 0) return false;
    const uint32_t i = f.firstAt - s->bufPos;  // wraps round when firstAt lies before the buffer
    if (i >= s->bufLen || f.seekFrom - s->bufPos >= s->bufLen || f.firstAt < s->bufPos || f.seekFrom < s->bufPos)
        return false;
    uint32_t k = 0;
    if (passes(f.op, s->buffer[i], f.lo, f.hi)) {
        // Most rows fail on their first byte; the rest compare on, up to the buffer's end
        // (checks past it would refill the buffer).
        const uint32_t n = std::min<uint32_t>(f.len, s->bufLen - i);
        for (k = 1; k < n && passes(r.firstOp[k], s->buffer[i + k], r.firstLo[k], r.firstHi[k]); ++k) {}
        if (k == n) return false;
    }
    (void)VwCharSeek(s, int32_t(f.firstAt + k), 0);
    (void)vxgetc(s);
    return true;
}

// One row as the walk runs it.
inline FileId runRow(const RowIndex &ix, size_t i, VwCharStream *s, const unsigned char ext[3], uint16_t isStorage,
                     const unsigned char *classId)
{
    if (failsInBuffer(s, ix.first[i], ix.rows[i])) return 0;
    return _FITestOne(ix.rows[i].start, s, ext, isStorage, classId);
}

}  // namespace

extern "C" {

const FIRowFacts *FIRowTable(uint16_t *count)
{
    const RowIndex &ix = rowIndex();
    *count = uint16_t(ix.rows.size());
    return ix.rows.data();
}

void FITakeExtension(const char *name, unsigned char ext[3])
{
    ext[0] = ext[1] = ext[2] = 0;
    const char *base = name;
    for (const char *p = name; *p; ++p) {
        if (*p == '/') base = p + 1;
#ifdef _WIN32
        if (*p == '\\' || *p == ':') base = p + 1;
#endif
    }
    const char *dot = std::strrchr(base, '.');
    if (!dot) return;
    const char *p = dot + 1;
    size_t len = std::strcspn(p, ";");  // ISO 9660 names end in a ;version
    if (len == 0 || len > 3) return;    // a longer extension is not a three-letter one
    for (size_t i = 0; i < len; ++i)
        ext[i] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(p[i])));
}

FileId FIWalkTable(VwCharStream *s, const unsigned char ext[3], uint16_t isStorage, const unsigned char *classId,
                   uint16_t startRow, uint16_t *row)
{
    const RowIndex &ix = rowIndex();
    *row = 0;
    for (size_t i = startRow ? startRow - 1u : 0u; i < ix.rows.size(); ++i) {
        if (FileId id = runRow(ix, i, s, ext, isStorage, classId)) {
            *row = uint16_t(i + 1);
            return id;
        }
    }
    return FI_UNKNOWN;
}

FileId FIRunRow(VwCharStream *s, uint16_t row, const unsigned char ext[3], uint16_t isStorage,
                const unsigned char *classId)
{
    const RowIndex &ix = rowIndex();
    return row >= 1 && row <= ix.rows.size() ? runRow(ix, row - 1u, s, ext, isStorage, classId) : 0;
}

FileId FIIdentifyHandle(IOHandle handle, uint16_t startRow, uint16_t *row)
{
    *row = 0;
    if (!handle) return FI_UNKNOWN;

    uint16_t isStorage = 0;
    unsigned char classId[16] = {};
    if (handle->procs->getinfo(handle, IOGETINFO_ISSTORAGE, nullptr) == 0 &&
        handle->procs->getinfo(handle, IOGETINFO_CLASSID, classId) == 0)
        isStorage = 1;

    char name[IO_NAME_MAX + 1] = {};
    if (handle->procs->getinfo(handle, IOGETINFO_FILENAME, name) != 0) name[0] = '\0';
    name[IO_NAME_MAX] = '\0';  // a host that filled all 256 bytes still leaves a string

    VwCharStream *s = VwBlockToChar(handle);
    if (!s) return FI_UNKNOWN;  // without a stream no test can run: the file stays unidentified

    unsigned char ext[3];
    FITakeExtension(name, ext);
    FileId id = FIWalkTable(s, ext, isStorage, classId, startRow, row);

    VwCharToBlock(s);
    (void)handle->procs->seek(handle, 0, 0);
    return id;
}

uint16_t FIIdHandle(IOHandle handle, FileId *id)
{
    uint16_t row = 0;
    *id = FIIdentifyHandle(handle, 1, &row);
    return 0;
}

uint16_t FIIdFile(uint32_t specType, const void *spec, uint32_t /*reserved*/, FileId *id)
{
    *id = 0;
    IOHandle h = nullptr;
    if (IOOpen(&h, specType, spec, IOOPEN_READ) != 0 || !h) return FI_OPENFAILED;
    FIIdHandle(h, id);
    h->procs->close(h);
    return 0;
}

uint16_t FIIdFileEx(uint32_t specType, const void *spec, uint32_t reserved, FileId *id, char *name,
                    uint16_t nameSize)
{
    uint16_t r = FIIdFile(specType, spec, reserved, id);
    if (r == 0 && name) (void)UTGetString(uint32_t(*id) + FI_NAME_BASE, name, nameSize, 0);
    return r;
}

uint16_t FIGetNextId(uint16_t *cursor, FileId *id, char *name, uint16_t nameSize)
{
    // Past the end mark the count would run on from 10000; keep it at the end instead.
    if (*cursor >= FI_LASTID) {
        *cursor = FI_LASTID;
        *id = FI_LASTID;
        return 0;
    }
    ++*cursor;
    while (UTGetString(uint32_t(*cursor) + FI_NAME_BASE, name, nameSize, 0) != 0 && *cursor != FI_LASTID)
        ++*cursor;
    *id = *cursor;
    return *cursor != FI_LASTID ? 1 : 0;
}

uint16_t FIGetFirstId(uint16_t *cursor, FileId *id, char *name, uint16_t nameSize)
{
    *cursor = FI_FIRSTID - 1;
    return FIGetNextId(cursor, id, name, nameSize);
}

uint16_t FIGetIDString(FileId id, char *name, uint16_t nameSize)
{
    if (!name) return 0;
    if (id >= FI_FIRSTID && id < kIdStringEnd) {
        (void)UTGetString(uint32_t(id) + FI_NAME_BASE, name, nameSize, 0);
        return nameSize ? uint16_t(strnlen(name, nameSize)) : 0;
    }
    if (nameSize) name[0] = '\0';
    return 0;
}

#define FI_STR(x) #x
#define FI_XSTR(x) FI_STR(x)
const char *FIVersion(void)
{
    return FI_XSTR(VYFI_VERSION_MAJOR) "." FI_XSTR(VYFI_VERSION_MINOR) "." FI_XSTR(VYFI_VERSION_PATCH);
}

}  // extern "C"
