// Delimited output: CSV (RFC 4180, with a header row) for loading into tools, and the
// three-column TSV that scripts already read (ID, NAME, PATH).
#include <string>

#include "options.h"
#include "output.h"

namespace vyfi {

namespace {

// A CSV field is quoted when it holds a comma, a quote or a line end; quotes are doubled.
// The bytes of a path are kept as they are, so a loader can give back the exact name.
std::string csvField(const std::string &s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// TSV fields cannot hold tabs or line ends: escape them (and the backslash) C-style.
std::string tsvField(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

class DelimitedOutput : public Output {
public:
    explicit DelimitedOutput(const Options &o) : o_(o), csv_(o.format == Format::Csv) {}

    void begin() override
    {
        if (csv_)
            put(std::string("path,size,id,name,mime,puid,basis,error_code,error_message,notes") +
                (o_.archives ? ",parent,depth" : "") + "\r\n");
        else if (o_.header) put(std::string("id\t") + (o_.mimeType ? "mime" : "name") + "\tpath\n");
    }

    void record(const Record &r) override
    {
        if (r.failed() || r.symlink) {
            row(r, nullptr);
            return;
        }
        // Under -k every match is a row of its own, all with the file's path.
        for (const Match &m : r.matches) row(r, &m);
    }

private:
    const Options &o_;
    bool csv_;

    void row(const Record &r, const Match *m)
    {
        Match none;
        const Match &mm = m ? *m : none;
        if (!csv_) {
            if (r.failed()) put("65535\terror: " + tsvField(r.errorMessage) + "\t" + tsvField(r.path) + "\n");
            else
                put(std::to_string(mm.id) + "\t" +
                    tsvField(o_.mimeType ? mimeType(r, mm, o_) : displayName(r, mm, o_)) + "\t" + tsvField(r.path) +
                    "\n");
            return;
        }
        std::string notes;
        for (const std::string &n : r.notes) notes += (notes.empty() ? "" : "; ") + n;
        std::string line = csvField(r.path) + "," + (r.haveSize ? std::to_string(r.size) : "") + ",";
        if (r.failed()) {
            line += ",,,,," + std::to_string(r.error) + "," + csvField(r.errorMessage);
        } else {
            const char *puid = puidOf(r, mm, o_);
            line += (r.symlink ? "" : std::to_string(mm.id)) + "," + csvField(displayName(r, mm, o_)) + "," +
                    csvField(mimeType(r, mm, o_)) + "," + (puid ? puid : "") + "," + csvField(basisText(r, mm, o_)) +
                    ",,";
        }
        line += "," + csvField(notes);
        if (o_.archives) line += "," + (r.parent ? std::to_string(r.parent) : std::string()) + "," + std::to_string(r.depth);
        put(line + "\r\n");
    }
};

}  // namespace

std::unique_ptr<Output> makeDelimitedOutput(const Options &o) { return std::make_unique<DelimitedOutput>(o); }

}  // namespace vyfi
