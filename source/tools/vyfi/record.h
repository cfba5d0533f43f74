// The CLI's record of one input: what the library answered and what the walk saw.
#ifndef VYFI_TOOL_RECORD_H
#define VYFI_TOOL_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include <vyfi/vykfi.h>
#include <vyfi/vykio.h>

namespace vyfi {

struct Options;

enum class Basis { None, Pattern, ClassId, Extension, Recogniser, Content, Libmagic };

// Coarse content of a file that no row claims.
enum class Content { None, Empty, Ascii, Utf8, Utf16, Binary };

// One table row that claimed the file (the answer, or a further match under -k).
struct Match {
    FileId id = 0;
    uint16_t row = 0;          // 1-based table row, 0 when unknown
    Basis basis = Basis::None;
    std::string recogniser;    // e.g. "FIHtml", when a recogniser settled it
    std::string rowText;       // the row in the table's notation
};

struct Record {
    std::string path;
    bool haveSize = false;
    uint64_t size = 0;
    IOERR error = IOERR_OK;
    std::string errorMessage;  // non-empty exactly when the input could not be identified
    std::vector<Match> matches;  // the answer first; empty for errors and symbolic links
    Content content = Content::None;
    Content textClass = Content::None;  // under -i, the content class of a claimed file's bytes (its charset)
    bool symlink = false, brokenLink = false;
    std::string linkTarget;
    std::string magicText, magicMime;  // libmagic's answer for an unclaimed file (--magic)
    std::vector<std::string> notes;    // e.g. that standard input was cut at the cap
    // Inside archives (-z): 0 for a file given or walked, 1 for its members, and so on; the
    // number of the record in output order (from 1) and that of the record holding it (0 for
    // none), both set as records are written; before that, how many records back its holder is.
    unsigned depth = 0;
    uint64_t number = 0, parent = 0;
    uint64_t holderDistance = 0;

    bool failed() const { return !errorMessage.empty(); }
    bool unclaimed() const { return !matches.empty() && matches.front().id == FI_UNKNOWN; }
    void fail(IOERR e, std::string message)
    {
        error = e;
        errorMessage = std::move(message);
        matches.clear();
    }
};

// An errno value as the nearest host error code (for errors met outside the library).
IOERR ioerrFromErrno(int err);
// The message for an errno value, in the host's words where it has one.
std::string messageFromErrno(int err);

// What the record says, as the text output and the machine formats name it.
std::string tableName(FileId id);
std::string displayName(const Record &r, const Match &m, const Options &o);
std::string mimeType(const Record &r, const Match &m, const Options &o);
std::string mimeCharset(const Record &r, const Match &m, const Options &o);  // "binary", "us-ascii", ... or ""
const char *puidOf(const Record &r, const Match &m, const Options &o);       // null when none fits
const char *basisKind(const Record &r, const Match &m, const Options &o);    // "pattern", "content", ...
std::string basisText(const Record &r, const Match &m, const Options &o);    // row 122: ^0 "GIF8" (37/39)
const char *contentKeyword(Content c);                                      // "ascii", "utf-8", ...

}  // namespace vyfi

#endif
