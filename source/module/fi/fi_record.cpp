// The identification record: one call that opens a file, identifies it as FIIdHandle does
// and says how the answer was reached, why the file could not be opened and whether a read
// failed; what a file that no row claims holds is fi_content.cpp's.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "fi_int.h"

namespace {

// The first record ended at rowText; callers compiled with it pass size 312 and own
// nothing past it.
constexpr uint32_t kResultV1Size = offsetof(FIResult, fileSize);
static_assert(kResultV1Size == 312, "the first record is part of the interface");
static_assert(sizeof(FIResult) == 328, "a new field changes what callers compiled with this record pass");

bool Covers(const FIResult *r, size_t offset, size_t size) { return r->size >= offset + size; }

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

Watch *Of(IOHandle h) { return reinterpret_cast<Watch *>(h); }

IOERR WatchClose(IOHandle h)
{
    Watch *w = Of(h);
    if (!w->ownsInner) return IOERR_OK;  // the file itself is closed by FIIdentify
    IOERR e = w->inner->procs->close(w->inner);
    delete w;
    return e;
}

IOERR WatchRead(IOHandle h, void *dst, uint32_t size, uint32_t *count)
{
    Watch *w = Of(h);
    IOERR e = w->inner->procs->read(w->inner, dst, size, count);
    if (e != IOERR_OK) *w->readFailed = true;
    return e;
}

IOERR WatchWrite(IOHandle h, const void *src, uint32_t size, uint32_t *count)
{
    return Of(h)->inner->procs->write(Of(h)->inner, src, size, count);
}

IOERR WatchSeek(IOHandle h, uint16_t origin, int32_t offset)
{
    return Of(h)->inner->procs->seek(Of(h)->inner, origin, offset);
}

IOERR WatchTell(IOHandle h, uint32_t *pos) { return Of(h)->inner->procs->tell(Of(h)->inner, pos); }

IOERR WatchGetInfo(IOHandle h, uint32_t selector, void *out)
{
    return Of(h)->inner->procs->getinfo(Of(h)->inner, selector, out);
}

IOERR WatchOpen(IOHandle *out, uint32_t specType, const void *spec, uint32_t flags)
{
    // The open operation gets no handle of its own; the parent that the stream-open record
    // names says which watch is asked.
    if (specType != IOTYPE_SUBSTREAM || !spec || !out) return IOOpen(out, specType, spec, flags);
    const auto *sub = static_cast<const IOSpecSubStream *>(spec);
    if (!sub->parent || sub->parent->procs != &kWatchProcs) return IOOpen(out, specType, spec, flags);
    Watch *parent = Of(sub->parent);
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

const IOHandleProcs kWatchProcs = {WatchClose, WatchRead, WatchWrite, WatchSeek, WatchTell, WatchGetInfo, WatchOpen};

void CopyText(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src ? src : ""); }

constexpr size_t kRowTextSize = sizeof(FIResult::rowText);

// The table is constant, so each row's text is written once, at its first use: formatting it
// on every identification cost about as much as the rest of the record, and writing all of
// them at the first identification cost a run over one file more than that file's walk.
// Null when there was no memory for them; the row is then written on demand.
class RowTexts {
public:
    static RowTexts *Get()
    {
        static RowTexts *texts = [] {
            uint16_t count = 0;
            const FIRowFacts *rows = FIRowTable(&count);
            auto *t = new (std::nothrow) RowTexts;
            if (t) {
                t->rows_ = rows;
                t->texts_ = new (std::nothrow) char[count][kRowTextSize];
                t->ready_ = new (std::nothrow) std::atomic<bool>[count]();
                if (!t->texts_ || !t->ready_) {
                    delete[] t->texts_;
                    delete[] t->ready_;
                    delete t;
                    t = nullptr;
                }
            }
            return t;
        }();
        return texts;
    }

    // Row n (0-based) of the table, as FIRowText writes it.
    void Copy(uint16_t n, char *out)
    {
        if (!ready_[n].load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> hold(writing_);
            if (!ready_[n].load(std::memory_order_relaxed)) {
                (void)FIRowText(&rows_[n], texts_[n], kRowTextSize);
                ready_[n].store(true, std::memory_order_release);
            }
        }
        std::memcpy(out, texts_[n], kRowTextSize);
    }

private:
    const FIRowFacts *rows_ = nullptr;
    char (*texts_)[kRowTextSize] = nullptr;
    std::atomic<bool> *ready_ = nullptr;
    std::mutex writing_;
};

void RecordHandle(IOHandle h, uint16_t startRow, FIResult *result, bool wantContent)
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
            CopyText(result->recogniserName, sizeof result->recogniserName, FIRecogniserName(r.recogniser));
            if (FIRecogniserIsWeak(r.recogniser)) result->flags |= FI_RESULT_WEAK;
        }
        if (r.basis != FI_BASIS_EXTENSION && result->id != FI_UNKNOWN) {
            char name[IO_NAME_MAX];
            if (h->procs->getinfo(h, IOGETINFO_FILENAME, name) == IOERR_OK) {
                name[IO_NAME_MAX - 1] = 0;
                if (FIExtensionBelongsElsewhere(name, result->id)) result->flags |= FI_RESULT_EXTMISMATCH;
            }
        }
        if (RowTexts *texts = RowTexts::Get())
            texts->Copy(uint16_t(row - 1), result->rowText);
        else
            (void)FIRowText(&r, result->rowText, sizeof result->rowText);
    }
    if (result->id == FI_UNKNOWN && wantContent) result->contentClass = FIContentClass(&watch.rec);
    if (readFailed) result->flags |= FI_RESULT_READERROR;
    if (Covers(result, offsetof(FIResult, fileSize), sizeof result->fileSize)) {
        uint64_t bytes = 0;
        result->fileSize = watch.rec.procs->getinfo(&watch.rec, IOGETINFO_SIZE, &bytes) == IOERR_OK ? bytes : UINT64_MAX;
    }
    if (Covers(result, offsetof(FIResult, modified), sizeof result->modified)) {
        int64_t when = 0;
        result->modified = h->procs->getinfo(h, IOGETINFO_MTIME, &when) == IOERR_OK ? when : INT64_MIN;
    }
}

}  // namespace

extern "C" void FIRecordHandle(IOHandle h, uint16_t startRow, FIResult *result)
{
    RecordHandle(h, startRow, result, true);
}

extern "C" IOERR FIIdentify(uint32_t specType, const void *spec, uint32_t flags, FIResult *result)
{
    return FIIdentifyThen(specType, spec, flags, result, nullptr, nullptr);
}

extern "C" IOERR FIIdentifyThen(uint32_t specType, const void *spec, uint32_t flags, FIResult *result,
                                void (*then)(IOHandle, void *), void *ctx)
{
    if (!result || result->size < kResultV1Size) return IOERR_BADSPEC;
    const uint16_t startRow = result->startRow;
    // Only the fields this version knows, and only as far as the caller's size reaches: a
    // caller built with a larger record keeps its own defaults for the rest, one built with a
    // smaller record keeps whatever lies past it.
    std::memset(reinterpret_cast<unsigned char *>(result) + offsetof(FIResult, row), 0,
                kResultV1Size - offsetof(FIResult, row));
    if (Covers(result, offsetof(FIResult, fileSize), sizeof result->fileSize)) result->fileSize = UINT64_MAX;
    if (Covers(result, offsetof(FIResult, modified), sizeof result->modified)) result->modified = INT64_MIN;

    IOHandle h = nullptr;
    IOERR e = IOOpen(&h, specType, spec, (flags & 0xFFFFu) | IOOPEN_READ);
    if (e == IOERR_OK && !h) e = IOERR_UNKNOWN;
    if (e != IOERR_OK) {
        result->error = e;
        return e;
    }

    RecordHandle(h, startRow, result, !(flags & FI_IDENTIFY_NOCONTENT));
    if (then) then(h, ctx);
    h->procs->close(h);
    return IOERR_OK;
}
