// How a record is named: the readable name, the MIME type and charset, the PUID and the basis,
// shared by every output format so that they never disagree.
#include "record.h"

#include <cerrno>
#include <cstring>

#include <vyfi/vykut.h>

#include "options.h"

namespace vyfi {

IOERR ioerrFromErrno(int err)
{
    switch (err) {
    case ENOENT: return IOERR_NOFILE;
    case EACCES: case EPERM: return IOERR_ACCESS;
    case EISDIR: return IOERR_ISDIR;
    case ENOMEM: return IOERR_NOMEM;
    case ELOOP: return IOERR_LOOP;
    case ENAMETOOLONG: return IOERR_NAMETOOLONG;
    case ENOTDIR: return IOERR_NOTDIR;
    default: return IOERR_READ;
    }
}

std::string messageFromErrno(int err)
{
    IOERR e = ioerrFromErrno(err);
    return e == IOERR_READ ? std::strerror(err) : IOErrorString(e);
}

std::string tableName(FileId id)
{
    char buf[256];
    if (UTGetString(uint32_t(id) + FI_NAME_BASE, buf, sizeof buf, 0) != 0) return "File ID without a name";
    return buf;
}

namespace {

// An unclaimed file is named by its content, as file(1) names these classes, or by libmagic,
// in text output only.  The machine formats keep the table's own name and MIME type of file
// ID 1999, which scripts compare against; their basis carries the class or libmagic's answer.
bool byContent(const Record &r, const Match &m, const Options &o)
{
    return o.format == Format::Text && m.id == FI_UNKNOWN && !o.tableOnly && r.content != Content::None;
}

bool byMagic(const Record &r, const Match &m, const Options &o)
{
    return o.format == Format::Text && m.id == FI_UNKNOWN && !o.tableOnly && !r.magicText.empty();
}

// libmagic was asked and answered, whichever the output format.
bool askedMagic(const Record &r, const Match &m, const Options &o)
{
    return m.id == FI_UNKNOWN && !o.tableOnly && !r.magicText.empty();
}

}  // namespace

std::string displayName(const Record &r, const Match &m, const Options &o)
{
    if (r.symlink) return (r.brokenLink ? "broken symbolic link to " : "symbolic link to ") + r.linkTarget;
    if (byMagic(r, m, o)) return r.magicText;
    if (byContent(r, m, o)) {
        switch (r.content) {
        case Content::Empty: return "empty";
        case Content::Ascii: return "ASCII text";
        case Content::Utf8: return "UTF-8 Unicode text";
        case Content::Utf16: return "UTF-16 Unicode text";
        default: return "data";
        }
    }
    return tableName(m.id);
}

std::string mimeType(const Record &r, const Match &m, const Options &o)
{
    if (r.symlink) return "inode/symlink";
    if (byMagic(r, m, o) && !r.magicMime.empty()) return r.magicMime;
    if (byContent(r, m, o)) {
        switch (r.content) {
        case Content::Empty: return "inode/x-empty";
        case Content::Ascii: case Content::Utf8: case Content::Utf16: return "text/plain";
        default: return "application/octet-stream";
        }
    }
    const char *t = UTGetMimeType(m.id);
    return t ? t : "application/octet-stream";
}

std::string mimeCharset(const Record &r, const Match &m, const Options &o)
{
    // The charset is that of the bytes: the content class of an unclaimed file, or of a claimed
    // one as -i asked for it. A text type whose bytes are in no charset we can tell is eight-bit
    // text of an unknown one.
    Content c = m.id == FI_UNKNOWN ? (o.tableOnly ? Content::Binary : r.content) : r.textClass;
    bool text = mimeType(r, m, o).rfind("text/", 0) == 0;
    switch (c) {
    case Content::Ascii: return "us-ascii";
    case Content::Utf8: return "utf-8";
    case Content::Utf16: return "utf-16";
    case Content::None: return text ? "" : "binary";
    default: return text ? "unknown-8bit" : "binary";
    }
}

const char *puidOf(const Record &r, const Match &m, const Options &o)
{
    (void)o;
    if (r.failed() || r.symlink || m.id == 0) return nullptr;
    return UTGetPuid(m.id);
}

const char *contentKeyword(Content c)
{
    switch (c) {
    case Content::Empty: return "empty";
    case Content::Ascii: return "ascii";
    case Content::Utf8: return "utf-8";
    case Content::Utf16: return "utf-16";
    case Content::Binary: return "binary";
    default: return "";
    }
}

const char *basisKind(const Record &r, const Match &m, const Options &o)
{
    if (r.failed()) return "";
    if (r.symlink) return "symlink";
    if (askedMagic(r, m, o)) return "libmagic";
    if (m.id == FI_UNKNOWN && m.row == 0) return r.content == Content::None || o.tableOnly ? "none" : "content";
    switch (m.basis) {
    case Basis::Pattern: return "pattern";
    case Basis::ClassId: return "classid";
    case Basis::Extension: return "extension";
    case Basis::Recogniser: return "recogniser";
    default: return "none";
    }
}

std::string basisText(const Record &r, const Match &m, const Options &o)
{
    std::string kind = basisKind(r, m, o);
    if (kind.empty() || kind == "symlink") return kind.empty() ? "" : "symbolic link";
    // Text output already names libmagic's answer; the machine formats carry it here.
    if (kind == "libmagic") return o.format == Format::Text ? "no row; libmagic" : "no row; libmagic: " + r.magicText;
    if (kind == "content") return std::string("no row; content: ") + contentKeyword(r.content);
    if (m.row == 0) return "no row";
    std::string s = "row " + std::to_string(m.row);
    if (!m.rowText.empty()) s += ": " + m.rowText;
    if (!m.recogniser.empty() && m.rowText.find(m.recogniser) == std::string::npos) s += " [" + m.recogniser + "]";
    return s;
}

}  // namespace vyfi
