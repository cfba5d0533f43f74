// The CLI's record of one input: what the library answered and what the walk saw.
#ifndef VYFI_TOOL_RECORD_H
#define VYFI_TOOL_RECORD_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vyfi/vykfi.h>
#include <vyfi/vykio.h>
#include <vyfi/vykpronom.h>

namespace vyfi {

struct Options;

// Coarse content of a file that no row claims, in the library's FI_CONTENT_ numbers.
enum class Content : uint16_t {
    None = FI_CONTENT_NONE,
    Empty = FI_CONTENT_EMPTY,
    Ascii = FI_CONTENT_ASCII,
    Utf8 = FI_CONTENT_UTF8,
    Utf16 = FI_CONTENT_UTF16,
    Binary = FI_CONTENT_BINARY
};

// One table row that claimed the file (the answer, or a further match under -k).
struct Match {
    FileId id = 0;
    uint16_t row = 0;          // 1-based table row, 0 when unknown
    uint16_t basis = FI_BASIS_NONE;
    std::string recogniser;    // e.g. "FIHtml", when a recogniser settled it
    std::string rowText;       // the row in the table's notation
    std::string basisText;     // the library's words for the basis: row 122: ^0 "GIF8" ...
};

// A format as PRONOM's signatures name it.  Each is kept once for the whole run, whichever
// signature files named it, and records refer to it.
struct PronomFormat {
    std::string puid, name, version, mime;
};

// One format PRONOM's signatures give the file.
struct PronomMatch {
    const PronomFormat *format = nullptr;
    uint16_t basis = FI_PRONOM_BASIS_NONE;  // FI_PRONOM_BASIS_*
    uint16_t warnings = 0;                  // FI_PRONOM_WARN_* bits
    uint32_t signatureId = 0;
    std::string basisText;  // e.g. "signature 17 at 0 (6 bytes)"
    uint32_t hitCount = 0;
    std::array<std::pair<uint64_t, uint32_t>, FI_PRONOM_MAX_HITS> hits{};  // offset, length
    std::string members;

    const std::string &puid() const { return format->puid; }
    const std::string &name() const { return format->name; }
    const std::string &version() const { return format->version; }
    const std::string &mime() const { return format->mime; }
};

struct Record {
    std::string path;
    bool haveSize = false;
    uint64_t size = 0;
    IOERR error = IOERR_OK;
    int sysErrno = 0;          // the system's error number, where the failure had one
    std::string errorMessage;  // non-empty exactly when the input could not be identified
    std::vector<Match> matches;  // the answer first; empty for errors, links and special files
    Content content = Content::None;
    Content textClass = Content::None;  // under -i, the content class of a claimed file's bytes (its charset)
    bool symlink = false, brokenLink = false;
    std::string linkTarget;
    uint16_t fileType = 0;     // UT_FILETYPE_*: a directory, FIFO, socket or device described, not read
    std::string magicText, magicMime;  // libmagic's answer (--magic)
    uint32_t warnings = 0;     // FI_WARNING_* bits
    int64_t modified = INT64_MIN;  // seconds since the epoch, UTC, when known
    std::string hash;          // hex digest under --hash
    std::vector<std::string> notes;    // e.g. that standard input was cut at the cap
    // Inside archives (-z): 0 for a file given or walked, 1 for its members, and so on; the
    // number of the record in output order (from 1) and that of the record holding it (0 for
    // none), both set as records are written; before that, how many records back its holder is.
    unsigned depth = 0;
    uint64_t number = 0, parent = 0;
    uint64_t holderDistance = 0;
    std::vector<PronomMatch> pronom;   // PRONOM's formats, unless --no-pronom
    uint32_t pronomWarnings = 0;       // FI_PRONOM_WARN_* of the whole answer, e.g. several formats match

    bool failed() const { return !errorMessage.empty(); }
    bool special() const { return fileType != 0; }
    // A record with an answer of the table (not an error, a link or a described entry).
    bool identified() const { return !failed() && !symlink && !special() && !matches.empty(); }
    bool unclaimed() const { return !matches.empty() && matches.front().id == FI_UNKNOWN; }
    void fail(IOERR e, std::string message, int errnum = 0)
    {
        error = e;
        sysErrno = errnum ? errnum : IOErrorErrno(e);
        errorMessage = std::move(message);
        matches.clear();
    }
    void failErrno(int errnum, const std::string &prefix = "");
};

// PRONOM's answer for the record: its first format matched by a signature (binary or
// container), or null; formats of the extension alone never lead.
const PronomMatch *LeadPronom(const Record &r);
// PRONOM's name of a format with its version, as the text output names it.
std::string PronomName(const PronomMatch &p);
// The words of PRONOM's warning bits ("extension mismatch", ...), in bit order.
std::vector<const char *> PronomWarningWords(uint32_t bits);
// The message for an errno value, in the host's words where it has one.
std::string MessageFromErrno(int err);

// Where the answer that every output prints comes from.
enum class Source { Table, Pronom, Libmagic, Content, Special, Symlink };

struct Answer {
    Source source = Source::Table;
    std::string name, mime, version;
};

// The one answer for a record's match, the same in every output: the table's name where a
// row claims the file; else PRONOM's; else libmagic's (--magic) or the content class; and
// under --table-only the table's own answer throughout.
Answer LeadAnswer(const Record &r, const Match &m, const Options &o);

// What the record says, as the text output and the machine formats name it.
std::string TableName(FileId id);
std::string DisplayName(const Record &r, const Match &m, const Options &o);
std::string MimeType(const Record &r, const Match &m, const Options &o);
std::string MimeCharset(const Record &r, const Match &m, const Options &o);  // "binary", "us-ascii", ... or ""
const char *PuidOf(const Record &r, const Match &m, const Options &o);       // null when none fits
const char *BasisKind(const Record &r, const Match &m, const Options &o);    // "pattern", "content", ...
std::string basisText(const Record &r, const Match &m, const Options &o);    // row 122: ^0 "GIF8" (37/39)
const char *ContentKeyword(Content c);                                      // "ascii", "utf-8", ...

// The keywords of a record's warnings, in bit order.
std::vector<const char *> WarningKeywords(const Record &r);
// The error as its system number's name ("ENOENT"), or null where it has none.
const char *ErrorCode(const Record &r);
// ISO 8601 UTC (2026-12-25T20:55:54Z) of the modification time, or "" when unknown.
std::string IsoTime(int64_t seconds);
// The extension as the table reads it (the characters after the last '.' of the last
// component, up to a ';' version), in the case the name has it.
std::string extensionOf(const std::string &path);

}  // namespace vyfi

#endif
