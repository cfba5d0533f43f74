// The only place the CLI calls the identification library.
#include "identify.h"

#include <vyfi/vykfi.h>
#include <vyfi/vykio.h>

#include "magic.h"
#include "options.h"

namespace vyfi {

namespace {

Basis basisOf(uint16_t b)
{
    switch (b) {
    case FI_BASIS_PATTERN: return Basis::Pattern;
    case FI_BASIS_CLASSID: return Basis::ClassId;
    case FI_BASIS_EXTENSION: return Basis::Extension;
    case FI_BASIS_RECOGNISER: return Basis::Recogniser;
    default: return Basis::None;
    }
}

Content contentOf(uint16_t c)
{
    switch (c) {
    case FI_CONTENT_EMPTY: return Content::Empty;
    case FI_CONTENT_ASCII: return Content::Ascii;
    case FI_CONTENT_UTF8: return Content::Utf8;
    case FI_CONTENT_UTF16: return Content::Utf16;
    case FI_CONTENT_BINARY: return Content::Binary;
    default: return Content::None;
    }
}

Match matchOf(const FIResult &res)
{
    Match m;
    m.id = res.id;
    m.row = res.row;
    m.basis = basisOf(res.basis);
    m.recogniser = res.recogniserName;
    m.rowText = res.rowText;
    return m;
}

// Only text output names an unclaimed file by its content class; tsv prints neither it nor
// the basis that carries it, unless a charset or the summary asks for it.
bool wantsContent(const Options &o)
{
    return o.format != Format::Tsv || o.summary || o.mime || o.mimeEncoding || o.explain;
}

}  // namespace

uint32_t openFlags(const Options &o)
{
    return IOOPEN_READ | (o.specialFiles ? IOOPEN_DEVICES : 0u) | (o.preserveDate ? IOOPEN_NOATIME : 0u) |
           (o.dereference ? 0u : IOOPEN_NOFOLLOW);
}

void identifySpec(uint32_t specType, const void *spec, const MagicSource &src, const Options &o, Record &r,
                  uint64_t *fileSize)
{
    FIResult res{};
    res.size = sizeof res;
    IOERR e = FIIdentify(specType, spec, openFlags(o) | (wantsContent(o) ? 0u : FI_IDENTIFY_NOCONTENT), &res);
    if (fileSize) *fileSize = res.fileSize;
    if (e != IOERR_OK) {
        r.fail(e, IOErrorString(e));
        return;
    }
    r.matches.push_back(matchOf(res));
    r.content = contentOf(res.contentClass);
    bool readError = res.flags & FI_RESULT_READERROR;

    // -k: every further row that claims the file, in table order, each search starting after
    // the row that answered last.
    while (o.keepGoing && res.row != 0 && res.id != FI_UNKNOWN) {
        uint16_t after = res.row;
        res = FIResult{};
        res.size = sizeof res;
        res.startRow = uint16_t(after + 1);
        if (after == UINT16_MAX || FIIdentify(specType, spec, openFlags(o), &res) != IOERR_OK) break;
        readError |= res.flags & FI_RESULT_READERROR;
        if (res.row <= after || res.id == FI_UNKNOWN) break;
        r.matches.push_back(matchOf(res));
    }
    if (readError) r.notes.push_back("a read failed: the answer rests on fewer bytes");

    // The charset of a claimed file's bytes (-i): the library's own content class of them,
    // asked for by starting the walk after the last row, so that no row answers.
    if ((o.mime || o.mimeEncoding) && !r.unclaimed()) {
        res = FIResult{};
        res.size = sizeof res;
        res.startRow = UINT16_MAX;
        if (FIIdentify(specType, spec, openFlags(o), &res) == IOERR_OK && res.id == FI_UNKNOWN)
            r.textClass = contentOf(res.contentClass);
    }

    if (o.magic && !o.tableOnly && r.unclaimed()) {
        if (src.path) magicPath(src.path, r.magicText, r.magicMime);
        else if (src.fd >= 0) magicFd(src.fd, r.magicText, r.magicMime);
        else if (src.data) magicBuffer(src.data, src.size, r.magicText, r.magicMime);
    }
}

}  // namespace vyfi
