// Delimited output: CSV (RFC 4180, with a header row) for loading into tools, and the
// three-column TSV that scripts already read (ID, NAME, PATH).
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "options.h"
#include "output.h"

namespace vyfi {

namespace {

// A CSV field is quoted when it holds a comma, a quote or a line end; quotes are doubled.
// The bytes of a path are kept as they are, so a loader can give back the exact name.
std::string CsvField(const std::string &s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Whether any of the eight bytes of w is b (broadcast in every byte).
inline bool HasByte(uint64_t w, uint64_t b)
{
    const uint64_t x = w ^ b;
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

inline bool Escaped(char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\\'; }

// TSV fields cannot hold tabs or line ends: escape them (and the backslash) C-style.  The
// runs between those bytes, nearly always the whole field, are copied as they stand; they
// are found eight bytes at a time.
void AppendTsvField(std::string &out, const std::string &s)
{
    const char *p = s.data(), *end = p + s.size();
    while (p < end) {
        const char *q = p;
        for (uint64_t w; end - q >= 8; q += 8) {
            std::memcpy(&w, q, 8);
            if (HasByte(w, 0x0909090909090909ull) || HasByte(w, 0x0A0A0A0A0A0A0A0Aull) ||
                HasByte(w, 0x0D0D0D0D0D0D0D0Dull) || HasByte(w, 0x5C5C5C5C5C5C5C5Cull))
                break;
        }
        while (q < end && !Escaped(*q)) ++q;
        out.append(p, size_t(q - p));
        if (q == end) break;
        const char e[2] = {'\\', *q == '\t' ? 't' : *q == '\n' ? 'n' : *q == '\r' ? 'r' : '\\'};
        out.append(e, 2);
        p = q + 1;
    }
}

// The '#' line of the report header holds the options as given, and so the names they carry
// (--stdin-name, a list's or a signature file's path): a line end there would end the comment
// and make its rest a row, so line ends are written \n and \r.
std::string CommentText(const std::string &s)
{
    if (s.find_first_of("\r\n") == std::string::npos) return s;
    std::string out;
    for (char c : s) out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return out;
}

const char kCsvColumns[] = "path,size,id,name,mime,puid,basis,error_code,error_message,notes,"
                           "table_name,version,warnings,modified,hash,errno,library_code";

std::string CsvRow(const Record &r, const Match *m, const Options &o)
{
    Match none;
    const Match &mm = m ? *m : none;
    std::string notes, warnings;
    for (const std::string &n : r.notes) notes += (notes.empty() ? "" : "; ") + n;
    for (const char *w : WarningKeywords(r)) warnings += std::string(warnings.empty() ? "" : ";") + w;
    std::string line = CsvField(r.path) + "," + (r.haveSize ? std::to_string(r.size) : "") + ",";
    std::string tail;
    if (r.failed()) {
        const char *code = ErrorCode(r);
        line += ",,,,," + std::string(code ? code : "") + "," + CsvField(r.errorMessage);
        tail = ",,,,,," + (r.sysErrno ? std::to_string(r.sysErrno) : "") + "," + std::to_string(r.error);
    } else {
        const Answer a = LeadAnswer(r, mm, o);
        const char *puid = PuidOf(r, mm, o);
        line += (r.identified() ? std::to_string(mm.id) : "") + "," + CsvField(a.name) + "," + CsvField(a.mime) + "," +
                CsvField(puid ? puid : "") + "," + CsvField(basisText(r, mm, o)) + ",,";
        tail = "," + (r.identified() ? CsvField(TableName(mm.id)) : "") + "," + CsvField(a.version) + "," + warnings +
               "," + IsoTime(r.modified) + "," + r.hash + ",,";
    }
    if (o.pronom) {
        // PRONOM's formats, their bases and warnings, each list joined by "; ".
        std::string puids, bases, pw;
        for (const PronomMatch &p : r.pronom) {
            puids += (puids.empty() ? "" : ";") + p.puid();
            bases += (bases.empty() ? "" : "; ") + p.puid() + ": " + p.basisText;
            for (const char *w : PronomWarningWords(p.warnings)) pw += (pw.empty() ? "" : "; ") + p.puid() + ": " + w;
        }
        tail += "," + CsvField(puids) + "," + CsvField(bases) + "," + CsvField(pw);
    }
    // Under -z, where each record stands in the tree of archives.
    if (o.archives) tail += "," + (r.parent ? std::to_string(r.parent) : std::string()) + "," + std::to_string(r.depth);
    return line + "," + CsvField(notes) + tail + "\r\n";
}

class DelimitedOutput : public Output {
public:
    explicit DelimitedOutput(const Options &o) : o_(o), csv_(o.format == Format::Csv) {}

    void begin() override
    {
        if (csv_) {
            if (o_.header) {
                const ReportHeader h = reportHeader(o_);
                Put(CommentText("# " + h.tool + "; library " + h.library + "; host " + h.host + "; table " + h.table +
                                "; signatures " + h.signatures + "; libmagic " + h.libmagic + "; hash " + h.hash +
                                "; options " + h.options + "; started " + h.started) +
                    "\r\n");
            }
            Put(std::string(kCsvColumns) + (o_.pronom ? ",pronom_puids,pronom_basis,pronom_warnings" : "") +
                (o_.archives ? ",parent,depth" : "") + "\r\n");
        } else if (o_.header) {
            Put(std::string("id\t") + (o_.mimeType ? "mime" : "name") + "\tpath\n");
        }
    }

    void record(const Record &r) override
    {
        if (csv_) {
            Put(CsvRecord(r, o_));
            return;
        }
        // One line buffer per thread, kept from record to record: a record is a few short
        // strings, and making them anew cost more than writing them.
        static thread_local std::string line;
        line.clear();
        tsvRecord(r, line);
        Put(line);
    }

private:
    const Options &o_;
    bool csv_;

    void tsvRow(std::string &out, const char *id, const std::string &name, const std::string &path) const
    {
        out += id;
        out += '\t';
        AppendTsvField(out, name);
        out += '\t';
        AppendTsvField(out, path);
        out += '\n';
    }

    void tsvRecord(const Record &r, std::string &out) const
    {
        if (r.failed()) {
            out += "65535\terror: ";
            AppendTsvField(out, r.errorMessage);
            out += '\t';
            AppendTsvField(out, r.path);
            out += '\n';
            return;
        }
        if (!r.identified()) {
            Match none;
            tsvRow(out, "0", o_.mimeType ? MimeType(r, none, o_) : DisplayName(r, none, o_), r.path);
            return;
        }
        // Under -k every match is a row of its own, all with the file's path.
        for (const Match &m : r.matches) {
            char id[12] = {};
            (void)std::to_chars(id, id + sizeof id - 1, unsigned(m.id));
            tsvRow(out, id, o_.mimeType ? MimeType(r, m, o_) : DisplayName(r, m, o_), r.path);
        }
    }
};

}  // namespace

std::string CsvRecord(const Record &r, const Options &o)
{
    if (!r.identified()) return CsvRow(r, nullptr, o);
    // Under -k every match is a row of its own, all with the file's path.
    std::string out;
    for (const Match &m : r.matches) out += CsvRow(r, &m, o);
    return out;
}

std::unique_ptr<Output> MakeDelimitedOutput(const Options &o) { return std::make_unique<DelimitedOutput>(o); }

}  // namespace vyfi
