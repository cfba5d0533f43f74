// JSON Lines: one object per file with path, size, id, name, mime, puid, basis, error and
// notes; under -k also every match. Text in it is valid UTF-8 whatever the bytes of a name.
#include <cstdio>
#include <string>

#include "options.h"
#include "output.h"
#include "summary.h"
#include "utf8.h"

namespace vyfi {

namespace {

std::string str(const std::string &s) { return jsonString(s); }
std::string strOrNull(const char *s) { return s ? jsonString(s) : "null"; }

class JsonOutput : public Output {
public:
    explicit JsonOutput(const Options &o) : o_(o) {}

    void record(const Record &r) override { put(line(r) + "\n"); }

    std::string line(const Record &r) const
    {
        std::string j = "{\"path\":" + str(r.path) + ",\"size\":" + (r.haveSize ? std::to_string(r.size) : "null");
        if (r.failed()) {
            j += ",\"id\":null,\"name\":null,\"mime\":null,\"puid\":null,\"basis\":null,\"error\":{\"code\":" +
                 std::to_string(r.error) + ",\"message\":" + str(r.errorMessage) + "}";
        } else if (r.symlink) {
            Match none;
            j += ",\"id\":null,\"name\":" + str(displayName(r, none, o_)) + ",\"mime\":" + str(mimeType(r, none, o_)) +
                 ",\"puid\":null,\"basis\":{\"kind\":\"symlink\",\"target\":" + str(r.linkTarget) +
                 ",\"broken\":" + (r.brokenLink ? "true" : "false") + "},\"error\":null";
        } else {
            j += "," + answer(r, r.matches.front()) + ",\"error\":null";
        }
        j += ",\"notes\":[";
        for (size_t k = 0; k < r.notes.size(); ++k) j += (k ? "," : "") + str(r.notes[k]);
        j += "]";
        // -z: the record that holds this one (by number, counted from 1) and how deep it is.
        if (o_.archives)
            j += ",\"parent\":" + (r.parent ? std::to_string(r.parent) : std::string("null")) +
                 ",\"depth\":" + std::to_string(r.depth);
        if (o_.keepGoing && !r.failed() && !r.symlink) {
            j += ",\"matches\":[";
            for (size_t k = 0; k < r.matches.size(); ++k) j += std::string(k ? "," : "") + "{" + answer(r, r.matches[k]) + "}";
            j += "]";
        }
        return j + "}";
    }

    bool summary(const Summary &s) override
    {
        std::string j = "{\"summary\":{\"files\":" + std::to_string(s.files) + ",\"unreadable\":" +
                        std::to_string(s.unreadable) + ",\"unclaimed\":" + std::to_string(s.unclaimed) +
                        ",\"bytes\":" + std::to_string(s.bytes) + ",\"formats\":[";
        bool first = true;
        for (const Summary::Row &row : s.rows()) {
            char share[32];
            std::snprintf(share, sizeof share, "%.4f", s.files ? double(row.count) / double(s.files) : 0.0);
            j += std::string(first ? "" : ",") + "{\"id\":" + (row.id < 0 ? "null" : std::to_string(row.id)) +
                 ",\"name\":" + str(row.name) + ",\"count\":" + std::to_string(row.count) + ",\"share\":" + share + "}";
            first = false;
        }
        put(j + "]}}\n");
        return true;
    }

private:
    const Options &o_;

    std::string answer(const Record &r, const Match &m) const
    {
        std::string kind = basisKind(r, m, o_);
        std::string basis = "{\"kind\":" + str(kind);
        if (m.row) basis += ",\"row\":" + std::to_string(m.row);
        if (!m.rowText.empty()) basis += ",\"rule\":" + str(m.rowText);
        if (!m.recogniser.empty()) basis += ",\"recogniser\":" + str(m.recogniser);
        if (kind == "content") basis += std::string(",\"class\":") + str(contentKeyword(r.content));
        if (kind == "libmagic")
            basis += ",\"description\":" + str(r.magicText) + ",\"mime\":" + strOrNull(r.magicMime.empty() ? nullptr : r.magicMime.c_str());
        basis += ",\"text\":" + str(basisText(r, m, o_)) + "}";
        return "\"id\":" + std::to_string(m.id) + ",\"name\":" + str(displayName(r, m, o_)) +
               ",\"mime\":" + str(mimeType(r, m, o_)) + ",\"puid\":" + strOrNull(puidOf(r, m, o_)) +
               ",\"basis\":" + basis;
    }
};

}  // namespace

std::unique_ptr<Output> makeJsonOutput(const Options &o) { return std::make_unique<JsonOutput>(o); }

std::string jsonRecord(const Record &r, const Options &o) { return JsonOutput(o).line(r); }

}  // namespace vyfi
