// JSON Lines: one object per file with path, size, id, name, mime, puid, basis, error,
// notes, table_name, version, warnings, modified and hash; under -k also every match. Text
// in it is valid UTF-8 whatever the bytes of a name: a name that is not UTF-8 is shown with
// U+FFFD for each stray byte, and its exact bytes travel beside it in Base64 (path_bytes).
#include <cstdio>
#include <string>

#include <vyfi/vykut.h>

#include "options.h"
#include "output.h"
#include "summary.h"
#include "utf8.h"

namespace vyfi {

namespace {

// jsonString supplies the surrounding quotes itself, so callers add none; text that reaches the
// output without passing through it is not escaped.
std::string Str(const std::string &s) { return jsonString(s); }
// Here a null pointer becomes JSON null, while an empty C string still gives an empty JSON string;
// the overload below turns an empty std::string into null.
std::string StrOrNull(const char *s) { return s ? jsonString(s) : "null"; }
std::string StrOrNull(const std::string &s) { return s.empty() ? "null" : jsonString(s); }

// Returns bare members with no braces around them, so that JsonRecord can splice them into the
// record's own object and also wrap them in braces for each entry of "matches".
std::string AnswerText(const Record &r, const Match &m, const Options &o)
{
    const Answer a = LeadAnswer(r, m, o);
    std::string kind = BasisKind(r, m, o);
    std::string basis = "{\"kind\":" + Str(kind);
    // Row 0 stands for no row: the key is then left out, not written as 0 or null, and an empty
    // rule or recogniser is dropped in the same way.
    if (m.row) basis += ",\"row\":" + std::to_string(m.row);
    if (!m.rowText.empty()) basis += ",\"rule\":" + Str(m.rowText);
    if (!m.recogniser.empty()) basis += ",\"recogniser\":" + Str(m.recogniser);
    if (kind == "content") basis += std::string(",\"class\":") + Str(ContentKeyword(r.content));
    if (kind == "libmagic")
        basis += ",\"description\":" + Str(r.magicText) + ",\"mime\":" + StrOrNull(r.magicMime);
    basis += ",\"text\":" + Str(basisText(r, m, o)) + "}";
    return "\"id\":" + std::to_string(m.id) + ",\"name\":" + Str(a.name) + ",\"mime\":" + Str(a.mime) +
           ",\"puid\":" + StrOrNull(PuidOf(r, m, o)) + ",\"version\":" + StrOrNull(a.version) +
           ",\"table_name\":" + Str(TableName(m.id)) + ",\"basis\":" + basis;
}

// An empty list gives []. No element may be null, because Str builds a std::string from it.
std::string StrList(const std::vector<const char *> &v)
{
    std::string j = "[";
    for (size_t k = 0; k < v.size(); ++k) j += (k ? "," : "") + Str(v[k]);
    return j + "]";
}

// PRONOM's formats: [{puid, name, version, mime, basis: {kind, text, signature, offsets |
// members}, warnings}].
std::string PronomList(const Record &r)
{
    std::string j = "[";
    for (size_t k = 0; k < r.pronom.size(); ++k) {
        const PronomMatch &p = r.pronom[k];
        j += std::string(k ? "," : "") + "{\"puid\":" + Str(p.puid()) + ",\"name\":" + Str(p.name()) +
             ",\"version\":" + Str(p.version()) + ",\"mime\":" + Str(p.mime()) +
             ",\"basis\":{\"kind\":" + Str(FIPronomBasisString(p.basis));
        // The offsets are the first hitCount pairs of hits, so the pairs (0,4) and (10,2) become
        // [[0,4],[10,2]]; a count of 0 gives [].
        if (p.basis == FI_PRONOM_BASIS_SIGNATURE) {
            j += ",\"signature\":" + std::to_string(p.signatureId) + ",\"offsets\":[";
            for (size_t h = 0; h < p.hitCount; ++h)
                j += std::string(h ? "," : "") + "[" + std::to_string(p.hits[h].first) + "," +
                     std::to_string(p.hits[h].second) + "]";
            j += "]";
        } else if (p.basis == FI_PRONOM_BASIS_CONTAINER) {
            // The members go out as one JSON string, not as an array.
            j += ",\"signature\":" + std::to_string(p.signatureId) + ",\"members\":" + Str(p.members);
        }
        // The first brace closes "basis", so "warnings" belongs to the format and not to its
        // basis.
        j += ",\"text\":" + Str(p.basisText) + "},\"warnings\":" + StrList(PronomWarningWords(p.warnings)) + "}";
    }
    return j + "]";
}

}  // namespace

// The three branches below write the same keys in the same order, from "id" to "error", using null
// where a value does not apply, so a reader can rely on them whatever became of the file. A new
// key in AnswerText's top level needs its null in the other two.
std::string JsonRecord(const Record &r, const Options &o)
{
    std::string j = "{\"path\":" + Str(r.path);
    if (!ValidUtf8(r.path)) j += ",\"path_bytes\":" + Str(Base64(r.path));
    // An empty file has size 0; null means that the size is not known.
    j += ",\"size\":" + (r.haveSize ? std::to_string(r.size) : "null");
    // Failure is tested first, so a link or special file that failed is reported as an error and
    // not by its kind.
    if (r.failed()) {
        const char *code = ErrorCode(r);
        j += ",\"id\":null,\"name\":null,\"mime\":null,\"puid\":null,\"version\":null,\"table_name\":null,"
             "\"basis\":null,\"error\":{\"code\":" +
             StrOrNull(code) + ",\"errno\":" + (r.sysErrno ? std::to_string(r.sysErrno) : "null") +
             ",\"library_code\":" + std::to_string(r.error) + ",\"message\":" + Str(r.errorMessage) + "}";
    } else if (r.symlink || r.special()) {
        Match none;
        const Answer a = LeadAnswer(r, none, o);
        j += ",\"id\":null,\"name\":" + Str(a.name) + ",\"mime\":" + Str(a.mime) +
             ",\"puid\":null,\"version\":null,\"table_name\":null,\"basis\":{\"kind\":";
        // The type is what follows the slash of the MIME type: "inode/fifo" gives "fifo". Without
        // a slash, find returns npos, npos + 1 wraps to 0, and the whole string is used.
        if (r.symlink)
            j += "\"symlink\",\"target\":" + Str(r.linkTarget) + ",\"broken\":" + (r.brokenLink ? "true" : "false");
        else
            j += "\"special\",\"type\":" + Str(a.mime.substr(a.mime.find('/') + 1));
        j += ",\"text\":" + Str(basisText(r, none, o)) + "},\"error\":null";
    } else {
        // A record that gets here must hold at least one match, since front() on an empty vector
        // is undefined.
        j += "," + AnswerText(r, r.matches.front(), o) + ",\"error\":null";
    }
    j += ",\"warnings\":[";
    bool first = true;
    for (const char *w : WarningKeywords(r)) {
        j += std::string(first ? "" : ",") + Str(w);
        first = false;
    }
    // The hash is an object keyed by the algorithm's name. That name is written unescaped, so
    // o.hash must hold no quote, backslash or control character.
    j += "],\"modified\":" + StrOrNull(IsoTime(r.modified)) + ",\"hash\":" +
         (r.hash.empty() ? "null" : "{\"" + o.hash + "\":" + Str(r.hash) + "}");
    j += ",\"notes\":[";
    for (size_t k = 0; k < r.notes.size(); ++k) j += (k ? "," : "") + Str(r.notes[k]);
    j += "]";
    // -z: the record that holds this one (by number, counted from 1) and how deep it is.
    if (o.archives)
        j += ",\"parent\":" + (r.parent ? std::to_string(r.parent) : std::string("null")) +
             ",\"depth\":" + std::to_string(r.depth);
    // The list repeats the lead match, already given at the top level, as its first entry. For a
    // record that is not identified the key is absent, not an empty list.
    if (o.keepGoing && r.identified()) {
        j += ",\"matches\":[";
        for (size_t k = 0; k < r.matches.size(); ++k) j += std::string(k ? "," : "") + "{" + AnswerText(r, r.matches[k], o) + "}";
        j += "]";
    }
    // The warnings of PRONOM's answer as a whole: those of its matches, several formats
    // matching, and a limit reached (a signature or a container cut short, which no match
    // can carry).
    if (o.pronom && r.identified())
        j += ",\"pronom\":" + PronomList(r) + ",\"pronom_warnings\":" + StrList(PronomWarningWords(r.pronomWarnings));
    return j + "}";
}

namespace {

class JsonOutput : public Output {
public:
    explicit JsonOutput(const Options &o) : o_(o) {}

    void begin() override
    {
        if (!o_.header) return;
        const ReportHeader h = reportHeader(o_);
        // An empty libmagic or hash becomes null, but an empty signatures field stays an empty
        // string.
        Put("{\"header\":{\"tool\":" + Str(h.tool) + ",\"library\":" + Str(h.library) + ",\"host\":" + Str(h.host) +
            ",\"table\":" + Str(h.table) + ",\"signatures\":" + Str(h.signatures) + ",\"libmagic\":" +
            StrOrNull(h.libmagic) + ",\"hash\":" + StrOrNull(h.hash) + ",\"options\":" + Str(h.options) +
            ",\"started\":" + Str(h.started) + "}}\n");
    }

    void record(const Record &r) override { Put(JsonRecord(r, o_) + "\n"); }

    // Writes one last object, told from the records by its single key "summary", and returns true
    // so that the caller does not print the text table after it.
    bool summary(const Summary &s) override
    {
        std::string j = "{\"summary\":{\"files\":" + std::to_string(s.files) + ",\"unreadable\":" +
                        std::to_string(s.unreadable) + ",\"unclaimed\":" + std::to_string(s.unclaimed) +
                        ",\"bytes\":" + std::to_string(s.bytes) + ",\"formats\":[";
        bool first = true;
        for (const Summary::Row &row : s.rows()) {
            char share[32];
            // With no files the share is set to 0, as 0/0 would print as nan, which JSON does not
            // allow. Shares are rounded to four places: 1 file of 3 gives 0.3333, so three such
            // rows add up to 0.9999.
            std::snprintf(share, sizeof share, "%.4f", s.files ? double(row.count) / double(s.files) : 0.0);
            // A negative id marks a row that has no id to show, written as null.
            j += std::string(first ? "" : ",") + "{\"id\":" + (row.id < 0 ? "null" : std::to_string(row.id)) +
                 ",\"name\":" + Str(row.name) + ",\"puid\":" + (row.puid.empty() ? "null" : Str(row.puid)) +
                 ",\"count\":" + std::to_string(row.count) + ",\"share\":" + share + "}";
            first = false;
        }
        Put(j + "]}}\n");
        return true;
    }

private:
    // Held by reference, so the Options must outlive this object.
    const Options &o_;
};

}  // namespace

std::unique_ptr<Output> MakeJsonOutput(const Options &o) { return std::make_unique<JsonOutput>(o); }

}  // namespace vyfi
