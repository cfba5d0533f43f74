// The WebAssembly module's exported functions, which web/vyfi.js calls.
//
// How the bytes get in: identification opens an IOTYPE_READER handle whose read function calls
// synchronously into JavaScript (vyfiRead on the module object, set by vyfi.js), which copies
// the slice asked for into the module's memory: from a Uint8Array as it is; from a File or Blob,
// out of its first 64 KiB and last 16 KiB read ahead, and otherwise through FileReaderSync over
// blob.slice() (so in a Web Worker, the only place a browser reads a blob synchronously).  The
// handle asks only for what identification reads (the first 64 KiB at most, and 16 KiB blocks
// beyond it), so a large file is never read whole.
//
// The module is single-threaded: one identification at a time, whose record stays in gResult
// until the next; the accessors below read it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <emscripten.h>

#include <string>

#include "vykfi.h"
#include "vykio.h"
#include "vykpronom.h"
#include "vykut.h"

// Copies up to size bytes of source at offset at into dst and returns their count, or -1 when
// the bytes cannot be had (a file that went away, a source that is not there).
EM_JS(int, vyfi_js_read, (int source, double at, unsigned char *dst, uint32_t size), {
    return Module["vyfiRead"](source, at, dst, size);
});

namespace {

FIResult gResult;
FIPronomResult gPronom;
std::string gPronomJson, gPronomWarningsJson;
char gName[256];

std::string JsonStr(const char *s)
{
    std::string o = "\"";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            o += '\\';
            o += char(*p);
        } else if (*p < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", *p);
            o += b;
        } else {
            o += char(*p);
        }
    }
    return o + "\"";
}

// PRONOM's formats as vyfi --format json writes them.
void PronomJson()
{
    std::string j = "[";
    for (uint32_t i = 0; i < gPronom.count; ++i) {
        const FIPronomMatch &m = gPronom.matches[i];
        const std::string kind = FIPronomBasisString(m.basis);
        j += std::string(i ? "," : "") + "{\"puid\":" + JsonStr(m.puid) + ",\"name\":" + JsonStr(m.name) +
             ",\"version\":" + JsonStr(m.version) + ",\"mime\":" + JsonStr(m.mime) + ",\"basis\":{\"kind\":" +
             JsonStr(kind.c_str());
        if (kind == "signature") {
            j += ",\"signature\":" + std::to_string(m.signatureId) + ",\"offsets\":[";
            for (uint32_t h = 0; h < m.hitCount; ++h)
                j += std::string(h ? "," : "") + "[" + std::to_string(m.hits[h].offset) + "," +
                     std::to_string(m.hits[h].length) + "]";
            j += "]";
        } else if (kind == "container") {
            j += ",\"signature\":" + std::to_string(m.signatureId) + ",\"members\":" + JsonStr(m.members);
        }
        j += ",\"text\":" + JsonStr(m.basisText) + "},\"warnings\":[";
        bool first = true;
        for (uint32_t bit = 1; bit <= FI_PRONOM_WARN_LIMIT; bit <<= 1)
            if (m.warnings & bit) {
                j += std::string(first ? "" : ",") + JsonStr(FIPronomWarningString(bit));
                first = false;
            }
        j += "]}";
    }
    gPronomJson = j + "]";
    j = "[";
    for (uint32_t bit = 1; bit <= FI_PRONOM_WARN_LIMIT; bit <<= 1)
        if (gPronom.warnings & bit) j += std::string(j.size() > 1 ? "," : "") + JsonStr(FIPronomWarningString(bit));
    gPronomWarningsJson = j + "]";
}

int32_t ReadFromJs(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    *got = 0;
    const int n = vyfi_js_read(int(reinterpret_cast<intptr_t>(ctx)), double(at), static_cast<unsigned char *>(dst), size);
    if (n < 0) return -1;
    *got = uint32_t(n) > size ? size : uint32_t(n);
    return 0;
}

}  // namespace

extern "C" {

// Identifies the source that vyfi.js registered under number source: size bytes (negative when
// not known), named name (for the extension rows; may be null), trying the table from startRow.
// Returns 0 or the IOERR of the open; the record is read with the accessors.
EMSCRIPTEN_KEEPALIVE int vyfi_identify(int source, double size, const char *name, uint32_t startRow)
{
    IOSpecReader spec{};
    spec.read = ReadFromJs;
    spec.ctx = reinterpret_cast<void *>(intptr_t(source));
    spec.size = size < 0 || size >= 18446744073709551616.0 ? UINT64_MAX : uint64_t(size);
    spec.name = name && *name ? name : nullptr;
    std::memset(&gResult, 0, sizeof gResult);
    gResult.size = sizeof gResult;
    gResult.startRow = uint16_t(startRow > UINT16_MAX ? UINT16_MAX : startRow);
    // The first pass also gives PRONOM's answer, on the same open of the source.
    std::memset(&gPronom, 0, sizeof gPronom);
    gPronom.size = sizeof gPronom;
    gPronomJson = gPronomWarningsJson = "[]";
    const int e = FIIdentifyWithPronom(IOTYPE_READER, &spec, IOOPEN_READ, &gResult, startRow <= 1 ? &gPronom : nullptr);
    if (e == 0 && startRow <= 1 && gPronom.error == IOERR_OK) PronomJson();
    return e;
}

// PRONOM's formats of the last first pass, as JSON; and the lead PUID of them (the first
// matched by a signature), or null.
EMSCRIPTEN_KEEPALIVE const char *vyfi_result_pronom() { return gPronomJson.c_str(); }
// The warnings of PRONOM's answer as a whole, as a JSON list of their words.
EMSCRIPTEN_KEEPALIVE const char *vyfi_result_pronom_warnings() { return gPronomWarningsJson.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_result_pronom_lead()
{
    for (uint32_t i = 0; i < gPronom.count; ++i)
        if (gPronom.matches[i].basis != FI_PRONOM_BASIS_EXTENSION) return gPronom.matches[i].puid;
    return nullptr;
}

EMSCRIPTEN_KEEPALIVE unsigned vyfi_result_id() { return gResult.id; }
EMSCRIPTEN_KEEPALIVE unsigned vyfi_result_row() { return gResult.row; }
EMSCRIPTEN_KEEPALIVE unsigned vyfi_result_basis() { return gResult.basis; }
EMSCRIPTEN_KEEPALIVE unsigned vyfi_result_content() { return gResult.contentClass; }
EMSCRIPTEN_KEEPALIVE unsigned vyfi_result_flags() { return gResult.flags; }
EMSCRIPTEN_KEEPALIVE const char *vyfi_result_recogniser() { return gResult.recogniserName; }
EMSCRIPTEN_KEEPALIVE const char *vyfi_result_row_text() { return gResult.rowText; }
// The size the handle learnt at open; negative when it could not tell.
EMSCRIPTEN_KEEPALIVE double vyfi_result_file_size()
{
    return gResult.fileSize == UINT64_MAX ? -1.0 : double(gResult.fileSize);
}

// The readable name of a file ID as the host holds it (string number id + FI_NAME_BASE), or
// null when it has none.
EMSCRIPTEN_KEEPALIVE const char *vyfi_name(unsigned id)
{
    if (UTGetString(uint32_t(id) + FI_NAME_BASE, gName, sizeof gName, 0) != 0) return nullptr;
    return gName;
}

// The known file IDs in order: vyfi_next_id(1) gives the first, vyfi_next_id(0) each next one,
// 0 after the last.
EMSCRIPTEN_KEEPALIVE unsigned vyfi_next_id(int first)
{
    static uint16_t cursor;
    FileId id = 0;
    const uint16_t more = first ? FIGetFirstId(&cursor, &id, gName, sizeof gName) : FIGetNextId(&cursor, &id, gName, sizeof gName);
    return more ? id : 0;
}

EMSCRIPTEN_KEEPALIVE const char *vyfi_mime(unsigned id) { return UTGetMimeType(id); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_puid(unsigned id) { return UTGetPuid(id); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_error_string(int e) { return IOErrorString(e); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_version() { return FIVersion(); }

// The record's words, as every client of the library says them.
EMSCRIPTEN_KEEPALIVE unsigned vyfi_result_warnings() { return FIResultWarnings(&gResult); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_warning_string(unsigned bit) { return FIWarningString(bit); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_content_name(unsigned c) { return FIContentName(uint16_t(c)); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_content_mime(unsigned c) { return FIContentMime(uint16_t(c)); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_format_version(unsigned id) { return UTGetVersion(id); }
EMSCRIPTEN_KEEPALIVE int vyfi_error_errno(int e) { return IOErrorErrno(e); }
EMSCRIPTEN_KEEPALIVE const char *vyfi_errno_name(int errnum) { return IOErrnoName(errnum); }

}  // extern "C"
