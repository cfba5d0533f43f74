// The record's words: the keywords and phrases every client uses for the basis, the content
// class and the warnings of an answer, so that the tool, the Python module and reports name
// a record the same way; and which recognisers only weigh evidence.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "fi_int.h"

namespace {

// Recognisers that decide by counting (codes per line, control bytes, tag-like words, runs
// of fax codes) rather than by a signature or a checked structure: plain text or another
// format's bytes can pass them.
constexpr uint16_t kWeakRecognisers[] = {
    1003,  // FIWordstar4: high-bit letters and dot commands counted over the text
    1007,  // FIMultiMateText: control codes in the first block
    1018,  // FIWordMarc
    1020,  // FIVolkswriter
    1023,  // FIWordPerfect42: codes counted against a table of groups
    1025,  // FIIwp
    1034,  // FIXyWrite_Fft_Sprint: bracketed commands counted
    1101,  // FIHtml: tag names near the start
    1132,  // FITextMail: header-like lines
    1505,  // FIFax: runs of fax codes
};

struct Warning {
    uint32_t bit;
    const char *keyword;
    const char *text;
};

constexpr Warning kWarnings[FI_WARNING_COUNT] = {
    {FI_WARNING_EXTENSION_ONLY, "extension-only", "the answer rests on the extension alone"},
    {FI_WARNING_WEAK_HEURISTIC, "weak-heuristic", "the answer rests on a recogniser that weighs evidence"},
    {FI_WARNING_DISAGREEMENT, "disagreement", "another identifier names another format"},
    {FI_WARNING_EXTENSION_MISMATCH, "extension-mismatch", "the extension belongs to another format"},
    {FI_WARNING_READ_ERROR, "read-error", "a read failed: the answer rests on fewer bytes"},
    {FI_WARNING_TRUNCATED, "truncated", "only part of the input was read"},
};

const Warning *WarningOfBit(uint32_t bit)
{
    for (const Warning &w : kWarnings)
        if (w.bit == bit) return &w;
    return nullptr;
}

// The format an extension row gives: its fixed file ID, or the recogniser's number, which
// is one of the file IDs that recogniser returns.
FileId RowFormat(const FIRowFacts &r) { return r.result ? r.result : r.recogniser; }

}  // namespace

bool FIExtensionBelongsElsewhere(const char *name, FileId id)
{
    unsigned char ext[3];
    FITakeExtension(name, ext);
    if (!ext[0]) return false;
    uint16_t count = 0;
    const FIRowFacts *rows = FIRowTable(&count);
    bool elsewhere = false;
    for (uint16_t i = 0; i < count; ++i) {
        const FIRowFacts &r = rows[i];
        // An extension row begins with its comparison: ESC, EXT, n, then n letters.
        if (r.size < 3 || r.start[0] != FITEST_ESC || r.start[1] != FITEST_EXT) continue;
        const unsigned n = r.start[2];
        if (n == 0 || n > 3 || r.size < 3u + n) continue;
        if (std::memcmp(r.start + 3, ext, n) != 0 || (n < 3 && ext[n] != 0)) continue;
        if (RowFormat(r) == id) return false;
        elsewhere = true;
    }
    return elsewhere;
}

extern "C" {

const char *FIBasisString(uint16_t basis)
{
    switch (basis) {
    case FI_BASIS_PATTERN: return "pattern";
    case FI_BASIS_CLASSID: return "classid";
    case FI_BASIS_EXTENSION: return "extension";
    case FI_BASIS_RECOGNISER: return "recogniser";
    default: return "none";
    }
}

const char *FIContentString(uint16_t contentClass)
{
    switch (contentClass) {
    case FI_CONTENT_EMPTY: return "empty";
    case FI_CONTENT_ASCII: return "ascii";
    case FI_CONTENT_UTF8: return "utf-8";
    case FI_CONTENT_UTF16: return "utf-16";
    case FI_CONTENT_BINARY: return "binary";
    default: return "";
    }
}

const char *FIContentName(uint16_t contentClass)
{
    switch (contentClass) {
    case FI_CONTENT_EMPTY: return "empty";
    case FI_CONTENT_ASCII: return "ASCII text";
    case FI_CONTENT_UTF8: return "UTF-8 Unicode text";
    case FI_CONTENT_UTF16: return "UTF-16 Unicode text";
    case FI_CONTENT_BINARY: return "data";
    default: return nullptr;
    }
}

const char *FIContentMime(uint16_t contentClass)
{
    switch (contentClass) {
    case FI_CONTENT_EMPTY: return "inode/x-empty";
    case FI_CONTENT_ASCII: case FI_CONTENT_UTF8: case FI_CONTENT_UTF16: return "text/plain";
    case FI_CONTENT_BINARY: return "application/octet-stream";
    default: return nullptr;
    }
}

uint32_t FIBasisText(const FIResult *r, char *text, uint32_t size)
{
    // Written in place, as much as fits with its terminator; the length is the whole text's.
    uint32_t len = 0;
    auto put = [&](std::string_view part) {
        if (text && size && len < size - 1)
            std::memcpy(text + len, part.data(), std::min<size_t>(part.size(), size - 1 - len));
        len += uint32_t(part.size());
    };
    if (r && r->row) {
        const std::string_view row(r->rowText, strnlen(r->rowText, sizeof r->rowText));
        const std::string_view rec(r->recogniserName, strnlen(r->recogniserName, sizeof r->recogniserName));
        char digits[8];
        size_t d = sizeof digits;
        for (unsigned n = r->row; n; n /= 10) digits[--d] = char('0' + n % 10);
        put("row ");
        put(std::string_view(digits + d, sizeof digits - d));
        if (!row.empty()) {
            put(": ");
            put(row);
        }
        if (!rec.empty() && row.find(rec) == std::string_view::npos) {
            put(" [");
            put(rec);
            put("]");
        }
    } else if (r && r->id == FI_UNKNOWN && FIContentName(r->contentClass)) {
        put("no row; content: ");
        put(FIContentString(r->contentClass));
    } else {
        put("no row");
    }
    if (text && size) text[std::min(len, size - 1)] = '\0';
    return len;
}

int FIRecogniserIsWeak(uint16_t recogniser)
{
    for (uint16_t n : kWeakRecognisers)
        if (n == recogniser) return 1;
    return 0;
}

uint32_t FIResultWarnings(const FIResult *r)
{
    if (!r) return 0;
    uint32_t w = 0;
    if (r->row && r->basis == FI_BASIS_EXTENSION) w |= FI_WARNING_EXTENSION_ONLY;
    if (r->flags & FI_RESULT_WEAK) w |= FI_WARNING_WEAK_HEURISTIC;
    if (r->flags & FI_RESULT_EXTMISMATCH) w |= FI_WARNING_EXTENSION_MISMATCH;
    if (r->flags & FI_RESULT_READERROR) w |= FI_WARNING_READ_ERROR;
    return w;
}

const char *FIWarningString(uint32_t bit)
{
    const Warning *w = WarningOfBit(bit);
    return w ? w->keyword : nullptr;
}

const char *FIWarningText(uint32_t bit)
{
    const Warning *w = WarningOfBit(bit);
    return w ? w->text : nullptr;
}

}  // extern "C"
