// The identification record: one call that opens a file, identifies it as FIIdHandle does
// and says how the answer was reached, why the file could not be opened, whether a read
// failed, and what kind of content a file that no row claims holds.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "fi_int.h"

namespace {

// The first record ended at rowText; callers compiled with it pass size 312 and own
// nothing past it.
constexpr uint32_t kResultV1Size = offsetof(FIResult, fileSize);
static_assert(kResultV1Size == 312, "the first record is part of the interface");
static_assert(sizeof(FIResult) == 320, "a new field changes what callers compiled with this record pass");

bool covers(const FIResult *r, size_t offset, size_t size) { return r->size >= offset + size; }

// ---- a handle that notes failed reads --------------------------------------------------

// Forwards every operation to the host's handle and notes a read that fails.  Streams
// opened inside a compound file through it are opened by the host on its own handle (it
// knows no other) and come back wrapped the same way, so their reads count too.
struct Watch {
    IOHandleRec rec;  // must stay first: an IOHandle points here
    IOHandle inner;
    bool *readFailed;
    bool ownsInner;   // a stream opened through a watch: closing the watch closes it
};

extern const IOHandleProcs kWatchProcs;

Watch *of(IOHandle h) { return reinterpret_cast<Watch *>(h); }

IOERR watchClose(IOHandle h)
{
    Watch *w = of(h);
    if (!w->ownsInner) return IOERR_OK;  // the file itself is closed by FIIdentify
    IOERR e = w->inner->procs->close(w->inner);
    delete w;
    return e;
}

IOERR watchRead(IOHandle h, void *dst, uint32_t size, uint32_t *count)
{
    Watch *w = of(h);
    IOERR e = w->inner->procs->read(w->inner, dst, size, count);
    if (e != IOERR_OK) *w->readFailed = true;
    return e;
}

IOERR watchWrite(IOHandle h, const void *src, uint32_t size, uint32_t *count)
{
    return of(h)->inner->procs->write(of(h)->inner, src, size, count);
}

IOERR watchSeek(IOHandle h, uint16_t origin, int32_t offset)
{
    return of(h)->inner->procs->seek(of(h)->inner, origin, offset);
}

IOERR watchTell(IOHandle h, uint32_t *pos) { return of(h)->inner->procs->tell(of(h)->inner, pos); }

IOERR watchGetInfo(IOHandle h, uint32_t selector, void *out)
{
    return of(h)->inner->procs->getinfo(of(h)->inner, selector, out);
}

IOERR watchOpen(IOHandle *out, uint32_t specType, const void *spec, uint32_t flags)
{
    // The open operation gets no handle of its own; the parent that the stream-open record
    // names says which watch is asked.
    if (specType != IOTYPE_SUBSTREAM || !spec || !out) return IOOpen(out, specType, spec, flags);
    const auto *sub = static_cast<const IOSpecSubStream *>(spec);
    if (!sub->parent || sub->parent->procs != &kWatchProcs) return IOOpen(out, specType, spec, flags);
    Watch *parent = of(sub->parent);
    IOSpecSubStream real = *sub;
    real.parent = parent->inner;
    IOHandle child = nullptr;
    IOERR e = parent->inner->procs->open(&child, specType, &real, flags);
    if (e != IOERR_OK || !child) {
        *out = nullptr;
        return e != IOERR_OK ? e : IOERR_UNKNOWN;
    }
    Watch *w = new (std::nothrow) Watch{{&kWatchProcs}, child, parent->readFailed, true};
    if (!w) {
        child->procs->close(child);
        *out = nullptr;
        return IOERR_NOMEM;
    }
    *out = &w->rec;
    return IOERR_OK;
}

const IOHandleProcs kWatchProcs = {watchClose, watchRead, watchWrite, watchSeek, watchTell, watchGetInfo, watchOpen};

// ---- coarse content of an unclaimed file -------------------------------------------------

constexpr uint32_t kSampleLimit = 64 * 1024;

// The bytes file(1) takes for text: printable ASCII, and BEL BS TAB LF VT FF CR and ESC.
bool textByte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0x07 && c <= 0x0D) || c == 0x1B; }

// True when each of the 16 bytes at p is a text byte below 80, tested side by side.
inline bool asciiText16(const unsigned char *p)
{
    typedef unsigned char V16 __attribute__((vector_size(16)));
    V16 v;
    std::memcpy(&v, p, 16);
    const auto ok = ((v >= 0x20) & (v <= 0x7E)) | ((v >= 0x07) & (v <= 0x0D)) | (v == 0x1B);  // lanes of -1 or 0
    uint64_t lo, hi;
    std::memcpy(&lo, &ok, 8);
    std::memcpy(&hi, reinterpret_cast<const unsigned char *>(&ok) + 8, 8);
    return (lo & hi) == ~uint64_t(0);
}

// Reads the bytes as they come and keeps what they can still be.
struct ContentScan {
    uint32_t total = 0;
    bool ascii = true;      // text bytes only so far
    bool utf8 = true;       // well-formed UTF-8 so far, text bytes below 80
    bool multiByte = false; // a sequence of more than one byte was seen
    bool utf16 = false;
    unsigned need = 0;      // continuation bytes still due in the current sequence
    unsigned char lo = 0x80, hi = 0xBF;  // the range the next continuation byte must lie in

    bool settled() const { return utf16 || (!ascii && !utf8); }

    void feed(const unsigned char *p, uint32_t n)
    {
        if (total == 0 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) utf16 = true;
        total += n;
        for (uint32_t i = 0; i < n && !settled(); ++i) {
            // ASCII text changes nothing outside a sequence: pass it over 16 bytes at a time.
            while (need == 0 && n - i >= 16 && asciiText16(p + i)) i += 16;
            if (i == n) break;
            const unsigned char c = p[i];
            if (c < 0x80) {
                if (!textByte(c)) ascii = utf8 = false;
                if (need) utf8 = false;  // a sequence cut short
                continue;
            }
            ascii = false;
            if (!utf8) continue;
            if (need) {
                if (c < lo || c > hi) { utf8 = false; continue; }
                --need;
                lo = 0x80;
                hi = 0xBF;
                continue;
            }
            // A lead byte, and the range its first continuation byte must lie in, so that
            // overlong forms, surrogates and code points past 10FFFF are refused.
            multiByte = true;
            if (c >= 0xC2 && c <= 0xDF) need = 1;
            else if (c == 0xE0) { need = 2; lo = 0xA0; }
            else if (c >= 0xE1 && c <= 0xEC) need = 2;
            else if (c == 0xED) { need = 2; hi = 0x9F; }
            else if (c >= 0xEE && c <= 0xEF) need = 2;
            else if (c == 0xF0) { need = 3; lo = 0x90; }
            else if (c >= 0xF1 && c <= 0xF3) need = 3;
            else if (c == 0xF4) { need = 3; hi = 0x8F; }
            else utf8 = false;
        }
    }

    uint16_t verdict() const
    {
        if (total == 0) return FI_CONTENT_EMPTY;
        if (utf16) return FI_CONTENT_UTF16;
        if (ascii) return FI_CONTENT_ASCII;
        // A sequence still open is fine only where the sample was cut, not at the end of the file.
        if (utf8 && multiByte && (need == 0 || total >= kSampleLimit)) return FI_CONTENT_UTF8;
        return FI_CONTENT_BINARY;
    }
};

}  // namespace

extern "C" uint16_t FIContentClass(IOHandle h)
{
    if (h->procs->seek(h, 0, 0) != IOERR_OK) return FI_CONTENT_NONE;  // its bytes cannot be reached
    ContentScan scan;
    unsigned char buf[4096];
    // Whole blocks, however short the host's reads: the byte-order mark is judged on the
    // first block's first two bytes.
    bool more = true, failed = false;
    while (more && scan.total < kSampleLimit && !scan.settled()) {
        const uint32_t want = std::min<uint32_t>(sizeof buf, kSampleLimit - scan.total);
        uint32_t have = 0;
        while (have < want) {
            uint32_t got = 0;
            IOERR e = h->procs->read(h, buf + have, want - have, &got);
            have += std::min(got, want - have);
            if (e != IOERR_OK || got == 0) {
                failed = e != IOERR_OK;
                more = false;
                break;
            }
        }
        scan.feed(buf, have);
    }
    if (failed && scan.total == 0) return FI_CONTENT_NONE;  // not empty: unreadable
    return scan.verdict();
}

namespace {

void copyText(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src ? src : ""); }

constexpr size_t kRowTextSize = sizeof(FIResult::rowText);

// The table is constant, so each row's text is written once, at first use: formatting it on
// every identification cost about as much as the rest of the record.  Null when there was no
// memory for them; the row is then written on demand.
const char (*RowTexts())[kRowTextSize]
{
    static const auto texts = [] {
        uint16_t count = 0;
        const FIRowFacts *rows = FIRowTable(&count);
        auto *t = new (std::nothrow) char[count][kRowTextSize];
        if (t)
            for (uint16_t i = 0; i < count; ++i) (void)FIRowText(&rows[i], t[i], kRowTextSize);
        return const_cast<const char (*)[kRowTextSize]>(t);
    }();
    return texts;
}

void recordHandle(IOHandle h, uint16_t startRow, FIResult *result, bool wantContent)
{
    bool readFailed = false;
    Watch watch{{&kWatchProcs}, h, &readFailed, false};
    uint16_t row = 0;
    result->id = FIIdentifyHandle(&watch.rec, startRow, &row);
    result->row = row;
    if (row) {
        uint16_t count = 0;
        const FIRowFacts &r = FIRowTable(&count)[row - 1];
        result->basis = r.basis;
        if (r.basis == FI_BASIS_RECOGNISER) {
            result->recogniser = r.recogniser;
            copyText(result->recogniserName, sizeof result->recogniserName, FIRecogniserName(r.recogniser));
        }
        if (const auto *texts = RowTexts())
            std::memcpy(result->rowText, texts[row - 1], kRowTextSize);
        else
            (void)FIRowText(&r, result->rowText, sizeof result->rowText);
    }
    if (result->id == FI_UNKNOWN && wantContent) result->contentClass = FIContentClass(&watch.rec);
    if (readFailed) result->flags |= FI_RESULT_READERROR;
    if (covers(result, offsetof(FIResult, fileSize), sizeof result->fileSize)) {
        uint64_t bytes = 0;
        result->fileSize = watch.rec.procs->getinfo(&watch.rec, IOGETINFO_SIZE, &bytes) == IOERR_OK ? bytes : UINT64_MAX;
    }
}

}  // namespace

extern "C" void FIRecordHandle(IOHandle h, uint16_t startRow, FIResult *result)
{
    recordHandle(h, startRow, result, true);
}

extern "C" IOERR FIIdentify(uint32_t specType, const void *spec, uint32_t flags, FIResult *result)
{
    if (!result || result->size < kResultV1Size) return IOERR_BADSPEC;
    const uint16_t startRow = result->startRow;
    // Only the fields this version knows, and only as far as the caller's size reaches: a
    // caller built with a larger record keeps its own defaults for the rest, one built with a
    // smaller record keeps whatever lies past it.
    std::memset(reinterpret_cast<unsigned char *>(result) + offsetof(FIResult, row), 0,
                kResultV1Size - offsetof(FIResult, row));
    if (covers(result, offsetof(FIResult, fileSize), sizeof result->fileSize)) result->fileSize = UINT64_MAX;

    IOHandle h = nullptr;
    IOERR e = IOOpen(&h, specType, spec, (flags & 0xFFFFu) | IOOPEN_READ);
    if (e == IOERR_OK && !h) e = IOERR_UNKNOWN;
    if (e != IOERR_OK) {
        result->error = e;
        return e;
    }

    recordHandle(h, startRow, result, !(flags & FI_IDENTIFY_NOCONTENT));
    h->procs->close(h);
    return IOERR_OK;
}
