// How a record is named: the one answer (name, MIME type, version), the charset, the PUID,
// the basis and the warnings, shared by every output format so that they never disagree.
#include "record.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include <vyfi/vykut.h>

#include "options.h"

namespace vyfi {

void Record::failErrno(int errnum, const std::string &prefix)
{
    fail(IOErrorFromErrno(errnum), prefix + MessageFromErrno(errnum), errnum);
}

std::string MessageFromErrno(int err)
{
    IOERR e = IOErrorFromErrno(err);
    return e == IOERR_READ && err != EIO ? std::strerror(err) : IOErrorString(e);
}

std::string TableName(FileId id)
{
    char buf[256];
    if (UTGetString(uint32_t(id) + FI_NAME_BASE, buf, sizeof buf, 0) != 0) return "File ID without a name";
    return buf;
}

namespace {

// ---- PRONOM -------------------------------------------------------------------------------
// The one place where a signature-file identification answers a file that no table row
// claims: PRONOM's first format matched by a signature (never by the extension alone).
std::optional<Answer> PronomAnswer(const Record &r)
{
    const PronomMatch *p = LeadPronom(r);
    if (!p) return std::nullopt;
    Answer a;
    a.source = Source::Pronom;
    a.name = PronomName(*p);
    // PRONOM may list several types, comma-separated: the first is the format's own.
    a.mime = p->mime().empty() ? "application/octet-stream" : p->mime().substr(0, p->mime().find(','));
    a.version = p->version();
    return a;
}

Answer TableAnswer(FileId id)
{
    Answer a;
    a.source = Source::Table;
    a.name = TableName(id);
    const char *t = UTGetMimeType(id);
    a.mime = t ? t : "application/octet-stream";
    if (const char *v = UTGetVersion(id)) a.version = v;
    return a;
}

}  // namespace

Answer LeadAnswer(const Record &r, const Match &m, const Options &o)
{
    Answer a;
    if (r.symlink) {
        a.source = Source::Symlink;
        a.name = (r.brokenLink ? "broken symbolic link to " : "symbolic link to ") + r.linkTarget;
        a.mime = "inode/symlink";
        return a;
    }
    if (r.special()) {
        a.source = Source::Special;
        a.name = UTFileTypeName(r.fileType);
        a.mime = UTFileTypeMime(r.fileType);
        return a;
    }
    if (m.id != FI_UNKNOWN || o.tableOnly) return TableAnswer(m.id);
    if (std::optional<Answer> p = PronomAnswer(r)) return *p;
    if (!r.magicText.empty()) {
        a.source = Source::Libmagic;
        a.name = r.magicText;
        const char *c = FIContentMime(uint16_t(r.content));
        a.mime = !r.magicMime.empty() ? r.magicMime : c ? c : "application/octet-stream";
        return a;
    }
    if (const char *n = FIContentName(uint16_t(r.content))) {
        a.source = Source::Content;
        a.name = n;
        a.mime = FIContentMime(uint16_t(r.content));
        return a;
    }
    return TableAnswer(m.id);
}

std::string DisplayName(const Record &r, const Match &m, const Options &o) { return LeadAnswer(r, m, o).name; }

std::string MimeType(const Record &r, const Match &m, const Options &o) { return LeadAnswer(r, m, o).mime; }

std::string MimeCharset(const Record &r, const Match &m, const Options &o)
{
    // The charset is that of the bytes: the content class of an unclaimed file, or of a claimed
    // one as -i asked for it. A text type whose bytes are in no charset we can tell is eight-bit
    // text of an unknown one.
    if (r.special() || r.symlink) return "binary";
    Content c = m.id == FI_UNKNOWN ? (o.tableOnly ? Content::Binary : r.content) : r.textClass;
    bool text = MimeType(r, m, o).rfind("text/", 0) == 0;
    switch (c) {
    case Content::Ascii: return "us-ascii";
    case Content::Utf8: return "utf-8";
    case Content::Utf16: return "utf-16";
    case Content::None: return text ? "" : "binary";
    default: return text ? "unknown-8bit" : "binary";
    }
}

const char *PuidOf(const Record &r, const Match &m, const Options &o)
{
    (void)o;
    if (!r.identified() || m.id == 0) return nullptr;
    // The table's PUID where it has one; else, for the answer, PRONOM's.
    if (const char *p = UTGetPuid(m.id)) return p;
    const PronomMatch *lead = LeadPronom(r);
    if (lead && &m == &r.matches.front()) return lead->puid().c_str();
    return nullptr;
}

const char *ContentKeyword(Content c) { return FIContentString(uint16_t(c)); }

const char *BasisKind(const Record &r, const Match &m, const Options &o)
{
    if (r.failed()) return "";
    if (r.symlink) return "symlink";
    if (r.special()) return "special";
    if (m.id == FI_UNKNOWN && !o.tableOnly && LeadPronom(r)) return "pronom";
    if (m.id == FI_UNKNOWN && !o.tableOnly && !r.magicText.empty()) return "libmagic";
    if (m.id == FI_UNKNOWN && m.row == 0) return r.content == Content::None || o.tableOnly ? "none" : "content";
    return FIBasisString(m.basis);
}

std::string basisText(const Record &r, const Match &m, const Options &o)
{
    std::string kind = BasisKind(r, m, o);
    if (kind.empty()) return "";
    if (kind == "symlink") return "symbolic link";
    if (kind == "special") return std::string("file type: ") + UTFileTypeName(r.fileType);
    if (kind == "pronom") {
        const PronomMatch &p = *LeadPronom(r);
        return "PRONOM " + p.puid() + ": " + p.basisText;
    }
    // Text output already names libmagic's answer; the machine formats carry it here.
    if (kind == "libmagic") return o.format == Format::Text ? "no row; libmagic" : "no row; libmagic: " + r.magicText;
    if (m.row == 0 && o.tableOnly) return "no row";
    return m.basisText;
}

std::vector<const char *> WarningKeywords(const Record &r)
{
    std::vector<const char *> out;
    for (uint32_t bit = 1; bit && bit <= r.warnings; bit <<= 1)
        if (r.warnings & bit)
            if (const char *k = FIWarningString(bit)) out.push_back(k);
    return out;
}

const char *ErrorCode(const Record &r) { return r.failed() && r.sysErrno ? IOErrnoName(r.sysErrno) : nullptr; }

std::string IsoTime(int64_t seconds)
{
    if (seconds == INT64_MIN) return "";
    time_t t = time_t(seconds);
    struct tm tm;
    if (!gmtime_r(&t, &tm)) return "";
    char buf[32];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return "";
    return buf;
}

std::string extensionOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot + 1);
    return ext.substr(0, ext.find(';'));
}

}  // namespace vyfi
