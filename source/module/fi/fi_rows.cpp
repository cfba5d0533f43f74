// The rows of the test table as the walk runs them: each row's facts read once from its
// bytes (result, basis, recogniser, its first fixed comparison), and the walk over them.
//
// Three shortcuts keep the walk from interpreting rows that cannot match, each leaving the
// stream exactly where interpreting the row would have left it, with no other handle call:
//   - a row whose first fixed comparison fails on bytes the stream already holds is not
//     interpreted (FailsInBuffer);
//   - rows that test the file's first byte are indexed by the byte values they accept, so
//     that a run of rows that reject the first buffered byte is passed over at once;
//   - rows that begin by asking for a storage's class identifier or for an extension, which
//     touch no byte of the file before those tests, are passed over with a mask made once
//     per file when the file is no storage or its extension is another.
// A row whose program is a recogniser from its first instruction hands the stream to that
// recogniser directly, as the interpreter would.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fi_int.h"

namespace {

inline uint16_t Be16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }
inline int32_t Be32(const unsigned char *p)
{
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

// Operand bytes after the operation byte at op.
size_t OperandSize(const unsigned char *op)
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

// Whether byte c passes one byte check of a row's first fixed comparison.
inline bool Passes(uint8_t op, unsigned char c, unsigned char lo, unsigned char hi)
{
    return op == FI_FIRST_RANGE ? c >= lo && c <= hi : op == FI_FIRST_EITHER ? c == lo || c == hi : c != lo;
}

// What the walk looks at for every row, kept small and together: where the first check
// reads and the first byte's check.
struct FirstCheck {
    uint32_t seekFrom;
    uint32_t firstAt;
    uint8_t len;  // 0: the row has no first fixed comparison
    uint8_t op;
    unsigned char lo, hi;
};

constexpr size_t kWordBits = 64;
// Rows the per-file mask of the guarded rows covers; a longer table walks without it.
constexpr size_t kGuardWords = 8;
constexpr size_t kMaskedRows = kGuardWords * kWordBits;

// The tests a row makes before it touches the file: a run of leading FITEST_CLASSID and
// FITEST_EXT instructions.  They depend only on the file's kind and name, so a row whose
// guards fail is passed over as interpreting it would end: at once, the stream untouched.
struct RowGuard {
    bool classId = false;      // needs a storage
    bool extMismatch = false;  // two leading FITEST_EXT that no name passes both of
    uint8_t extLen = 0;        // compared bytes of the longest leading FITEST_EXT, 0 for none
    unsigned char ext[3] = {};
    uint32_t extWant = 0, extMask = 0;  // those bytes as PackExtension packs them, and their lanes
};

// The extension's three bytes in one word, for a compare of the bytes a guard asks for.
inline uint32_t PackExtension(const unsigned char ext[3])
{
    return uint32_t(ext[0]) | uint32_t(ext[1]) << 8 | uint32_t(ext[2]) << 16;
}

// The rows, split where the walk has always split them (at the mark pairs), with the facts
// read off their instructions.
struct RowIndex {
    std::vector<FIRowFacts> rows;
    std::vector<FirstCheck> first;
    // For each value of the file's first byte, one bit per row: set for the rows the walk
    // must still run when the buffer begins at offset 0 with that byte; clear for the rows
    // whose first comparison is of that byte at offset 0 and rejects it.
    size_t words = 0;
    std::vector<uint64_t> mustRun;  // 256 * words
    // The rows whose first comparison is of the byte at offset 0: the only ones the
    // first-byte index passes over, each leaving the stream just past that byte.
    // These are kept in the index itself, for as many rows as the masks hold: a longer
    // table has none of them and is walked row by row.
    bool indexed = false;
    uint64_t byFirstByte[kGuardWords] = {};
    RowGuard guards[kMaskedRows] = {};
    uint32_t extGuarded[kMaskedRows] = {};  // rows with an extension guard, in table order
    size_t extGuards = 0;
    uint64_t storageOnly[kGuardWords] = {};  // the rows a file that is no storage passes over
    // For a row whose program begins by handing the stream to a recogniser, that recogniser:
    // the interpreter would do nothing else before it.
    FIRecogniser callsAtOnce[kMaskedRows] = {};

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
        words = (rows.size() + kWordBits - 1) / kWordBits;
        indexed = rows.size() <= kMaskedRows;
        if (!indexed) return;
        mustRun.assign(256 * words, 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            const FirstCheck &f = first[i];
            if (f.len > 0 && f.seekFrom == 0 && f.firstAt == 0) byFirstByte[i / kWordBits] |= uint64_t(1) << (i % kWordBits);
        }
        // Every byte value runs the rows that do not test it; each first-byte row is added
        // for the values it accepts.
        for (unsigned c = 0; c < 256; ++c)
            for (size_t w = 0; w < words; ++w) mustRun[c * words + w] = ~byFirstByte[w];
        for (size_t i = 0; i < rows.size(); ++i) {
            const FirstCheck &f = first[i];
            const uint64_t bit = uint64_t(1) << (i % kWordBits);
            if (byFirstByte[i / kWordBits] & bit) {
                const unsigned from = f.op == FI_FIRST_RANGE ? f.lo : 0, to = f.op == FI_FIRST_RANGE ? f.hi : 255;
                for (unsigned c = from; c <= to; ++c)
                    if (Passes(f.op, (unsigned char)c, f.lo, f.hi)) mustRun[c * words + i / kWordBits] |= bit;
            }
            const RowGuard &g = guards[i] = guardOf(rows[i].start);
            if (g.extLen || g.extMismatch) extGuarded[extGuards++] = uint32_t(i);
            if (g.classId) storageOnly[i / kWordBits] |= bit;
            const unsigned char *t = rows[i].start;
            if (t[0] == FITEST_ESC && t[1] == FITEST_CALL) callsAtOnce[i] = FIFindRecogniser(Be16(t + 2));
        }
    }

    static RowGuard guardOf(const unsigned char *t)
    {
        RowGuard g;
        for (; t[0] == FITEST_ESC && (t[1] == FITEST_CLASSID || t[1] == FITEST_EXT); t += 2 + OperandSize(t + 1)) {
            if (t[1] == FITEST_CLASSID) {
                g.classId = true;
                continue;
            }
            const uint8_t n = t[2] > 3 ? 3 : t[2];
            if (g.extLen && std::memcmp(g.ext, t + 3, std::min(n, g.extLen)) != 0) g.extMismatch = true;
            if (n >= g.extLen) {
                std::memcpy(g.ext, t + 3, n);
                g.extLen = n;
            }
        }
        g.extWant = PackExtension(g.ext);
        g.extMask = g.extLen ? ~uint32_t(0) >> (32 - 8 * g.extLen) : 0;
        g.extWant &= g.extMask;
        return g;
    }

    // Whether the row's guards pass for a file of this kind and extension (packed).
    bool guardPasses(size_t i, uint32_t ext, uint16_t isStorage) const
    {
        if (!indexed) return true;  // the interpreter makes the tests itself
        const RowGuard &g = guards[i];
        if (g.classId && !isStorage) return false;
        return !g.extMismatch && (ext & g.extMask) == g.extWant;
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
            if (op == FITEST_CALL) r.recogniser = Be16(q + 2);
            if (op == FITEST_ID) r.result = Be16(q + 2);
            if (op == FITEST_ID || op == FITEST_CALL) break;  // the interpreter stops here
            q += 2 + OperandSize(q + 1);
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
            } else if (q[1] == FITEST_SEEK && Be32(q + 2) >= 0) {
                at = Be32(q + 2);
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
            q += 2 + OperandSize(q + 1);
        }
        return r;
    }
};

const RowIndex &TheRowIndex()
{
    static const RowIndex index;  // built at first use; initialisation is thread-safe
    return index;
}

// True when the row's first fixed comparison fails on bytes the stream already holds.
// Running the row would then seek inside the buffer (no I/O), read up to and including the
// first byte that fails (no I/O either), and fail: its only effect is the stream's position,
// which is set here to the same place by the same two stream operations.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool FailsInBuffer(VwCharStream *s, const FirstCheck &f, const FIRowFacts &r)
{
    if (f.len == 0) return false;
    const uint32_t i = f.firstAt - s->bufPos;  // wraps round when firstAt lies before the buffer
    if (i >= s->bufLen || f.seekFrom - s->bufPos >= s->bufLen || f.firstAt < s->bufPos || f.seekFrom < s->bufPos)
        return false;
    uint32_t k = 0;
    if (Passes(f.op, s->buffer[i], f.lo, f.hi)) {
        // Most rows fail on their first byte; the rest compare on, up to the buffer's end
        // (checks past it would refill the buffer).
        const uint32_t n = std::min<uint32_t>(f.len, s->bufLen - i);
        for (k = 1; k < n && Passes(r.firstOp[k], s->buffer[i + k], r.firstLo[k], r.firstHi[k]); ++k) {}
        if (k == n) return false;
    }
    (void)VwCharSeek(s, int32_t(f.firstAt + k), 0);
    (void)vxgetc(s);
    return true;
}

// One row as the walk runs it; kept inline in the walk's loop, where a call would cost more
// than most rows.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline FileId RunRow(const RowIndex &ix, size_t i, VwCharStream *s, const unsigned char ext[3], uint16_t isStorage,
                     const unsigned char *classId)
{
    if (FIRecogniser fn = ix.indexed ? ix.callsAtOnce[i] : nullptr) return fn(s);
    if (FailsInBuffer(s, ix.first[i], ix.rows[i])) return 0;
    return _FITestOne(ix.rows[i].start, s, ext, isStorage, classId);
}

}  // namespace

extern "C" {

const FIRowFacts *FIRowTable(uint16_t *count)
{
    const RowIndex &ix = TheRowIndex();
    *count = uint16_t(ix.rows.size());
    return ix.rows.data();
}

FileId FIWalkTable(VwCharStream *s, const unsigned char ext[3], uint16_t isStorage, const unsigned char *classId,
                   uint16_t startRow, uint16_t *row)
{
    const RowIndex &ix = TheRowIndex();
    const size_t n = ix.rows.size();
    const size_t words = ix.words;
    *row = 0;
    size_t i = startRow ? startRow - 1u : 0u;
    if (!ix.indexed) {
        // A table longer than the masks: every row in turn, each as FIRunRow runs it.
        const uint32_t packed = PackExtension(ext);
        for (; i < n; ++i)
            if (ix.guardPasses(i, packed, isStorage))
                if (FileId id = RunRow(ix, i, s, ext, isStorage, classId)) {
                    *row = uint16_t(i + 1);
                    return id;
                }
        return FI_UNKNOWN;
    }
    // The rows this file must still run whatever its bytes: all but the guarded rows whose
    // guards fail for it.
    uint64_t toRun[kGuardWords];
    for (size_t w = 0; w < words; ++w) toRun[w] = isStorage ? ~uint64_t(0) : ~ix.storageOnly[w];
    const uint32_t packed = PackExtension(ext);
    for (size_t e = 0; e < ix.extGuards; ++e)
        if (const uint32_t g = ix.extGuarded[e]; !ix.guardPasses(g, packed, isStorage))
            toRun[g / kWordBits] &= ~(uint64_t(1) << (g % kWordBits));
    // While the buffer holds the file's first byte at offset 0, the rows to run are those of
    // toRun that accept it (ofByte), and the rows passed over that have an effect on the
    // stream are those that reject it (rejects).  Both are made again if that byte changes.
    uint64_t ofByte[kGuardWords], rejects[kGuardWords];
    int madeFor = -1;
    auto nextOf = [&](const uint64_t *m, size_t from) {
        size_t w = from / kWordBits;
        if (w >= words) return n;
        uint64_t x = m[w] & (~uint64_t(0) << (from % kWordBits));
        while (!x) {
            if (++w == words) return n;
            x = m[w];
        }
        return std::min(n, w * kWordBits + size_t(__builtin_ctzll(x)));
    };
    // Rows passed over by the first-byte index: each would have failed in the buffer at its
    // first byte, at offset 0, and left the stream just past that byte.  That position is
    // set once, before the next row that runs (or at the end of the walk).  The guarded rows
    // passed over leave the stream as it is.
    bool passedOver = false;
    for (; i < n; ++i) {
        size_t next;
        if (s->bufPos == 0 && s->bufLen > 0) {
            if (s->buffer[0] != madeFor) {
                madeFor = s->buffer[0];
                const uint64_t *byByte = &ix.mustRun[size_t(madeFor) * words];
                for (size_t w = 0; w < words; ++w) {
                    ofByte[w] = byByte[w] & toRun[w];
                    rejects[w] = ix.byFirstByte[w] & ~byByte[w];
                }
            }
            next = nextOf(ofByte, i);
            if (next != i && nextOf(rejects, i) < next) passedOver = true;
        } else {
            next = nextOf(toRun, i);
        }
        i = next;
        if (i == n) break;
        if (passedOver) {
            (void)VwCharSeek(s, 0, 0);
            (void)vxgetc(s);
            passedOver = false;
        }
        if (FileId id = RunRow(ix, i, s, ext, isStorage, classId)) {
            *row = uint16_t(i + 1);
            return id;
        }
    }
    if (passedOver) {
        (void)VwCharSeek(s, 0, 0);
        (void)vxgetc(s);
    }
    return FI_UNKNOWN;
}

FileId FIRunRow(VwCharStream *s, uint16_t row, const unsigned char ext[3], uint16_t isStorage,
                const unsigned char *classId)
{
    const RowIndex &ix = TheRowIndex();
    if (row < 1 || row > ix.rows.size() || !ix.guardPasses(row - 1u, PackExtension(ext), isStorage)) return 0;
    return RunRow(ix, row - 1u, s, ext, isStorage, classId);
}

}  // extern "C"
