// The PRONOM interface of libvy_fi (vykpronom.h): the signatures in use, loaded on first
// demand from the shipped files or replaced by the caller's, and identification into the
// caller's fixed-size records.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

#include "pr_container.h"
#include "pr_embed.h"
#include "pr_identify.h"
#include "pr_load.h"
#include "pr_pack.h"
#include "fi_int.h"
#include "vykpronom.h"

namespace pronom {

namespace {

// Answers PRONOM requests from one shared signature database and copies the matches into records
// of the caller's size. The exported calls check that size, then go through IdentifyOpened:
// Current supplies the database, IdentifyHandle matches against it, and Fill writes the result.
// Current builds the shipped database on first demand and FISetSignatureFiles can replace it. Both
// work on gDb under gMutex, and users hold their own shared_ptr, so a replacement does not pull
// the database from under a running identification.
const Limits kLimits{};

// Guards gDb and gShippedError. Current also holds it while building, so threads that arrive
// together on first demand wait for one build instead of starting several.
std::mutex gMutex;
// In use; null until first demand.  Never destroyed: the compiled signatures are many small
// blocks, and freeing them at exit cost a process as much as identifying hundreds of files.
// The pointer stays reachable, so a leak checker does not count them.
std::shared_ptr<const Db> &gDb = *new std::shared_ptr<const Db>;
// Why the shipped signatures failed to load. Once this is set, Current does not try the build
// again and hands out the same message.
std::string gShippedError;

// Compiles the two XML texts into one database. The order matters: LoadContainer adds to the Db
// that LoadBinary made, whose formats the container signatures refer to by index, and BuildIndex
// comes last because it works on what both have filled. An error is prefixed with the name of the
// input that caused it.
std::unique_ptr<Db> Build(const char *bin, size_t binLen, const char *con, size_t conLen, std::string &err,
                          const char *binName, const char *conName)
{
    std::unique_ptr<Db> db = LoadBinary(bin, binLen, kLimits, err);
    if (!db) {
        err = std::string(binName) + ": " + err;
        return nullptr;
    }
    if (!LoadContainer(*db, con, conLen, kLimits, err)) {
        err = std::string(conName) + ": " + err;
        return nullptr;
    }
    BuildIndex(*db);
    return db;
}

// Both shipped files, from the form the build packed them in (the same loader, run on the same
// XML at build time): no XML is read.
std::unique_ptr<Db> BuildShipped(std::string &err)
{
    Blob p = ShippedPacked();
    std::unique_ptr<Db> db = UnpackDb(p.data, p.size, err);
    if (!db) {
        err = "shipped signatures: " + err;
        return nullptr;
    }
    // The packed form leaves out what BuildIndex makes, so the index is built here as it is after
    // loading XML.
    BuildIndex(*db);
    return db;
}

std::shared_ptr<const Db> Current(std::string *err)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // BuildShipped puts a prefix on its errors, so a failed attempt leaves a non-empty text here
    // and is told apart from no attempt yet.
    if (!gDb && gShippedError.empty()) {
        std::string e;
        auto db = BuildShipped(e);
        if (db) gDb = std::move(db);
        else gShippedError = e;
    }
    if (!gDb && err) *err = gShippedError;
    return gDb;
}

bool ReadFile(const char *path, std::string &out, std::string &err)
{
    // Only a regular file: opening a FIFO would wait for a writer without end, and a
    // directory has no bytes to read.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    // A failed status call is not reported here; the open below then decides and gives the
    // message.
    if (!ec && !std::filesystem::is_regular_file(st)) {
        err = std::string(path) + ": not a regular file";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        err = std::string(path) + ": cannot open";
        return false;
    }
    f.seekg(0, std::ios::end);
    std::streamoff n = f.tellg();
    if (n < 0) {
        err = std::string(path) + ": cannot read";
        return false;
    }
    // Checked before the resize, so that a huge file is refused without allocating memory for it.
    if (uint64_t(n) > kLimits.fileBytes) {
        err = std::string(path) + ": larger than " + std::to_string(kLimits.fileBytes) + " bytes";
        return false;
    }
    f.seekg(0);
    out.resize(size_t(n));
    // An empty file skips the read and succeeds with an empty string. A read that yields fewer
    // than n bytes sets the stream's fail state and is reported.
    if (n > 0 && !f.read(out.data(), n)) {
        err = std::string(path) + ": cannot read";
        return false;
    }
    return true;
}

// Copies as much of s as fits, with a terminating zero. cap must be at least 1, or cap - 1 wraps
// round. When the cut falls inside a UTF-8 sequence it moves back to the start of that sequence:
// with cap 4 and the bytes 61 62 C3 A9, n goes from 3 to 2 and only "ab" is copied.
void CopyStr(char *dst, size_t cap, const std::string &s)
{
    size_t n = std::min(s.size(), cap - 1);
    // Never cut a UTF-8 sequence in two.
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

void SetErr(char *err, size_t errSize, const std::string &msg)
{
    if (err && errSize) CopyStr(err, errSize, msg);
}

// The lower-case extension without its dot, or an empty string. The directory part goes first, so
// that a dot in a directory name does not count, then whatever follows the first semicolon:
// "a.d/REPORT.TXT;1" gives "txt", while "a.d/report" and "report." give nothing. Only ASCII
// letters are lowered.
std::string ExtensionOf(const char *name)
{
    if (!name) return {};
    std::string_view s(name);
    size_t slash = s.rfind('/');
    if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
    size_t semi = s.find(';');
    if (semi != std::string_view::npos) s = s.substr(0, semi);
    size_t dot = s.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= s.size()) return {};
    std::string e(s.substr(dot + 1));
    for (char &c : e)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return e;
}

void AppendNumber(std::string &o, uint64_t v)
{
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its result
    // needs no check.
    char b[24];
    o.append(b, std::to_chars(b, b + sizeof b, v).ptr);
}

// The basis in words into o (emptied first).
void BasisWords(const Found &f, std::string &o)
{
    o.clear();
    // Gives, for example, "signature 12 at 0 (4 bytes), 96 (1 byte)", or for a container
    // "container 7: a, b". The extension itself is added by Fill, which knows it.
    if (f.how == How::Signature) {
        o += "signature ";
        AppendNumber(o, f.sigId);
        for (size_t i = 0; i < f.hits.size(); ++i) {
            o += i ? ", " : " at ";
            AppendNumber(o, f.hits[i].offset);
            o += " (";
            AppendNumber(o, f.hits[i].length);
            o += f.hits[i].length == 1 ? " byte)" : " bytes)";
        }
    } else if (f.how == How::Container) {
        o += "container ";
        AppendNumber(o, f.sigId);
        o += ":";
        for (size_t i = 0; i < f.members.size(); ++i) (o += i ? ", " : " ") += f.members[i];
    } else {
        o += "extension";
    }
}

// Writes the outcome into the caller's record. total is the number of formats found and count the
// number written, so a caller sees from the difference that some were left out.
void Fill(const Db &db, const Outcome &out, const std::string &ext, FIPronomResult *r)
{
    // A record shorter than the full structure holds as many matches as fit after the header. The
    // size must be at least kFirstRecord, as the entry points check; below the offset of matches
    // the subtraction would wrap.
    const uint32_t cap = r->size >= sizeof(FIPronomResult)
                             ? FI_PRONOM_MAX_MATCHES
                             : uint32_t((r->size - offsetof(FIPronomResult, matches)) / sizeof(FIPronomMatch));
    r->total = uint32_t(out.found.size());
    r->count = std::min<uint32_t>(r->total, cap);
    r->warnings = out.warnings;
    r->error = out.error;
    for (uint32_t i = 0; i < r->count; ++i) {
        const Found &f = out.found[i];
        const Format &fm = db.formats[f.format];
        FIPronomMatch &m = r->matches[i];
        std::memset(&m, 0, sizeof m);
        CopyStr(m.puid, sizeof m.puid, fm.puid);
        CopyStr(m.name, sizeof m.name, fm.name);
        CopyStr(m.version, sizeof m.version, fm.version);
        CopyStr(m.mime, sizeof m.mime, fm.mime);
        m.basis = uint16_t(f.how);
        m.warnings = uint16_t(f.warnings);
        m.signatureId = f.sigId;
        // Only the array of hits is capped. basisText is made from the whole list and is cut by
        // its own length.
        m.hitCount = uint32_t(std::min<size_t>(f.hits.size(), FI_PRONOM_MAX_HITS));
        for (uint32_t k = 0; k < m.hitCount; ++k) m.hits[k] = FIPronomHit{f.hits[k].offset, f.hits[k].length, 0};
        // One buffer per thread for the words: a file's matches cost no allocation of their own.
        thread_local std::string words;
        words.clear();
        for (size_t k = 0; k < f.members.size(); ++k) (words += k ? ", " : "") += f.members[k];
        CopyStr(m.members, sizeof m.members, words);
        BasisWords(f, words);
        if (f.how == How::Extension) (words += " ") += ext;
        CopyStr(m.basisText, sizeof m.basisText, words);
    }
}

// The smallest record accepted: the fields before matches and room for one match.
constexpr uint32_t kFirstRecord = offsetof(FIPronomResult, matches) + sizeof(FIPronomMatch);

// Identifies through an open handle, which stays open: closing it is left to whoever opened it.
// The local shared_ptr keeps the database alive to the end of the call.
IOERR IdentifyOpened(IOHandle h, const char *name, FIPronomResult *r)
{
    std::string err;
    std::shared_ptr<const Db> db = Current(&err);
    r->count = r->total = r->warnings = 0;
    r->error = IOERR_OK;
    if (!db) {
        // The record gets only the code. The text of the failure can be had from FIPronomGetInfo,
        // which asks Current in the same way.
        r->error = IOERR_UNKNOWN;
        return r->error;
    }
    char own[IO_NAME_MAX];
    // The name serves only to find the extension. A caller's name goes before the handle's own,
    // and with neither the extension is empty.
    if (!name && h->procs->getinfo(h, IOGETINFO_FILENAME, own) == IOERR_OK) {
        own[IO_NAME_MAX - 1] = '\0';
        name = own;
    }
    const std::string ext = ExtensionOf(name);
    Outcome out;
    IdentifyHandle(*db, h, ext, kLimits, out);
    // Runs even when out.error is set, so that matches found before a failure still reach the
    // caller.
    Fill(*db, out, ext, r);
    return out.error;
}

}  // namespace

}  // namespace pronom

using namespace pronom;

extern "C" {

// Replaces the signatures in use. A null or empty path stands for the shipped file, so one file
// can be replaced alone, and two such paths bring back the shipped set from its packed form. On
// failure it returns -1 and the previous signatures stay in use.
int FISetSignatureFiles(const char *binaryPath, const char *containerPath, char *err, size_t errSize)
{
    std::string bin, con, e;
    Blob b = ShippedBinary(), c = ShippedContainer();
    const bool ownBin = binaryPath && *binaryPath, ownCon = containerPath && *containerPath;
    if (ownBin && !ReadFile(binaryPath, bin, e)) {
        SetErr(err, errSize, e);
        return -1;
    }
    if (ownCon && !ReadFile(containerPath, con, e)) {
        SetErr(err, errSize, e);
        return -1;
    }
    auto db = !ownBin && !ownCon
                  ? BuildShipped(e)
                  : Build(ownBin ? bin.data() : b.data, ownBin ? bin.size() : b.size, ownCon ? con.data() : c.data,
                          ownCon ? con.size() : c.size, e, ownBin ? binaryPath : "shipped binary signatures",
                          ownCon ? containerPath : "shipped container signatures");
    if (!db) {
        SetErr(err, errSize, e);
        return -1;
    }
    // The lock is taken only for the exchange. Reading and compiling happen before it, so other
    // threads go on identifying with the old database meanwhile.
    std::lock_guard<std::mutex> lock(gMutex);
    gDb = std::move(db);
    return 0;
}

int FIPronomGetInfo(FIPronomInfo *info, char *err, size_t errSize)
{
    std::string e;
    std::shared_ptr<const Db> db = Current(&e);
    if (!db) {
        SetErr(err, errSize, e);
        return -1;
    }
    // Unlike the match record, this structure is not filled in part: a size below the full one is
    // refused.
    if (!info || info->size < sizeof(FIPronomInfo)) {
        SetErr(err, errSize, "FIPronomInfo too small");
        return -1;
    }
    info->formats = uint32_t(db->formats.size());
    info->signatures = uint32_t(db->sigs.size());
    info->containerSignatures = uint32_t(db->containers.size());
    CopyStr(info->binaryVersion, sizeof info->binaryVersion, db->binaryVersion);
    CopyStr(info->binaryDate, sizeof info->binaryDate, db->binaryDate);
    CopyStr(info->containerVersion, sizeof info->containerVersion, db->containerVersion);
    info->zipContainers = ZipSupported() ? 1 : 0;
    return 0;
}

IOERR FIPronomIdHandle(IOHandle handle, const char *name, FIPronomResult *result)
{
    // The caller must set size beforehand. With no record, or one too short for a match, nothing
    // is written and only the return value tells of the error.
    if (!result || result->size < kFirstRecord) return IOERR_BADSPEC;
    if (!handle) {
        result->error = IOERR_BADSPEC;
        return IOERR_BADSPEC;
    }
    return IdentifyOpened(handle, name, result);
}

IOERR FIPronomIdentify(uint32_t specType, const void *spec, uint32_t flags, FIPronomResult *result)
{
    if (!result || result->size < kFirstRecord) return IOERR_BADSPEC;
    result->count = result->total = result->warnings = 0;
    IOHandle h = nullptr;
    IOERR e = IOOpen(&h, specType, spec, flags & 0xFFFFu);
    if (e != IOERR_OK || !h) {
        // An open that reports success but gives no handle still counts as a failure.
        result->error = e != IOERR_OK ? e : IOERR_UNKNOWN;
        return result->error;
    }
    e = IdentifyOpened(h, nullptr, result);
    h->procs->close(h);
    return e;
}

// Runs both identifications on one open of the file. Without a usable PRONOM record it is plain
// FIIdentify.
IOERR FIIdentifyWithPronom(uint32_t specType, const void *spec, uint32_t flags, FIResult *result,
                           FIPronomResult *pronom)
{
    if (!pronom || pronom->size < kFirstRecord) return FIIdentify(specType, spec, flags, result);
    pronom->count = pronom->total = pronom->warnings = 0;
    pronom->error = IOERR_OK;
    // The callback drops the PRONOM result code, so a failure there shows in pronom->error and not
    // in the return value.
    IOERR e = FIIdentifyThen(
        specType, spec, flags, result, [](IOHandle h, void *ctx) { IdentifyOpened(h, nullptr, static_cast<FIPronomResult *>(ctx)); },
        pronom);
    if (e != IOERR_OK) pronom->error = e;
    return e;
}

const char *FIPronomBasisString(uint16_t basis)
{
    switch (basis) {
    case FI_PRONOM_BASIS_SIGNATURE: return "signature";
    case FI_PRONOM_BASIS_CONTAINER: return "container";
    case FI_PRONOM_BASIS_EXTENSION: return "extension";
    default: return "";
    }
}

// The value is compared whole, so a combination of warnings that equals none of the cases gives an
// empty string, as an unknown value does.
const char *FIPronomWarningString(uint32_t warning)
{
    switch (warning) {
    case FI_PRONOM_WARN_EXTENSION_ONLY: return "extension only";
    case FI_PRONOM_WARN_EXTENSION_MISMATCH: return "extension mismatch";
    case FI_PRONOM_WARN_SEVERAL: return "several formats match";
    case FI_PRONOM_WARN_LIMIT: return "limit reached";
    default: return "";
    }
}

}  // extern "C"
